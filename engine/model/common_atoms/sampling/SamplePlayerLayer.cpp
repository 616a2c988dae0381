/*
 * Plays one note of one sample resource. A start takes a counted reference to the resource, turns
 * its times in seconds into fixed-point frame positions and binds the prime location to the loaded
 * stream; each render then asks for the blocks ahead and runs a kernel chosen by mode and flags.
 * The playhead, loop and fade methods below work on the layer's shared state. Resource and stream
 * are given up through stop or the destructor, and their last release is left to the model thread.
 */
#include "engine/model/common_atoms/sampling/SamplePlayerLayer.h"

#include "engine/model/common_atoms/sampling/SampleRenderKernels.h"

#include "engine/model/core/sampling/ModelThreadRelease.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/media/MediaItem.h"
#include "engine/media/SampleStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace zrv::common_atoms {

namespace {

constexpr float kZeroInput = 0.0f;

using SampleKernel = void (*)(SamplePlayerLayer&, engine::SampleStream&, int32_t, int32_t, float*,
                              const LayerInputs&) noexcept VANTOR_NONBLOCKING;

template <int32_t Mode, size_t... I>
constexpr std::array<SampleKernel, sizeof...(I)> sampleKernelsOf(std::index_sequence<I...>)
{
    return {&renderSampleKernel<Mode, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>...};
}

constexpr std::array<std::array<SampleKernel, SamplePlayerLayer::kKernelsPerMode>, SamplePlayerLayer::kModes>
    kSampleKernels{sampleKernelsOf<0>(std::make_index_sequence<SamplePlayerLayer::kKernelsPerMode>()),
                   sampleKernelsOf<1>(std::make_index_sequence<SamplePlayerLayer::kKernelsPerMode>()),
                   sampleKernelsOf<2>(std::make_index_sequence<SamplePlayerLayer::kKernelsPerMode>())};

// The stream the data's media item has loaded; null without one.
engine::SampleStream* loadedStream(const zrv::core::SingleSampleResourceData& data) noexcept VANTOR_NONBLOCKING
{
    const engine::MediaItemReferrer* referrer = data.getReferrer();
    const engine::MediaItem* item = referrer ? referrer->getItem() : nullptr;
    return item ? static_cast<engine::SampleStream*>(item->stream()) : nullptr;
}

} // namespace

// Points at a constant of static lifetime, so the input stays valid however long it is held.
LayerInput LayerInput::zero() noexcept VANTOR_NONBLOCKING { return LayerInput{&kZeroInput, 0, 0}; }

SamplePlayerLayer::SamplePlayerLayer(LayerPrimeLocation* location, uint32_t seed) : mPrimeLocation(location)
{
    // Seed 0 asks for a random seed; any other value makes the jitter sequence repeatable.
    if (seed == 0) {
        std::random_device device;
        seed = device();
    }
    mRandom.seed(seed);
}

SamplePlayerLayer::~SamplePlayerLayer()
{
    // The null test is for destruction only; detach uses the location unchecked.
    if (mPrimeLocation)
        mPrimeLocation->dispose();
    release();
}

void SamplePlayerLayer::release() noexcept VANTOR_NONBLOCKING
{
    // The pointer is cleared first, so a second release does nothing and the playing count drops
    // once for each start that raised it.
    zrv::core::SingleSampleResourceData* data = std::exchange(mData, nullptr);
    if (!data)
        return;
    if (data->playing)
        data->playing->decrement();
    // The last reference would free the resource, so it is handed to the model thread and not
    // dropped on the audio thread.
    zrv::core::ModelThreadRelease::releaseObject(data);
}

void SamplePlayerLayer::detach() noexcept VANTOR_NONBLOCKING
{
    // The empty region must go out while the stream is still bound, since updateReferrer publishes
    // nothing without a stream.
    if (mPrimeLocation->isEnabled()) {
        mPrimeLocation->setRegion(false, 0, 0, -1, -1);
        mPrimeLocation->updateReferrer();
    }
    mPrimeLocation->setStream(nullptr);
}

void SamplePlayerLayer::stop() noexcept VANTOR_NONBLOCKING
{
    detach();
    mActive = false;
    release();
}

void SamplePlayerLayer::start(double engineRate, const LayerNote& note,
                              zrv::core::SingleSampleResourceData* data) noexcept VANTOR_NONBLOCKING
{
    for (SampleHead& head : mHeads) {
        head.position = 0;
        head.previous = 0;
        head.reversed = false;
        head.weight = 0.0f;
    }
    mKey = note.key;
    release();
    if (!data)
        return;
    // This reference and the playing count raised below are both given back by release.
    data->incrementRefCount();
    mData = data;
    mOutputRate = static_cast<float>(engineRate * (mOversampled ? 4.0 : 1.0));
    if (data->playing)
        data->playing->increment();

    // The rate tests below are negated comparisons, so a NaN rate also ends in silence.
    engine::SampleStream* stream = loadedStream(*data);
    // A stream without frames or rate plays nothing.
    if (!stream || !(stream->getSampleRate() > 0.0f) || !(engineRate > 0.0)) {
        // Silent, but still holding (and counted as playing) the resource.
        detach();
        mActive = false;
        return;
    }

    // File frames per output step: a 44100 Hz file at an engine rate of 48000 gives 0.91875, and a
    // quarter of that when four steps make one engine frame.
    mBaseIncrement = static_cast<double>(stream->getSampleRate()) * (1.0 / engineRate) * (mOversampled ? 0.25 : 1.0);
    mBaseIncrementF = static_cast<float>(mBaseIncrement);
    // Distance from the root key, scaled by keytrack: key 64, root 60, fine tune 0.5 and keytrack
    // 0.5 give 2.25. Keytrack 0 gives 0 for every key.
    mKeyPitch = static_cast<float>((note.key - data->rootKey + static_cast<double>(data->fineTune)) * data->keytrack);
    mChannels = static_cast<int32_t>(stream->getChannelCount());
    mFrameCount = stream->getFrameCount();
    mFileRateF = stream->getSampleRate();
    mFileRate = static_cast<double>(mFileRateF);
    mFileRateInt = static_cast<int32_t>(mFileRateF);
    mPrimeLocation->setStream(stream);

    mMode = note.mode;
    // Only NaN differs from itself, so a NaN speed becomes 0.
    mSpeed = note.speed == note.speed ? note.speed : 0.0;
    mOneShot = note.oneShot;
    mActive = true;

    // Decibels to a factor: -20 dB gives 0.1, which the note's gain then scales.
    mAmplitude = static_cast<float>(std::pow(10.0, static_cast<double>(data->gainDb) * 0.05)) * note.gain;
    mReverse = data->reverse;

    const double length = data->sampleEnd - data->sampleStart;
    if (mOneShot == 1) {
        // The fade-out gets at most what the fade-in leaves: a length of 1 s with a fade-in of 0.8
        // and a fade-out of 0.5 leaves 0.2 s.
        const double fade = std::min(length - note.fadeIn, note.fadeOut);
        mFadeOutTime = fade > 0.0 ? static_cast<float>(fade) : 0.0f;
    } else {
        mFadeOutTime = 0.001f;
    }

    // Both calls read the file rate, and computeRange also the direction and the fade-out time, so
    // those must be set by now.
    computeRange(note.scrub, note.startOffset);
    computeLoop(note.loopStartOffset, note.loopLength);

    mFadingOut = false;
    mInLoop = false;
    mActiveHead = 0;
    mCrossfade = 0.0f;
    // At least one frame: a fade of none would step by -inf.
    const int64_t fadeFrames = std::max<int64_t>(
        1, truncateToFixed(static_cast<double>(mFileRateF) * static_cast<double>(mFadeOutTime) * kFixedOne) >> 32);
    // Taken from the full amplitude, so it must come before a fade-in sets the amplitude to 0
    // below.
    mFadeOutStep = -(mAmplitude / static_cast<float>(fadeFrames));
    mLoopMode = mOneShot == 1 ? 0 : data->loopMode;
    mPingPongBack = false;

    // Fixed point with 32 fraction bits: the whole frame is the value shifted right by 32. Reverse
    // playback is a negative increment.
    mIncrement = truncateToFixed(mBaseIncrement * kFixedOne);
    if (mReverse)
        mIncrement = -mIncrement;
    mKeytrack = static_cast<float>(data->keytrack);

    // A reversed sample begins at its end. Mode 0 starts head 0 there at full weight; modes 1 and
    // 2 start the playhead there and leave both heads at weight 0. A mode outside these sets up no
    // position, and render refuses it.
    const int64_t origin = mReverse ? mEndPos : mStartPos;
    switch (mMode) {
    case 0:
        mHeads[0].position = origin;
        mHeads[0].previous = origin;
        mHeads[0].weight = 1.0f;
        break;
    case 1:
    case 2:
        mPlayhead = origin;
        mCrossfade = 1.0f;
        mCrossfadeStep = 0.0f;
        mPlayheadStep = truncateToFixed(mBaseIncrement * mSpeed * kFixedOne);
        break;
    default: break;
    }

    mFadingIn = false;
    if (mOneShot == 1 && note.fadeIn > 0.0) {
        mFadingIn = true;
        mFadeInTarget = mAmplitude;
        mAmplitude = 0.0f;
        // The step is per engine frame: 0.5 s at 48000 reaches the target in 24000 steps.
        mFadeInStep = static_cast<float>(static_cast<double>(mFadeInTarget) / (note.fadeIn * engineRate));
    }
}

void SamplePlayerLayer::computeRange(bool scrub, double startOffset) noexcept VANTOR_NONBLOCKING
{
    // The caller must have set mData. The offset is a share of the length and moves the edge where
    // playback begins: for a sample from 2 s to 6 s, 0.25 gives a start of 3 s forward, or an end
    // of 5 s in reverse. Scrubbing keeps the whole range.
    const zrv::core::SingleSampleResourceData& data = *mData;
    const double length = data.sampleEnd - data.sampleStart;
    double start = data.sampleStart;
    double end = data.sampleEnd;
    if (!scrub && !mReverse)
        start += length * startOffset;
    if (!scrub && mReverse)
        end -= length * startOffset;
    mStartPos = truncateToFixed(start * mFileRate * kFixedOne);
    mEndPos = truncateToFixed(end * mFileRate * kFixedOne);
    // The fade must begin this far before the last position in the direction of play. Forward with
    // the end at frame 96000, 0.25 s at 48000 Hz puts the mark at frame 84000; in reverse it lies
    // above the start instead.
    const int64_t fade =
        truncateToFixed(static_cast<double>(mFadeOutTime) * static_cast<double>(mFileRateF) * kFixedOne);
    mFadeOutPos = mReverse ? std::max<int64_t>(0, addSaturated(mStartPos, fade))
                           : std::max<int64_t>(0, subtractSaturated(mEndPos, fade));
}

void SamplePlayerLayer::computeLoop(double loopStartOffset, double loopLength) noexcept VANTOR_NONBLOCKING
{
    const zrv::core::SingleSampleResourceData& data = *mData;
    const double length = data.sampleEnd - data.sampleStart;
    // The offset is a share of the whole sample and moves the loop; loopLength then scales it from
    // its new start. With a 4 s sample and a loop from 1 s to 3 s, offset 0.25 and length 0.5 give
    // a loop from 2 s to 3 s.
    const double loopStartSec = data.loopStart + length * loopStartOffset;
    mLoopStart = truncateToFixed(loopStartSec * mFileRate * kFixedOne);
    mLoopEnd = truncateToFixed(((data.loopEnd - data.loopStart) * loopLength + loopStartSec) * mFileRate * kFixedOne);
    // A share of the loop: 0.25 of 48000 frames is 12000. The incoming head can be placed this far
    // before the loop start, which is why the start limits it.
    const int64_t crossfade =
        truncateToFixed(static_cast<double>(subtractSaturated(mLoopEnd, mLoopStart)) * data.loopCrossfadeLength);
    // Never reaching below position 0, never negative.
    mLoopCrossfade = std::max<int64_t>(0, std::min(crossfade, mLoopStart));
}

void SamplePlayerLayer::updateForBlock(bool scrub, double startOffset, double loopStartOffset,
                                       double loopLength) noexcept VANTOR_NONBLOCKING
{
    // Refreshes what may move during a note; direction, gain, increment and fade length stay as
    // start set them.
    if (!mData || mIncrement == 0)
        return;
    computeRange(scrub, startOffset);
    // While scrubbing, the loop bounds of the last update stay in force.
    if (!scrub)
        computeLoop(loopStartOffset, loopLength);
    mLoopMode = mOneShot == 1 ? 0 : mData->loopMode;
    mKeyPitch = static_cast<float>((mKey - mData->rootKey + static_cast<double>(mData->fineTune)) * mData->keytrack);
    mKeytrack = static_cast<float>(mData->keytrack);
}

bool SamplePlayerLayer::isSounding() const noexcept VANTOR_NONBLOCKING
{
    // A fade-in begins at amplitude 0, so the flag must count as sounding or the note would never
    // get going.
    return mActive && mPrimeLocation->getStream() && (mAmplitude > 0.0f || mFadingIn);
}

void SamplePlayerLayer::updatePrimeLocation() noexcept VANTOR_NONBLOCKING
{
    // Asks for one second of file frames from the active head, in the direction of play, in blocks
    // of 65536 frames. At 48000 Hz, frame 100000 forward gives frames 100000 to 148000: the first
    // block is 1, and the last, rounded up, is 3.
    const int64_t p = std::max<int64_t>(0, mHeads[mActiveHead].position >> 32);
    const int64_t q = std::max<int64_t>(0, mReverse ? p - mFileRateInt : p + mFileRateInt);
    const int64_t low = std::min(p, q);
    const int64_t high = std::max(p, q);
    const auto first = static_cast<int32_t>(std::min<int64_t>(low >> 16, INT32_MAX));
    const auto last = static_cast<int32_t>(std::min<int64_t>((high + 65535) >> 16, INT32_MAX));
    // Movement inside the same blocks is not published, which spares the queue a message for each
    // render.
    if (mPrimeLocation->isEnabled() && first == mPrimeLocation->getFirstBlock() &&
        last == mPrimeLocation->getLastBlock())
        return;
    mPrimeLocation->setRegion(true, low, high, first, last);
    mPrimeLocation->updateReferrer();
}

bool SamplePlayerLayer::render(bool scrub, int32_t from, int32_t to, float* out, float* position,
                               const LayerInputs& inputs, bool accumulate) noexcept VANTOR_NONBLOCKING
{
    // On false, neither out nor position has been written. The mode test also guards the table
    // lookup below.
    if (!isSounding() || mMode < 0 || mMode >= kModes)
        return false;
    engine::SampleStream& stream = *mPrimeLocation->getStream();
    updatePrimeLocation();
    // Two channels, accumulating, not scrubbing and oversampled give 8 + 4 + 1 = 13.
    const int32_t index = (mChannels >= 2 ? 8 : 0) + (accumulate ? 4 : 0) + (scrub ? 2 : 0) + (mOversampled ? 1 : 0);
    // The kernel runs first, so the position is read from the playhead it leaves. It is in
    // seconds: frame 96000 of a 48000 Hz file reads 2.0.
    kSampleKernels[static_cast<size_t>(mMode)][static_cast<size_t>(index)](*this, stream, from, to, out, inputs);
    *position = static_cast<float>(static_cast<double>(mPlayhead) * kFixedUnit / static_cast<double>(mFileRateF));
    return true;
}

void SamplePlayerLayer::applyFades(double d) noexcept VANTOR_NONBLOCKING
{
    // A fade-out takes precedence and goes on from the current amplitude, even partway through a
    // fade-in. Its step is negative, and the result stops at 0.
    if (mFadingOut) {
        mAmplitude =
            std::max(static_cast<float>(static_cast<double>(mAmplitude) + d * static_cast<double>(mFadeOutStep)), 0.0f);
    } else if (mFadingIn) {
        mAmplitude = static_cast<float>(static_cast<double>(mAmplitude) + d * static_cast<double>(mFadeInStep));
        if (mAmplitude >= mFadeInTarget) {
            mAmplitude = mFadeInTarget;
            mFadingIn = false;
        }
    }
}

void SamplePlayerLayer::advancePlayhead(int64_t step) noexcept VANTOR_NONBLOCKING
{
    // Applies the end and loop rules to the playhead; step is read only for its sign and is not
    // added here. Without a loop, passing the fade-out mark starts the fade.
    if (mLoopMode == 0) {
        if (mReverse ? mPlayhead < mFadeOutPos : mPlayhead >= mFadeOutPos)
            mFadingOut = true;
    } else {
        // Once set, the flag stays set while the playhead overshoots a bound, which is how the
        // wrap below can see it. Until the loop is entered, its bounds have no effect.
        if (mLoopStart <= mPlayhead && mPlayhead < mLoopEnd)
            mInLoop = true;
        if (mInLoop) {
            const int64_t length = subtractSaturated(mLoopEnd, mLoopStart);
            const bool forward = step >= 0;
            if (length > 0 && (forward ? mPlayhead >= mLoopEnd : mPlayhead < mLoopStart)) {
                if (mLoopMode == 1) {
                    // One wrap for any overshoot, however far.
                    int64_t offset = subtractSaturated(mPlayhead, mLoopStart) % length;
                    // The remainder takes the sign of the dividend. In a loop from 1000 to 1400,
                    // playhead 900 gives -100, then 300, and lands on 1300; playhead 1950 gives
                    // 150 and lands on 1150.
                    if (offset < 0)
                        offset += length;
                    mPlayhead = mLoopStart + offset;
                } else if (mLoopMode == 2) {
                    // Only the direction flag turns; the playhead keeps its place.
                    mPingPongBack = !mPingPongBack;
                }
            }
            // Inside a loop the sample's own edges do not apply, so the clamp below is skipped.
            return;
        }
    }
    // Motion against the sample's direction heads for the edge it began from. The playhead is held
    // at that edge, and a one-shot note also starts to fade out.
    const bool against = mReverse ? mPlayheadStep >= 0 : mPlayheadStep < 0;
    if (!against)
        return;
    if (!mReverse) {
        if (mOneShot == 1 && mPlayhead < mStartPos)
            mFadingOut = true;
        mPlayhead = std::max(mPlayhead, mStartPos);
    } else {
        if (mOneShot == 1 && mPlayhead > mEndPos)
            mFadingOut = true;
        mPlayhead = std::min(mPlayhead, mEndPos);
    }
}

bool SamplePlayerLayer::loopCrossfadeDue(int32_t head, bool backward) noexcept VANTOR_NONBLOCKING
{
    if (mLoopMode == 0)
        return false;
    // The test also records that the head has entered the loop, so calling it changes state.
    const SampleHead& h = mHeads[head];
    const bool was = mInLoop;
    if (mLoopStart <= h.position && h.position < mLoopEnd)
        mInLoop = true;
    const bool now = mInLoop;
    // A reversed head stepped backward moves forward, hence equality.
    const bool forward = h.reversed == backward;
    // With a loop from 1000 to 5000 and a crossfade of 400, a forward head is due from 4600 on and
    // a backward one below 1400.
    const int64_t forwardMark = subtractSaturated(mLoopEnd, std::min(mLoopStart, mLoopCrossfade));
    const int64_t backwardMark = addSaturated(mLoopStart, mLoopCrossfade);
    const auto test = [&](int64_t x) { return forward ? x >= forwardMark : x < backwardMark; };
    // The previous position counts only if the loop had been entered before this call. A crossfade
    // still running blocks a new one.
    return mCrossfade == 0.0f && ((was && test(h.previous)) || (now && test(h.position)));
}

void SamplePlayerLayer::startLoopCrossfade(int64_t h) noexcept VANTOR_NONBLOCKING
{
    const int32_t a = mActiveHead;
    const int32_t n = a ^ 1;
    const int64_t ls = mLoopStart;
    const int64_t le = mLoopEnd;
    const int64_t xf = mLoopCrossfade;
    const bool back = mPingPongBack;
    const bool b = h < 0;
    // Here d is how far the active head has run past its mark, so the other head can start equally
    // far in and stay aligned. Only the sign of h matters: it gives the direction of stepping.
    const int64_t position = mHeads[a].position;
    const int64_t d = back == b ? subtractSaturated(addSaturated(xf, position), le)
                                : subtractSaturated(addSaturated(xf, ls), position);
    const int64_t length = subtractSaturated(le, ls);
    int64_t r = 0;
    // An empty loop would divide by zero; its remainder stays 0.
    if (length > 0) {
        r = d % length;
        if (r < 0)
            r += length;
    }
    const bool turn = mLoopMode == 2 && !back;
    SampleHead& next = mHeads[n];
    // Loop from 1000 to 5000, crossfade 400, head at 4610, h positive: r is 10. Mode 1 takes this
    // branch and starts the other head at 610, moving the same way. Mode 2 on its way out takes
    // the other branch and starts at 5390 reversed with weight -1, so both heads meet at 5000.
    if (turn == b) {
        next.position = next.previous = std::max<int64_t>(0, addSaturated(subtractSaturated(ls, xf), r));
        next.reversed = b;
        next.weight = h >= 0 ? 1.0f : -1.0f;
        mPingPongBack = b;
    } else {
        next.position = next.previous = subtractSaturated(addSaturated(le, xf), r);
        next.reversed = h >= 0;
        next.weight = h >= 0 ? -1.0f : 1.0f;
        mPingPongBack = h >= 0;
    }
    // The fixed-point scale cancels out, leaving one over the frames: 400 frames give 0.0025.
    // Without a crossfade the change is complete in one step.
    mLoopCrossfadeStep = xf != 0 ? static_cast<float>(kFixedOne / static_cast<double>(xf)) : 1.0f;
    mActiveHead = n;
}

// Draws from the layer's own generator, so each call moves its sequence on; a draw of 0 gives
// -0.5, the lowest value.
float SamplePlayerLayer::uniformJitter() noexcept VANTOR_NONBLOCKING
{
    // The top 24 bits: d / 2^32 rounded down to a float, so 0.5 is never reached.
    return static_cast<float>(mRandom() >> 8) * 0x1p-24f - 0.5f;
}

} // namespace zrv::common_atoms
