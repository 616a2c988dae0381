/*
 * Fades a signal in and out under a boolean control and leaves samples uncopied whenever the gain
 * rests at 0 or 1. Once per block, process reads the mute events, has retarget aim the fade, and
 * either points the outport elsewhere or has applyFade fill the work buffer piece by piece between
 * events. The fade lives in mPosition, mTarget and mIncrement, which carry over from block to
 * block, so a fade can span several of them.
 */
#include "engine/processors/MuteProcessor.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>

namespace engine {

MuteProcessor::MuteProcessor(const ProcessorDescription& description)
    : mWork(workFrames(description), outportChannels(description, 0)),
      mSilence(silentOutport(outportChannels(description, 0)))
{
    mOutport.setForward(&mWork);
}

void MuteProcessor::handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Without an argument the flag keeps its value. A change takes effect in the next processed
    // block, where retarget compares the mute value with the new flag and so fades instead of
    // jumping.
    if (id == kInvertMessage && arguments != nullptr && arguments->getCount() > 0)
        mInvert = arguments->getBool(0);
}

ProcessCallback MuteProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences the work buffer unchecked, so a null one has to end here with an empty
    // callback.
    const AudioBuffer* work = mWork.buffer();
    if (work == nullptr || work->channels > 2)
        return {};
    return ProcessCallback::make<&MuteProcessor::process>(this);
}

void MuteProcessor::retarget(bool v) noexcept VANTOR_NONBLOCKING
{
    const float target = v == mInvert ? 1.0f : 0.0f;
    if (target == mTarget)
        return;
    mTarget = target;
    // The direction comes from the current position, not the old target, so a reversal in mid-fade
    // continues without a jump: at position 0.4 with a step of 0.001, unmuting has 600 frames
    // left.
    mIncrement = target > mPosition ? mStep : target < mPosition ? -mStep : 0.0f;
}

void MuteProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Must precede any retarget call, which builds its increment from mStep.
    mStep = mFadeStep.at(time->sampleRate);
    const auto block = static_cast<uint64_t>(time->blockCounter);
    // With mLastBlock 7, block 8 continues the fade, while block 9 finds 8 < 9 and resets.
    const bool reset = mLastBlock == 0 || mLastBlock + 1 < block;
    mLastBlock = block;

    const uint16_t count = mMute.getEventCount();
    uint16_t k = 0;
    bool v = false;
    // A carried-over event holds the value in force when the block starts, so it is consumed here
    // and not by the loop below. Without one the value starts as false.
    if (count > 0 && mMute.buffer()->timeAt(0) == EventTime::kCarriedOver) {
        v = boolEventValue(mMute, 0);
        k = 1;
    }
    if (reset) {
        mTarget = mPosition = v == mInvert ? 1.0f : 0.0f;
        mIncrement = 0.0f;
    } else {
        retarget(v);
    }
    // The exact float comparison works because applyFade clamps to exactly 0 or 1.
    if (k == count && mPosition == mTarget) {
        mOutport.setForward(v == mInvert ? sourceOrSilence(mSignal, *mSilence) : mSilence);
        return;
    }

    mOutport.setForward(&mWork);
    mWork.buffer()->mode = static_cast<int32_t>(mWork.buffer()->channels);
    const int32_t frames = time->frames;
    int32_t h = 0;
    while (h < frames) {
        // Events at or before h (later ones are time-ordered) apply now.
        for (; k < count && (mMute.buffer()->timeAt(k) >> 8) <= h; ++k)
            retarget(boolEventValue(mMute, k));
        // The loop above has consumed events up to h, so end lies beyond h and the outer loop
        // advances. An event at time 2600 splits the block at frame 10 (2600 >> 8).
        const int32_t end = k < count ? std::min(mMute.buffer()->timeAt(k) >> 8, frames) : frames;
        applyFade(h, end);
        h = end;
    }
}

bool MuteProcessor::applyFade(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = audioOrSilence(mSignal, *mSilence);
    AudioBuffer& out = *mWork.buffer();
    const uint32_t channels = out.channels;
    float x = mPosition;
    const float d = mIncrement;
    const float* s = in.samples();
    float* o = out.samples();
    for (int32_t i = from; i < to; ++i) {
        // Moves before computing the gain, so the first frame of a fade already differs from the
        // resting level. At x = 0.25 the gain is 0.0625 * 2.5 = 0.15625.
        x = std::clamp(x + d, 0.0f, 1.0f);
        const float gain = x * x * (3.0f - 2.0f * x);
        // The input's mode is its stride in samples per frame and may differ from the output's
        // channel count; a stride of 0 would reread one frame.
        const float* frame = s + static_cast<ptrdiff_t>(i) * in.mode;
        for (uint32_t c = 0; c < channels; ++c)
            o[static_cast<ptrdiff_t>(i) * channels + c] = frame[c] * gain;
    }
    mPosition = x;
    if ((x == 0.0f && d < 0.0f) || (x == 1.0f && d > 0.0f)) {
        mIncrement = 0.0f;
        return true;
    }
    return false;
}

} // namespace engine
