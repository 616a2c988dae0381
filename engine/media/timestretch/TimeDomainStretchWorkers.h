// The time-domain stretch workers: each reads its source through an
// embedded BufferingTimeStretchReader and writes each block of at most 1024
// frames through one StretchOutputWriter::write of two stack arrays.
//
// - NeutralRawTimeStrechWorker (raw, equal rates): copies the sample, with
//   the end fade.
// - InterpolatingTimeStrechWorker (repitch): resamples at the rate
//   (repitch) or at the pitch ratio; decimates through a half-band filter
//   when the step is 1.2 or more on the first call after a reset.
// - RawTimeStrechWorker (raw, rates differ): the interpolating worker at
//   the pitch ratio with the end fade.
// - Slice2TimeStrechWorker (slice): plays each slice from its boundary at
//   the pitch ratio, crossfading to a new voice 10 ms before each boundary;
//   a slice that runs out plays a tail (none, a 30 ms loop or half the
//   slice) forward and backward with 5 ms crossfades.
// - OLATimeStretchWorker (cyclic, stretch_next): two read heads at the
//   pitch ratio crossfaded grain by grain, each grain one period of a
//   reference pitch long in source time.
// - ComplexTimeStretchWorker (stretch_complex): one analytic-signal read
//   head that jumps to its mirror position across the timeline when it has
//   drifted a threshold away, crossfading uhd_fade_time frames with the old
//   head and, with uhd_enable_amplifier, turning the new head's phase to
//   the old one's.
//
// The sinc table (engine/dsp/SincTables.h) must exist before a worker
// processes. Construction allocates nothing beyond the object; workers are
// used by one thread at a time (the engine's stretch thread) and never
// allocate, lock or block after construction.
#pragma once

#include "engine/dsp/PolyphaseHalfbandFilter.h"
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/TimeStretch.h"

#include "base/core/system/Realtime.h"

#include <complex>
#include <cstdint>

namespace zrv::core {

// The end of a raw worker's sample and its fade: frames after end are
// silent, frames after fadeStart fall linearly to 0 at fadeStart + len.
struct RawEndFade {
    int64_t end = kNoSliceBoundary;
    int64_t fadeStart = kNoSliceBoundary;
    float fadeInverse = 1.0f;

    RawEndFade() = default;
    // fadeFrames below 1: no fade (fadeStart = end, fadeInverse 1).
    RawEndFade(int64_t endFrame, int64_t fadeFrames) noexcept;
    // Moves the end to e keeping the fade's length, unless the frame p has
    // reached the fade; the fade never starts before p.
    void setEnd(int64_t e, int64_t p) noexcept VANTOR_NONBLOCKING;
    // The fade at integer frame q.
    void apply(int64_t q, float& left, float& right) const noexcept VANTOR_NONBLOCKING;
};

class NeutralRawTimeStrechWorker final : public TimeStretchWorker {
public:
    // endFrame: the clip's length in source frames; fadeFrames: its end
    // fade.
    NeutralRawTimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                               int64_t endFrame = kNoSliceBoundary, int64_t fadeFrames = 0);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;
    void setEnd(int64_t endFrame) noexcept VANTOR_NONBLOCKING override;

    const RawEndFade& endFade() const noexcept { return mFade; }
    int64_t readFrame() const noexcept { return mReadFrame; }

private:
    BufferingTimeStretchReader<16384> mBuffer;
    int64_t mReadFrame = 0;
    RawEndFade mFade;
};

class InterpolatingTimeStrechWorker : public TimeStretchWorker {
public:
    // repitch: step at the rate (the sample follows the tempo, pitch
    // included); otherwise at the pitch ratio.
    InterpolatingTimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                                  bool repitch);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;
    // The end fade of the frame read at a 32.32 position; none here.
    virtual void applyEndFade(int64_t position, float& left, float& right) noexcept VANTOR_NONBLOCKING;

    bool decimating() const noexcept { return mDecimate; }
    int64_t position() const noexcept { return mPosition; }

protected:
    BufferingTimeStretchReader<16384> mBuffer;
    engine::PolyphaseHalfbandFilter mFilter;
    int64_t mPosition = 0;
    bool mRepitch;
    bool mDecimate = false;
};

class RawTimeStrechWorker final : public InterpolatingTimeStrechWorker {
public:
    RawTimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                        int64_t endFrame = kNoSliceBoundary, int64_t fadeFrames = 0);

    void setEnd(int64_t endFrame) noexcept VANTOR_NONBLOCKING override;
    void applyEndFade(int64_t position, float& left, float& right) noexcept VANTOR_NONBLOCKING override;

    const RawEndFade& endFade() const noexcept { return mFade; }

private:
    RawEndFade mFade;
};

class Slice2TimeStrechWorker final : public TimeStretchWorker {
public:
    static constexpr int32_t kTailNone = 0;
    static constexpr int32_t kTailGrain = 1;
    static constexpr int32_t kTailPingPong = 2;

    // tailMode: the clip's warp_tail_mode.
    Slice2TimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate, int32_t tailMode);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;

    // State for tests.
    int64_t nextBoundary() const noexcept { return mNextBoundary; }
    int64_t positionA() const noexcept { return mPositionA; }
    bool crossfading() const noexcept { return mCrossfading; }
    bool tailActive() const noexcept { return mTailActive; }
    int32_t slicesStarted() const noexcept { return mSlicesStarted; }

private:
    void processBlock(TimeStretchReader& source, float* left, float* right, int32_t n, int64_t rate, float pitchRatio,
                      float formantSemitones) noexcept VANTOR_NONBLOCKING;

    BufferingTimeStretchReader<65536> mBuffer;
    engine::PolyphaseHalfbandFilter mFilterA, mFilterB, mFilterC;
    int64_t mTimeline = 0;
    int64_t mPositionA = 0, mPositionB = 0, mPositionC = 0;
    int64_t mTailStart = 0, mTailTrigger = 0;
    bool mDecimateA = false, mDecimateC = false;
    bool mNoTail = false;
    float mFadeA = 1.0f;
    float mCrossfade = 0.0f;
    int64_t mNextBoundary = kNoSliceBoundary, mPreviousBoundary = 0;
    int32_t mTailMode;
    bool mCrossfading = false, mTailActive = false, mTailVoiceB = false;
    int32_t mSlicesStarted = 0;
};

class OLATimeStretchWorker final : public TimeStretchWorker {
public:
    // grainOption: the clip's warp_grain_size (small 0, normal 1, large 2);
    // the grains are one period of C4, C2, C0 (A3 for other values).
    OLATimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate, int32_t grainOption);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;

    int32_t grainLength() const noexcept { return mGrainLength; }

private:
    void processBlock(TimeStretchReader& source, float* left, float* right, int32_t n, int64_t rate, float pitchRatio,
                      float formantSemitones) noexcept VANTOR_NONBLOCKING;

    BufferingTimeStretchReader<65536> mBuffer;
    int64_t mPositionA = 0, mPositionB = 0, mTimeline = 0;
    bool mDecimateA = false, mDecimateB = false;
    engine::PolyphaseHalfbandFilter mFilterA, mFilterB;
    int32_t mGrainCounter = 0, mGrainLength = 0;
    float mGrainInverse = 0.0f;
    int32_t mLastGrainInA = 0;
    int32_t mGrainOption;
};

// The complex worker's buffer: beside the frames, the Hilbert transform of
// channel 0 (513 taps, centre tap 257), so the quadrature ring at frame t
// holds the transform of frame t - 257. The worker reads channel 0 alone,
// so no other channel's transform is kept.
class ComplexTimeStretchReader final : public BufferingTimeStretchReader<65536> {
public:
    static constexpr int32_t kHilbertTaps = 513;
    static constexpr int32_t kHilbertCentre = 257;

    ComplexTimeStretchReader() noexcept;
    // Zeroes the Hilbert history and the quadrature ring and forgets what
    // was read.
    void resetQuadrature() noexcept VANTOR_NONBLOCKING;
    // The quadrature of channel 0 at a 32.32 position; 0 on a failed fill.
    float interpolateQuadrature(TimeStretchReader& source, int64_t position) noexcept VANTOR_NONBLOCKING;

    // The transformer's coefficients (the same for both channels).
    const float* coefficients() const noexcept { return mHilbert.coefficients; }
    const float* quadratureRing() const noexcept { return mQuadrature; }

protected:
    void onChunkFilled(int64_t firstFrame, int32_t frameCount) noexcept VANTOR_NONBLOCKING override;

private:
    // The taps padded to a multiple of 8 for the dot product.
    static constexpr int32_t kPaddedTaps = 520;

    // The history is kept twice over (frame t at t mod 513 and 513 further
    // on), so the last 513 frames always lie in one run; reversed holds the
    // coefficients newest-first for that run, zero-padded.
    struct Hilbert {
        int32_t writeIndex = 0;
        alignas(32) float history[kHilbertTaps + kPaddedTaps] = {};
        float coefficients[kHilbertTaps] = {};
        alignas(32) float reversed[kPaddedTaps] = {};
    };

    alignas(64) float mQuadrature[kRingFrames] = {};
    Hilbert mHilbert;
};

class ComplexTimeStretchWorker final : public TimeStretchWorker {
public:
    // grainOption: the clip's warp_grain_size; the jump threshold is the
    // source rate / 100, / 75 or / 50 frames (0 for other values).
    ComplexTimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                             int32_t grainOption);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;

    int64_t jumpThreshold() const noexcept { return mJumpThreshold; }
    int32_t grainOption() const noexcept { return mGrainOption; }
    int32_t jumps() const noexcept { return mJumps; }
    int32_t fadeCounter() const noexcept { return mFadeCounter; }
    std::complex<float> rotationA() const noexcept { return mRotationA; }
    const ComplexTimeStretchReader& buffer() const noexcept { return mBuffer; }

private:
    void processBlock(TimeStretchReader& source, float* out, int32_t n, int64_t rate,
                      float pitchRatio) noexcept VANTOR_NONBLOCKING;
    std::complex<float> analytic(TimeStretchReader& source, int64_t position) noexcept VANTOR_NONBLOCKING;
    void alignPhase(TimeStretchReader& source, int32_t fadeFrames) noexcept VANTOR_NONBLOCKING;

    ComplexTimeStretchReader mBuffer;
    int64_t mPositionA = 0, mPositionB = 0, mTimeline = 0;
    int64_t mJumpThreshold = 0;
    int32_t mFadeCounter = 0;
    int32_t mFadeFrames = 0; // the crossfade's length, taken at its jump
    std::complex<float> mRotationA{1.0f, 0.0f}, mRotationB{1.0f, 0.0f};
    int32_t mGrainOption;
    int32_t mJumps = 0;
};

} // namespace zrv::core
