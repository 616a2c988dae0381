/*
 * Selects between two audio inputs, hard or with a crossfade, and avoids copying where it can. A
 * block with nothing to switch points the proxy outport straight at the chosen source; other
 * blocks render into mWork and point the outport back at it. The selection persists between
 * blocks, and the fading variant also carries its position and increment, so a fade can span
 * several blocks. Both variants share forwardSelected for the idle case.
 */
#include "engine/processors/AudioSwitcherProcessor.h"

#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>

namespace engine {

AudioSwitcherProcessor::AudioSwitcherProcessor(const ProcessorDescription& description)
    : mWork(workFrames(description), outportChannels(description, 0)),
      mSilence(silentOutport(outportChannels(description, 0)))
{
    // Gives the outport a buffer to point at before any block has run.
    mOutport.setForward(&mWork);
}

void AudioSwitcherProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback AudioSwitcherProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&AudioSwitcherProcessor::process>(this);
}

void AudioSwitcherProcessor::forwardSelected() noexcept VANTOR_NONBLOCKING
{
    // A negative index means no event is in force at time 0, so the earlier selection stands.
    const int32_t index = indexOfEventAt(mSelector, 0);
    if (index >= 0)
        mSelection = boolEventValue(mSelector, static_cast<uint16_t>(index));
    mOutport.setForward(sourceOrSilence(mSelection ? mInputB : mInputA, *mSilence));
}

void AudioSwitcherProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (!mSelector.hasNewEvents()) {
        forwardSelected();
        return;
    }
    const AudioBuffer& a = audioOrSilence(mInputA, *mSilence);
    const AudioBuffer& b = audioOrSilence(mInputB, *mSilence);
    AudioBuffer& out = *mWork.buffer();
    const uint32_t channels = out.channels;
    const uint16_t count = mSelector.getEventCount();
    uint16_t next = 0;
    float* o = out.samples();
    for (int32_t i = 0; i < time->frames; ++i) {
        const int32_t now = i * 256;
        // A loop rather than a single test, since several events can fall due at one frame and the
        // last one wins. An event at time 600 waits past frame 2 (512) and applies at frame 3
        // (768).
        for (; next < count && static_cast<const BoolEvent*>(mSelector.eventAt(next))->time <= now; ++next)
            mSelection = boolEventValue(mSelector, next);
        const AudioBuffer& in = mSelection ? b : a;
        // The mode is the step between frames, so a buffer with mode 0 yields its first frame
        // again for each i.
        const float* s = in.samples() + static_cast<ptrdiff_t>(i) * in.mode;
        for (uint32_t c = 0; c < channels; ++c)
            o[c] = s[c];
        o += channels;
    }
    out.mode = static_cast<int32_t>(channels);
    // An earlier block may have left the outport pointing at an input's source, so it must be
    // turned back to the work buffer.
    mOutport.setForward(&mWork);
}

// ---- FadingAudioSwitcherProcessor

FadingAudioSwitcherProcessor::FadingAudioSwitcherProcessor(const ProcessorDescription& description)
    : AudioSwitcherProcessor(description)
{
}

ProcessCallback FadingAudioSwitcherProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mWork.buffer() != nullptr && mWork.buffer()->channels == 2)
        return ProcessCallback::make<&FadingAudioSwitcherProcessor::processStereo>(this);
    return ProcessCallback::make<&FadingAudioSwitcherProcessor::processChannels>(this);
}

void FadingAudioSwitcherProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    mJump = true;
    AudioSwitcherProcessor::deactivate();
}

void FadingAudioSwitcherProcessor::processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { fade<2>(*time); }

void FadingAudioSwitcherProcessor::processChannels(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { fade<0>(*time); }

template <int Channels>
void FadingAudioSwitcherProcessor::fade(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // Both conditions are needed: a fade under way has to go on through blocks that bring no
    // events.
    if (!mSelector.hasNewEvents() && mIncrement == 0.0f) {
        forwardSelected();
        // Not fading: the position stands at the selected side.
        mPosition = mSelection ? 1.0f : 0.0f;
        // The first block uses up the jump even without an event, so a value arriving later fades
        // in.
        mJump = false;
        return;
    }
    mStep = mFadeStep.at(time.sampleRate);
    const AudioBuffer& a = audioOrSilence(mInputA, *mSilence);
    const AudioBuffer& b = audioOrSilence(mInputB, *mSilence);
    AudioBuffer& out = *mWork.buffer();
    const uint32_t channels = Channels != 0 ? static_cast<uint32_t>(Channels) : out.channels;
    const uint16_t count = mSelector.getEventCount();
    uint16_t next = 0;
    float x = mPosition;
    float d = mIncrement;
    float* o = out.samples();
    for (int32_t i = 0; i < time.frames; ++i) {
        const int32_t now = i * 256;
        for (; next < count && static_cast<const BoolEvent*>(mSelector.eventAt(next))->time <= now; ++next) {
            mSelection = boolEventValue(mSelector, next);
            if (mJump) {
                x = mSelection ? 1.0f : 0.0f;
                d = 0.0f;
                mJump = false;
            } else {
                // Only the direction changes, not the position: turning back at x = 0.3 fades from
                // 0.3 down to 0 without a step in level.
                d = mSelection ? mStep : -mStep;
            }
        }
        // The position moves before the mix, so the first frame of a fade is already one step
        // along. The clamp holds x at the end for the rest of the block.
        x = std::clamp(x + d, 0.0f, 1.0f);
        const float* sa = a.samples() + static_cast<ptrdiff_t>(i) * a.mode;
        const float* sb = b.samples() + static_cast<ptrdiff_t>(i) * b.mode;
        for (uint32_t c = 0; c < channels; ++c)
            o[c] = sa[c] * (1.0f - x) + sb[c] * x;
        o += channels;
    }
    // The clamp returns exactly 0 or 1, so equality is a reliable test here. Clearing the
    // increment lets the next block without events go back to forwarding.
    if ((x == 0.0f && d < 0.0f) || (x == 1.0f && d > 0.0f))
        d = 0.0f;
    mPosition = x;
    mIncrement = d;
    mJump = false;
    out.mode = static_cast<int32_t>(channels);
    mOutport.setForward(&mWork);
}

} // namespace engine
