/*
 * Fills audio blocks from two sources, uniform noise and a phase-driven sine. On the model thread
 * the atoms name their processor and post attribute changes; on the audio thread handleMessage
 * takes them in and getProcessCallback hands the graph the routine to run. That routine is picked
 * again when the quality flag arrives, so the per-sample loop holds no quality test. The sine's
 * phase is kept between blocks, which lets the wave run on across a block border.
 */
#include "engine/model/common_atoms/oscillators/SineAndNoiseProcessors.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/oscillators/NoiseAtom.h"
#include "engine/model/common_atoms/oscillators/OscillatorPhase.h"
#include "engine/model/common_atoms/oscillators/SineOscillatorAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/Random.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include "platform/signal/UniformRandom.h"

#include <algorithm>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;

namespace {

// 32 bits from three draws of the process-wide 15-bit generator.
uint32_t drawSeed() noexcept
{
    // Each draw has 15 bits: a fills bits 17 to 31, b bits 2 to 16 and c bits 0 to 14, so together
    // they reach all 32 bits, with b and c overlapping in bits 2 to 14.
    const auto a = static_cast<uint32_t>(engine::randomInteger());
    const auto b = static_cast<uint32_t>(engine::randomInteger());
    const auto c = static_cast<uint32_t>(engine::randomInteger());
    return (a << 17) ^ (b << 2) ^ c;
}

} // namespace

// ---- engine classes

engine::ProcessorCreatorSingletonBase* NoiseAtom::getProcessorCreator() const { return creatorOf<NoiseProcessor>(); }

void SineOscillatorAtom::applyHighQuality(bool value)
{
    // Stored before it is posted, so a processor built later reads the new value from the atom and
    // needs no message.
    SineOscillatorAtomBase::applyHighQuality(value);
    sendMessageToNode(sine_oscillator_messages::kHighQualityMessage, engine::Arguments::makeBool(value));
}

engine::ProcessorCreatorSingletonBase* SineOscillatorAtom::getProcessorCreator() const
{
    return creatorOf<SineOscillatorProcessor>();
}

// ---- NoiseProcessor

NoiseProcessor::NoiseProcessor(const engine::ProcessorDescription& description)
    : mOut(engine::workFrames(description), engine::outportChannels(description, 0)), mSeed(drawSeed())
{
}

engine::ProcessCallback NoiseProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // An empty callback here is what lets process use the buffer without a null test.
    if (mOut.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&NoiseProcessor::process>(this);
}

void NoiseProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOut.buffer();
    out.mode = static_cast<int32_t>(out.channels);
    // A block longer than the buffer is cut to its capacity. The fill counts values, not frames:
    // 64 frames of 2 channels are 128 values.
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    platform::signal::fillUniform(out.samples(), frames * static_cast<int32_t>(out.channels), -1.0f, 1.0f, mSeed);
}

// ---- SineOscillatorProcessor

SineOscillatorProcessor::SineOscillatorProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // With an atom of another class, or none, the flag keeps its default, false.
    if (const auto* atom = dynamic_cast<const SineOscillatorAtom*>(description.atom))
        mHighQuality = atom->getHighQuality();
}

void SineOscillatorProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != sine_oscillator_messages::kHighQualityMessage || arguments == nullptr || arguments->getCount() == 0)
        return;
    mHighQuality = arguments->getBool(0);
    // Each quality is its own instantiation, so a changed flag takes effect only once the callback
    // is chosen anew.
    refreshProcessCallback();
}

engine::ProcessCallback SineOscillatorProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutports.empty() || !mOutports[0] || mOutports[0]->ownBuffer() == nullptr)
        return {};
    if (mHighQuality)
        return engine::ProcessCallback::make<&SineOscillatorProcessor::process<true>>(this);
    return engine::ProcessCallback::make<&SineOscillatorProcessor::process<false>>(this);
}

template <bool HighQuality>
void SineOscillatorProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<AudioBuffer*>(mOutports[0]->ownBuffer());
    out.mode = static_cast<int32_t>(out.channels);
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const double k = phaseUnitsPerHertz(time->sampleRate);
    const AudioBuffer* frequency =
        mInports.empty() || !mInports[0] ? nullptr : static_cast<const engine::AudioInport&>(*mInports[0]).buffer();
    // An unconnected inport counts as a constant frequency, so the step is worked out once ahead
    // of the loop.
    const bool constant = frequency == nullptr || frequency->isConstant();
    // At 48000 Hz, 12000 Hz gives a step of 2^30, a quarter turn of the 32-bit phase.
    const int32_t fixedStep = wrappedPhaseStep(static_cast<double>(engine::channelZeroAt(frequency, 0)) * k);
    int32_t phase = mPhase;
    float* samples = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        float y = parabolicSine(phaseToUnit(phase));
        if constexpr (HighQuality)
            y = refinedSine(y);
        putFrameToAll(samples, out.channels, i, y);
        // A varying frequency needs its own conversion for each frame.
        const int32_t step =
            constant ? fixedStep : wrappedPhaseStep(static_cast<double>(engine::channelZeroAt(frequency, i)) * k);
        phase = addPhase(phase, step);
    }
    // Written back once after the loop; without it every block would restart at the same phase.
    mPhase = phase;
}

// The template's body is in this source file, so both versions are instantiated here for other
// users of the header.
template void SineOscillatorProcessor::process<false>(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;
template void SineOscillatorProcessor::process<true>(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING;

} // namespace zrv::common_atoms
