/*
 * Drives one UnisonOscillator from the atom's inports. Each block hands over the input buffers,
 * detune and voice count, restarts the oscillator if deactivate asked for it, then renders in
 * short runs that are cut at retrigger events. Pitch is read at the start of each run, the other
 * signal inputs by the oscillator itself.
 */
#include "engine/model/common_atoms/oscillators/ClassicOscillatorProcessor.h"

#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/processors/ProcessorSupport.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"

#include <algorithm>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

// The frame of a retrigger event (24.8 fixed point), none below from.
int32_t retriggerFrame(const engine::EventInport& port, uint16_t index, int32_t from) noexcept VANTOR_NONBLOCKING
{
    return std::max(*static_cast<const int32_t*>(port.eventAt(index)) >> 8, from);
}

bool isCarriedOver(const engine::EventInport& port, uint16_t index) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<const int32_t*>(port.eventAt(index)) == engine::EventTime::kCarriedOver;
}

} // namespace

ClassicOscillatorProcessor::ClassicOscillatorProcessor(const engine::ProcessorDescription& description)
    : mOut(engine::workFrames(description), 2),
      mOscillator(static_cast<float>(engine::processorSampleRate(description)))
{
}

// Only a flag is set, because start needs the pitch, which process reads from its first frame.
void ClassicOscillatorProcessor::deactivate() noexcept VANTOR_NONBLOCKING { mRestart = true; }

engine::ProcessCallback ClassicOscillatorProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // The empty callback keeps process from running without an output buffer, the tables or a
    // usable sample rate.
    if (mOut.buffer() == nullptr || !mOscillator.ready() || mOscillator.sampleRate() <= 0.0f)
        return {};
    return engine::ProcessCallback::make<&ClassicOscillatorProcessor::process>(this);
}

void ClassicOscillatorProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOut.buffer();
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    const AudioBuffer* pitch = mPitch.buffer();
    mOscillator.setInputs({mShape.buffer(), mSync.buffer(), mWidth.buffer(), mSubWidth.buffer(), mSubMix.buffer()});
    mOscillator.setDetune(engine::channelZeroAt(mDetune.buffer(), frames - 1));

    const int32_t voices = std::clamp(engine::lastIntValue(mVoices, 1), 1, UnisonOscillator::kMaxVoices);
    if (voices != mOscillator.voiceCount())
        mOscillator.setVoiceCount(voices);
    // The restart follows the voice count, since start sets up phases for the count then stored.
    if (mRestart) {
        mOscillator.start(engine::channelZeroAt(pitch, 0));
        mRestart = false;
    }

    const uint16_t events = mRetrigger.isConnected() ? mRetrigger.getEventCount() : uint16_t{0};
    uint16_t next = 0;
    while (next < events && isCarriedOver(mRetrigger, next))
        ++next;
    // frames + 1 stands for no further event: no run ends that late, so the comparison below
    // always takes the plain branch.
    int32_t retrigger = next < events ? retriggerFrame(mRetrigger, next, 0) : frames + 1;

    out.mode = static_cast<int32_t>(out.channels);
    float* samples = out.samples();
    int32_t pos = 0;
    while (pos < frames) {
        int32_t n = std::min(frames - pos, kPitchFrames);
        const float p = engine::channelZeroAt(pitch, pos);
        if (pos + n <= retrigger) {
            mOscillator.renderBlock(p, n, samples + 2 * static_cast<ptrdiff_t>(pos), pos);
        } else {
            // The run is shortened to end at the event, and an event at pos itself gives n = 0.
            // The loop still ends, as each such pass uses up one event.
            n = retrigger - pos;
            if (n > 0)
                mOscillator.renderBlock(p, n, samples + 2 * static_cast<ptrdiff_t>(pos), pos);
            mOscillator.retrigger();
            ++next;
            while (next < events && isCarriedOver(mRetrigger, next))
                ++next;
            // Passing the last event's frame as the lower bound keeps out-of-order events from
            // making n negative.
            retrigger = next < events ? retriggerFrame(mRetrigger, next, retrigger) : frames + 1;
        }
        pos += n;
    }
}

} // namespace zrv::common_atoms
