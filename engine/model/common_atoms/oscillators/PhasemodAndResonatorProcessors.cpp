/*
 * Generates sine-like audio from wrapping integer phases, for a single modulated oscillator, a
 * bank of four that modulate each other, and a struck, decaying resonator. The atom classes name
 * their processor and send matrix and pitch-mode edits to it as messages; the bank and resonator
 * constructors read the same properties from the atom for their starting state. handleMessage
 * stores an edit in the fields that process reads. Phases, feedback and amplitude are kept between
 * blocks, so sound runs on across block borders. Each process relies on getProcessCallback having
 * found the output buffers, which it does not test again.
 */
#include "engine/model/common_atoms/oscillators/PhasemodAndResonatorProcessors.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/oscillators/OscillatorPhase.h"
#include "engine/model/common_atoms/oscillators/PhasemodOscillatorAtom.h"
#include "engine/model/common_atoms/oscillators/PhasemodOscillatorBankAtom.h"
#include "engine/model/common_atoms/oscillators/SineResonatorAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"

#include <algorithm>
#include <cmath>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;

namespace {

// The phase offset of a modulation in cycles: round(m 2^28) << 4, wrapped.
int32_t modulationPhase(float cycles) noexcept VANTOR_NONBLOCKING
{
    // Rounds to steps of 2^-28 cycle, and the factor 16 scales these to phase units. A modulation
    // of 0.25 gives 2^26 x 16 = 2^30, a quarter turn; 1.0 gives 2^32, which wraps to 0.
    return wrappedPhaseStep(std::round(static_cast<double>(cycles) * 0x1p28) * 16.0);
}

const AudioBuffer* connectedAudio(const std::vector<std::unique_ptr<engine::Inport>>& inports,
                                  size_t index) noexcept VANTOR_NONBLOCKING
{
    // The cast below is unchecked, so callers must pass the index of an audio inport.
    if (index >= inports.size() || !inports[index])
        return nullptr;
    return static_cast<const engine::AudioInport&>(*inports[index]).buffer();
}

} // namespace

// ---- engine classes

engine::ProcessorCreatorSingletonBase* PhasemodOscillatorAtom::getProcessorCreator() const
{
    return creatorOf<PhasemodOscillatorAtomProcessor>();
}

void PhasemodOscillatorBankAtom::applyOperatorMatrix(const std::vector<float>& value)
{
    // Only the base call depends on a change; the rows are sent every time.
    if (value != getOperatorMatrix())
        PhasemodOscillatorBankAtomBase::applyOperatorMatrix(value);
    for (int32_t row = 0; row < PhasemodOscillatorBankAtomProcessor::kRows; ++row) {
        engine::ArgumentsPtr arguments = engine::Arguments::makeInt(row);
        // Row r takes values 4r to 4r + 3, so row 4 takes 16 to 19. A short vector is filled up
        // with zeros, and values past the twentieth are not sent.
        for (size_t i = static_cast<size_t>(row) * 4; i < static_cast<size_t>(row) * 4 + 4; ++i)
            arguments->addFloat(i < value.size() ? value[i] : 0.0f);
        sendMessageToNode(phasemod_oscillator_bank_messages::kRowMessage, std::move(arguments));
    }
}

engine::ProcessorCreatorSingletonBase* PhasemodOscillatorBankAtom::getProcessorCreator() const
{
    return creatorOf<PhasemodOscillatorBankAtomProcessor>();
}

void SineResonatorAtom::applyIsFreqExponentialPitch(bool value)
{
    SineResonatorAtomBase::applyIsFreqExponentialPitch(value);
    sendMessageToNode(sine_resonator_messages::kExponentialPitchMessage, engine::Arguments::makeBool(value));
}

engine::ProcessorCreatorSingletonBase* SineResonatorAtom::getProcessorCreator() const
{
    return creatorOf<SineResonatorAtomProcessor>();
}

// ---- PhasemodOscillatorAtomProcessor

PhasemodOscillatorAtomProcessor::PhasemodOscillatorAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

engine::ProcessCallback PhasemodOscillatorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutports.empty() || !mOutports[0] || mOutports[0]->ownBuffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&PhasemodOscillatorAtomProcessor::process>(this);
}

void PhasemodOscillatorAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<AudioBuffer*>(mOutports[0]->ownBuffer());
    out.mode = static_cast<int32_t>(out.channels);
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const double k = phaseUnitsPerHertz(time->sampleRate);
    const AudioBuffer* frequency = connectedAudio(mInports, 0);
    const AudioBuffer* modulation = connectedAudio(mInports, 1);
    float* samples = out.samples();
    int32_t phase = mPhase;
    for (int32_t g = 0; g < frames; g += 4) {
        // The step is held for the whole group. 440 Hz at a rate of 48000 gives 440 x 89478.485,
        // truncated to 39370533 units per frame.
        const int32_t d = wrappedPhaseStep(static_cast<double>(engine::channelZeroAt(frequency, g)) * k);
        const int32_t lanes = std::min(4, frames - g);
        for (int32_t lane = 0; lane < lanes; ++lane) {
            // The modulation shifts only the phase being read and is never added to the running
            // phase, so it leaves no lasting offset once it returns to zero.
            const int32_t p = addPhase(addPhase(phase, scalePhase(d, static_cast<uint32_t>(lane))),
                                       modulationPhase(engine::channelZeroAt(modulation, g + lane)));
            // For p = 2^29, an eighth of a cycle, x is 0.25, the parabola gives 0.75 and the
            // refinement 0.7078, close to the true sine of 0.7071.
            putFrameToAll(samples, out.channels, g + lane, refinedSine(parabolicSine(phaseToUnit(p))));
        }
        phase = addPhase(phase, scalePhase(d, 4));
    }
    mPhase = phase;
}

// ---- PhasemodOscillatorBankAtomProcessor

PhasemodOscillatorBankAtomProcessor::PhasemodOscillatorBankAtomProcessor(
    const engine::ProcessorDescription& description)
{
    setup(description);
    // Messages carry only later edits, so the starting matrix is copied here. Value 7 lands in row
    // 1, column 3; entries beyond a short vector stay 0.
    if (const auto* atom = dynamic_cast<const PhasemodOscillatorBankAtom*>(description.atom)) {
        const std::vector<float>& values = atom->getOperatorMatrix();
        for (size_t i = 0; i < kRows * kOperators && i < values.size(); ++i)
            mMatrix[i / kOperators][i % kOperators] = values[i];
    }
}

void PhasemodOscillatorBankAtomProcessor::handleMessage(int32_t id,
                                                        engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != phasemod_oscillator_bank_messages::kRowMessage || arguments == nullptr ||
        arguments->getCount() < 1 + kOperators)
        return;
    // The unsigned cast turns a negative row into a huge one, so the single comparison below
    // rejects both ends of the range.
    const auto row = static_cast<uint32_t>(arguments->getInt(0));
    if (row >= kRows)
        return;
    for (int32_t j = 0; j < kOperators; ++j)
        mMatrix[row][static_cast<size_t>(j)] = arguments->getFloat(1 + j);
}

engine::ProcessCallback PhasemodOscillatorBankAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutports.size() < kOperators)
        return {};
    // One missing buffer disables the whole bank, since process writes all four outputs in the
    // same loop.
    for (size_t j = 0; j < kOperators; ++j)
        if (!mOutports[j] || mOutports[j]->ownBuffer() == nullptr)
            return {};
    return engine::ProcessCallback::make<&PhasemodOscillatorBankAtomProcessor::process>(this);
}

void PhasemodOscillatorBankAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    std::array<AudioBuffer*, kOperators> outs{};
    int32_t frames = time->frames;
    for (size_t j = 0; j < kOperators; ++j) {
        outs[j] = static_cast<AudioBuffer*>(mOutports[j]->ownBuffer());
        outs[j]->mode = static_cast<int32_t>(outs[j]->channels);
        // The shared frame loop must fit the smallest of the four output buffers.
        frames = std::min(frames, outs[j]->frameCapacity);
    }
    const auto k = static_cast<float>(phaseUnitsPerHertz(time->sampleRate));
    const AudioBuffer* external = connectedAudio(mInports, 0);
    std::array<const AudioBuffer*, kOperators> frequency{};
    std::array<const AudioBuffer*, kOperators> level{};
    for (size_t j = 0; j < kOperators; ++j) {
        // Frequencies and levels alternate after the external input: operator 2 reads inports 5
        // and 6.
        frequency[j] = connectedAudio(mInports, 1 + 2 * j);
        level[j] = connectedAudio(mInports, 2 + 2 * j);
    }
    for (int32_t i = 0; i < frames; ++i) {
        const float ext = engine::channelZeroAt(external, i);
        std::array<float, kOperators> y{};
        for (size_t j = 0; j < kOperators; ++j) {
            // Column j holds what operator j receives: the last row weighs the external input, and
            // row m weighs operator m, including j itself.
            float s = ext * mMatrix[kOperators][j];
            for (size_t m = 0; m < kOperators; ++m)
                s += mFeedback[m] * mMatrix[m][j];
            // Only the frequency step accumulates. The modulation s is added to a temporary phase
            // on the next statement, so it bends the waveform without detuning the operator.
            mPhase[j] =
                addPhase(mPhase[j], wrappedPhaseStep(static_cast<double>(engine::channelZeroAt(frequency[j], i) * k)));
            y[j] = parabolicSine(phaseToUnit(addPhase(mPhase[j], wrappedPhaseStep(static_cast<double>(s) * 0x1p30))));
            putFrameToAll(outs[j]->samples(), outs[j]->channels, i, y[j]);
        }
        // Feedback is replaced only after all four operators have run, so each hears the others'
        // previous frame and their order does not matter. Levels scale this feedback alone; the
        // outputs were already written without them.
        for (size_t j = 0; j < kOperators; ++j)
            mFeedback[j] = y[j] * engine::channelZeroAt(level[j], i);
    }
}

// ---- SineResonatorAtomProcessor

SineResonatorAtomProcessor::SineResonatorAtomProcessor(const engine::ProcessorDescription& description)
    : mOut(engine::workFrames(description), engine::outportChannels(description, 0))
{
    if (const auto* atom = dynamic_cast<const SineResonatorAtom*>(description.atom))
        mExponentialPitch = atom->getIsFreqExponentialPitch();
}

void SineResonatorAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == sine_resonator_messages::kExponentialPitchMessage && arguments != nullptr && arguments->getCount() > 0)
        mExponentialPitch = arguments->getBool(0);
}

void SineResonatorAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    // The step, the decay factor and the last control values are kept, so a later strike can ring
    // without the controls having to change first.
    mPhase = 0;
    mAmplitude = 0.0f;
}

engine::ProcessCallback SineResonatorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOut.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&SineResonatorAtomProcessor::process>(this);
}

void SineResonatorAtomProcessor::readControls(const BlockTimeInfo& time, int32_t j) noexcept VANTOR_NONBLOCKING
{
    const float v = engine::channelZeroAt(mFrequency.buffer(), j);
    // A NaN counts as equal: it keeps the last step.
    if (v != mLastFrequency && !std::isnan(v)) {
        // In pitch mode 12 semitones double the frequency: 81 gives 440 x 2^1 = 880 Hz.
        const float hertz = mExponentialPitch ? 440.0f * std::pow(2.0f, (v - 69.0f) * 0.083333336f) : v;
        mIncrement = wrappedPhaseStep(static_cast<double>(hertz) * phaseUnitsPerHertz(time.sampleRate));
        mLastFrequency = v;
    }
    const float c = engine::channelZeroAt(mDecay.buffer(), j);
    if (c != mLastDecay && !std::isnan(c)) {
        const double x = static_cast<double>(c) * time.sampleRate;
        // The per-frame factor whose x-th power is 0.01. Half a second at a rate of 48000 gives x
        // = 24000 and a factor of about 0.999808. A decay of 0 avoids the division, and a strike
        // then sounds for a single frame.
        mDecayFactor = x == 0.0 ? 0.0f : static_cast<float>(std::pow(0.01, 1.0 / x));
        mLastDecay = c;
    }
    // A block of 20 frames starting at countdown 0 reads the controls at frames 0, 8 and 16 and
    // ends with 4 left, so the next sounding block reads at its frame 4.
    mCountdown = kControlFrames;
}

void SineResonatorAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOut.buffer();
    const int32_t count = mStrikes.buffer() != nullptr ? mStrikes.getEventCount() : 0;
    // Silent: no strikes and nothing (or nothing that is a number) ringing.
    if (count == 0 && !(mAmplitude >= 0x1p-23f)) {
        // Discards a NaN or a tiny remainder, so that neither is carried into a later block.
        mAmplitude = 0.0f;
        engine::setConstantZero(out);
        return;
    }
    // Set again for each sounding block, because a silent one leaves the buffer as a constant.
    out.mode = static_cast<int32_t>(out.channels);
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    float* samples = out.samples();
    int32_t e = 0;
    for (int32_t j = 0; j < frames; ++j) {
        if (mCountdown <= 0)
            readControls(*time, j);
        --mCountdown;
        int32_t phase = mPhase;
        if (e < count) {
            const auto* strike = static_cast<const engine::FloatEvent*>(mStrikes.eventAt(static_cast<uint16_t>(e)));
            // Event times count 1/256 frames. A strike at 2560, the start of frame 10, fails 2560
            // > 2560 and is taken at frame 11. Only the event at e is examined, so the strikes
            // must be in time order, and a second one at the same time waits a frame.
            if (static_cast<int64_t>(j) * 256 > strike->time) {
                mAmplitude = strike->value;
                phase = kPeakPhase;
                ++e;
            }
        }
        mPhase = addPhase(phase, mIncrement);
        putFrameToAll(samples, out.channels, j, mAmplitude * parabolicSine(phaseToUnit(mPhase)));
        // Decaying after the write lets a strike's first frame use its full value.
        mAmplitude *= mDecayFactor;
    }
    // Strikes left over: the last decides where the next block starts.
    for (; e < count; ++e) {
        // In a block of 64 frames, a strike at 16128, the start of frame 63, would need frame 64.
        // Storing it here makes it sound in the next block's first frame; earlier leftovers are
        // overwritten and never heard.
        mAmplitude = static_cast<const engine::FloatEvent*>(mStrikes.eventAt(static_cast<uint16_t>(e)))->value;
        mPhase = kPeakPhase;
    }
}

} // namespace zrv::common_atoms
