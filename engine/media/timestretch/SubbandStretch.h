// Subband stretching: the source split by linear-phase FIR crossovers
// (engine/dsp/FirFilterBank.h) into bands that are stretched on their own.
//
// - SubbandEnvelopeFollowingTimeStretchReader<24, C> splits C channels (1
//   or 2) into 24 critical bands and separates each band into a smooth
//   envelope (two moving sums of the band's instantaneous amplitude) and a
//   normalised carrier (band / (envelope + 0.01)).
// - MK2TimeStretchWorker<24, C> replays each band's carrier with a read
//   head of its own that jumps at upward zero crossings of the carrier once
//   it has drifted a threshold away from the timeline (a raised-cosine
//   splice), and scales it by the envelope read at the timeline: loudness
//   follows the timeline, pitch stays. Near a slice boundary every band
//   splices to the boundary, so transients play once.
// - SubbandTimeStretchReader is the plainer four-band splitter that the
//   TARSOLA stretcher reads through.
//
// Time alignment: the bank's ring form turns B = 8192 input frames into V =
// B - K + 1 valid outputs of a K-tap kernel. An analysis block reads the B
// frames from analysed + lookAhead - K + 1 and writes its outputs at ring
// index analysed; with the look-ahead at the kernels' centre ((K - 1) / 2)
// ring frame t holds the zero-phase band of source frame t, so bands,
// envelopes and carriers line up with the source. A block advances
// analysed by V.
//
// Tables are rings of 65536 frames, so readers may lag the analysis by less
// than 65536 frames; reads outside what the rings hold (before frame 0, not
// analysed yet, overwritten) answer 0. Missing source frames read as zeros
// (BufferingTimeStretchReader) and analyse as silent bands.
//
// Construction designs the bank (FFTW plans, estimated so that every run
// gives the same bits) and allocates the tables: off the audio thread. After
// it the readers and the worker are used by one thread at a time (the
// engine's stretch thread) and never allocate, lock or block.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/FirFilterBank.h"
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/TimeStretch.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

// The upper crossover (Hz) of each of the 24 bands; the last is the top of
// the highest band, not a crossover of the bank.
inline constexpr float kCriticalBands[24] = {100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270, 1480,  1720,
                                             2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 20000};

// One moving sum over a DelayLine of 16384 frames: the mean of the last
// `length` values.
struct MovingSumStage {
    static constexpr int32_t kCapacity = 16384;

    engine::DelayLine line{kCapacity};
    float inverseLength = 1.0f;
    float runningSum = 0.0f;

    // Sets the length (1 ... kCapacity).
    void setLength(int32_t length);
    // Stores x and answers the mean of the last length values.
    float step(float x) noexcept VANTOR_NONBLOCKING
    {
        const float old = line.step(x);
        runningSum += x - old;
        return runningSum * inverseLength;
    }
    // Forgets the history; keeps the length.
    void clear() noexcept VANTOR_NONBLOCKING;
};

template <int32_t Bands, int32_t C>
class SubbandEnvelopeFollowingTimeStretchReader : public BufferingTimeStretchReader<65536> {
    static_assert(Bands == 24, "the band table has 24 bands");
    static_assert(C == 1 || C == 2);

public:
    static constexpr int32_t kKernelLength = 4097;
    static constexpr int32_t kLookAhead = 2048;
    static constexpr int32_t kBlockFrames = static_cast<int32_t>(engine::FirFilterBank::kBlockSize);
    static constexpr int32_t kValidFrames = kBlockFrames - kKernelLength + 1;
    static constexpr int32_t kTableFrames = 65536;
    static constexpr int64_t kTableMask = kTableFrames - 1;

    // channelCount: the source's; longMinimumWindow: the shortest moving
    // sum is sourceSampleRate / 100 frames (else / 200). Reads the
    // process-wide uhd_filterlen and uhd_fade_time settings. A window longer
    // than the delay lines is cut to 16384 frames (reported once per
    // process). Throws std::bad_alloc, std::invalid_argument for a source
    // rate that is not positive.
    SubbandEnvelopeFollowingTimeStretchReader(int32_t channelCount, int32_t sourceSampleRate, bool longMinimumWindow);

    // Forgets the source and the analysis: the next analysis starts at
    // source frame 0.
    void resetAnalysis() noexcept VANTOR_NONBLOCKING;
    // Source frames whose bands, envelopes and carriers are complete.
    int64_t analysed() const noexcept VANTOR_NONBLOCKING { return mAnalysed; }
    // Analyses the next V frames.
    void analyseBlock(TimeStretchReader& source) noexcept VANTOR_NONBLOCKING;
    // Analyses until analysed >= frames.
    void analyseTo(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING
    {
        while (mAnalysed < frames)
            analyseBlock(source);
    }

    // Table reads; 0 outside what the tables hold.
    float band(int64_t frame, int32_t b, int32_t channel) const noexcept VANTOR_NONBLOCKING;
    float envelope(int64_t frame, int32_t b, int32_t channel) const noexcept VANTOR_NONBLOCKING;
    float carrier(int64_t frame, int32_t b, int32_t channel) const noexcept VANTOR_NONBLOCKING;
    // Left plus right (the carrier itself for C = 1).
    float summedCarrier(int64_t frame, int32_t b) const noexcept VANTOR_NONBLOCKING;

    int32_t window(int32_t b) const noexcept { return mWindow[b]; }
    int32_t maxWindow() const noexcept { return mMaxWindow; }
    int32_t minWindow() const noexcept { return mMinWindow; }
    int32_t fade(int32_t b) const noexcept { return mFade[b]; }
    float derivativeScale(int32_t b) const noexcept { return mDerivativeScale[b]; }
    const engine::FirFilterBank& bank() const noexcept { return mBank; }

private:
    // Whether the carrier of band b at frame is complete and not yet
    // overwritten.
    bool carrierHeld(int64_t frame, int32_t b) const noexcept VANTOR_NONBLOCKING
    {
        const int64_t newest = mAnalysed - mWindow[b]; // exclusive
        return frame >= 0 && frame < newest && frame >= newest - kTableFrames;
    }
    // Band-major: each band's read head walks its own run of frames.
    static size_t tableIndex(int64_t frame, int32_t b, int32_t channel) noexcept
    {
        return (static_cast<size_t>(b) * kTableFrames + static_cast<size_t>(frame & kTableMask)) * C +
               static_cast<size_t>(channel);
    }
    float* bandRing(int32_t channel, int32_t b) noexcept
    {
        return mBandRings.data() + static_cast<size_t>(channel * Bands + b) * kTableFrames;
    }
    const float* bandRing(int32_t channel, int32_t b) const noexcept
    {
        return mBandRings.data() + static_cast<size_t>(channel * Bands + b) * kTableFrames;
    }

    int64_t mAnalysed = 0;
    engine::FirFilterBank mBank;
    engine::AlignedFloatArray mBandRings;     // C x Bands rings of 65536 frames
    engine::AlignedFloatArray mCarrier;       // Bands x 65536 frames x C
    engine::AlignedFloatArray mEnvelope;      // Bands x 65536 frames x C
    engine::AlignedFloatArray mSummedCarrier; // Bands x 65536 frames (C = 2)
    float mDerivativeScale[Bands] = {};
    float mPreviousSample[Bands * C] = {};
    MovingSumStage mFirstStage[Bands * C];
    MovingSumStage mSecondStage[Bands * C];
    int32_t mWindow[Bands] = {};
    int32_t mMaxWindow = 0;
    int32_t mMinWindow = 0;
    int32_t mFade[Bands] = {};
    engine::AlignedFloatArray mInput; // one channel's B frames
};

template <int32_t Bands, int32_t C>
class MK2TimeStretchWorker final : public TimeStretchWorker {
public:
    // preserveTransients: the clip's preserve_transients_mode (0 off, 1
    // soft, 2 hard; hard analyses with the shorter minimum window);
    // warpOptionFlag is kept only; grainOption: the clip's warp_grain_size,
    // which scales the jump thresholds.
    MK2TimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                         int32_t preserveTransients, bool warpOptionFlag, int32_t grainOption);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;

    // State for tests.
    const SubbandEnvelopeFollowingTimeStretchReader<Bands, C>& reader() const noexcept { return mReader; }
    int64_t positionA(int32_t b) const noexcept { return mPositionA[b]; }
    int64_t timeline() const noexcept { return mTimeline; }
    int64_t jumpThreshold(int32_t b) const noexcept { return mThreshold[b]; }
    int32_t fadeCounter(int32_t b) const noexcept { return mFadeCounter[b]; }
    int64_t nextBoundary() const noexcept { return mNextBoundary; }
    bool warpOptionFlag() const noexcept { return mWarpOptionFlag; }
    // Splices since construction: at zero crossings, and to boundaries.
    int32_t jumps(int32_t b) const noexcept { return mJumps[b]; }
    int32_t boundarySplices() const noexcept { return mBoundarySplices; }

private:
    struct Sample {
        float v[C] = {};
    };

    // firstIndex: the block's first frame in the process call.
    void processBlock(TimeStretchReader& source, float* left, float* right, int32_t n, int64_t rate, int64_t step,
                      int32_t firstIndex) noexcept VANTOR_NONBLOCKING;
    // The carrier of band b at a 32.32 position, between whole frames.
    Sample carrierAt(TimeStretchReader& source, int32_t b, int64_t position) noexcept VANTOR_NONBLOCKING;
    int64_t findSplice(TimeStretchReader& source, int32_t b, int64_t a, int64_t t,
                       int64_t c) noexcept VANTOR_NONBLOCKING;

    SubbandEnvelopeFollowingTimeStretchReader<Bands, C> mReader;
    int64_t mPositionA[Bands] = {};
    int64_t mPositionB[Bands] = {};
    int32_t mFadeCounter[Bands] = {};
    int32_t mFadeLength[Bands] = {};
    int64_t mTimeline = 0;
    int32_t mPreserveTransients;
    bool mWarpOptionFlag;
    int32_t mGrainOption;
    int64_t mNextBoundary = 0, mPreviousBoundary = 0;
    int64_t mThreshold[Bands] = {};
    int32_t mJumps[Bands] = {};
    int32_t mBoundarySplices = 0;
};

// The four-band splitter of the TARSOLA stretcher: two channels, band rings
// of 65536 frames (ring c x 4 + k holds band k of channel c). Its owner
// designs the bank (designBank) before the first analysis.
class SubbandTimeStretchReader final : public BufferingTimeStretchReader<65536> {
public:
    static constexpr int32_t kBands = 4;
    static constexpr int32_t kBlockFrames = static_cast<int32_t>(engine::FirFilterBank::kBlockSize);

    // Allocates the rings; throws std::bad_alloc.
    SubbandTimeStretchReader();

    // Designs the bank: kernelLength taps, the look-ahead at lookAhead,
    // crossovers[0 ... 2] at the source rate. Throws as
    // FirFilterBank::designBands.
    void designBank(uint32_t kernelLength, int32_t lookAhead, const float* crossovers, float sourceRate);

    // Forgets the source and the bands.
    void resetAnalysis() noexcept VANTOR_NONBLOCKING
    {
        resetBuffer();
        mAnalysed = 0;
    }
    int64_t analysed() const noexcept VANTOR_NONBLOCKING { return mAnalysed; }
    // Splits the next V = B - K + 1 frames of both channels.
    void analyseBlock(TimeStretchReader& source) noexcept VANTOR_NONBLOCKING;
    void analyseTo(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING
    {
        while (mAnalysed < frames)
            analyseBlock(source);
    }
    // count frames from firstFrame of one channel: the full band
    // (readFrames) without banded, else band `band` after analysing them,
    // zeros for the frames before 0 (or no longer held).
    void readBand(TimeStretchReader& source, bool banded, int32_t band, int64_t firstFrame, int64_t count,
                  int32_t channel, float* out) noexcept VANTOR_NONBLOCKING;

    // Ring c x 4 + k; frame f at f mod 65536.
    const float* bandRing(int32_t ring) const noexcept
    {
        return mBandRings.data() + static_cast<size_t>(ring) * kRingFrames;
    }
    // The oldest band frame the rings still hold (at least 0).
    int64_t oldestBandFrame() const noexcept { return mAnalysed > kRingFrames ? mAnalysed - kRingFrames : 0; }
    // The oldest full-band frame the rings still hold (at least 0).
    int64_t oldestFrame() const noexcept { return mFilled > kRingFrames ? mFilled - kRingFrames : 0; }
    // Fills the full-band rings to `frames`; false when the source failed.
    bool fillFrames(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING
    {
        return fillTo(source, frames);
    }
    const engine::FirFilterBank& bank() const noexcept { return mBank; }

private:
    int64_t mAnalysed = 0;
    engine::FirFilterBank mBank;
    engine::AlignedFloatArray mBandRings; // 2 x 4 x 65536
    engine::AlignedFloatArray mInput;     // one channel's B frames
};

extern template class SubbandEnvelopeFollowingTimeStretchReader<24, 1>;
extern template class SubbandEnvelopeFollowingTimeStretchReader<24, 2>;
extern template class MK2TimeStretchWorker<24, 1>;
extern template class MK2TimeStretchWorker<24, 2>;

} // namespace zrv::core
