// The MK2 worker keeps its reads inside what the reader's rings hold: the
// analysis never runs more than kMaxLead frames ahead of the timeline, so
// the envelope at the timeline (a window ahead of it) is never overwritten,
// and a read head that strays further (a band without zero crossings at a
// high pitch ratio) reads silence instead of asking for unbounded analysis.
// The splice search is bounded the same way.
#include "engine/media/timestretch/SubbandStretch.h"

#include "engine/media/timestretch/StretchMath.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

namespace zrv::core {

namespace {

using stretch_detail::clampedFrames;
using stretch_detail::forEachBlock;

// How far the MK2 analysis may run ahead of the timeline, and the largest
// half-width of a splice search, in frames.
constexpr int64_t kMaxLead = 32768;
// A search tries 2c + 2 candidate frames, so this cap bounds one search to 32770 of them on the
// stretch thread.
constexpr int64_t kMaxSpliceSearch = 16384;
// Pitch ratios beyond this are taken as a stopped head (their steps times
// the fade lengths would leave the 32.32 range).
constexpr float kLargestPitchRatio = 1024.0f;

// Shared by the mono and stereo readers, so the cut is reported once for the process and not once
// per instantiation.
std::atomic<bool> gWindowCutReported{false};

// The test is written so that NaN fails the comparison and yields step 0, like an infinite or too
// large ratio. Negative ratios within the limit pass and move the head backwards.
int64_t boundedStep(float pitchRatio) noexcept VANTOR_NONBLOCKING
{
    return std::fabs(pitchRatio) <= kLargestPitchRatio ? stretch_detail::stepOf(pitchRatio) : 0;
}

} // namespace

// ------------------------------------------------------------ moving sums

void MovingSumStage::setLength(int32_t length)
{
    // A length of 0 or less becomes 1, which also keeps the division below defined. The running
    // sum is left as it is, so the length may change only while the line is empty, as in the
    // reader's constructor, or with a clear() after it.
    length = std::clamp(length, 1, kCapacity);
    line.setDelay(static_cast<uint32_t>(length));
    inverseLength = 1.0f / static_cast<float>(length);
}

void MovingSumStage::clear() noexcept VANTOR_NONBLOCKING
{
    // The sum must equal what the line holds. Clearing just one of the two would leave a constant
    // error in the later means, because step() only adds the difference between the new and the
    // old value.
    line.clear();
    runningSum = 0.0f;
}

// ------------------------------------------------------------ envelope-following reader

template <int32_t Bands, int32_t C>
SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::SubbandEnvelopeFollowingTimeStretchReader(int32_t channelCount,
                                                                                               int32_t sourceSampleRate,
                                                                                               bool longMinimumWindow)
    : mBank(platform::signal::RealFft::Planning::Estimate),
      mBandRings(static_cast<size_t>(C) * Bands * kTableFrames),
      mCarrier(static_cast<size_t>(kTableFrames) * Bands * C),
      mEnvelope(static_cast<size_t>(kTableFrames) * Bands * C),
      mSummedCarrier(C == 2 ? static_cast<size_t>(kTableFrames) * Bands : 1),
      mInput(kBlockFrames)
{
    if (sourceSampleRate <= 0)
        throw std::invalid_argument("subband reader: the source rate must be positive");
    const double rate = sourceSampleRate;
    mBank.designBands(Bands, channelCount, kKernelLength, kLookAhead, kCriticalBands, static_cast<float>(rate));
    // At 48000 Hz this is 480 frames for the long minimum and 240 for the short one.
    mMinWindow = longMinimumWindow ? sourceSampleRate / 100 : sourceSampleRate / 200;
    const double filterLength = stretch_settings::uhdFilterlen.load(std::memory_order_relaxed);
    const int32_t fadeTime = stretch_settings::uhdFadeTime.load(std::memory_order_relaxed);
    int32_t cut = 0;
    for (int32_t b = 0; b < Bands; ++b) {
        const auto h = static_cast<double>(kCriticalBands[b]);
        // This frequency sets both the window and the fade to about one of its periods. Band 0 has
        // h = 100, so l = 60 Hz and 800 frames at 48000 Hz. Band 23 gives 10010 Hz and 5 frames;
        // with a filter length of 1 its window is then raised to mMinWindow.
        const double l = h * 0.5 + 10.0;
        int32_t window =
            std::max(clampedFrames(std::ceil(rate / std::max(l, 50.0)) * filterLength, 0, INT32_MAX), mMinWindow);
        // The cut comes before the window is stored, since the same value is both the length of
        // the moving sums and the offset between the carrier and envelope tables. The two must
        // agree.
        if (window > MovingSumStage::kCapacity) {
            window = MovingSumStage::kCapacity;
            ++cut;
        }
        mWindow[b] = std::max(window, 1);
        mMaxWindow = std::max(mMaxWindow, mWindow[b]);
        // Scales a sample difference to the size of the sample itself. For a sine at h / 2 both
        // amplitudes match: at 48000 Hz, band 0 has a scale of about 152.8, and a 50 Hz sine of
        // amplitude 1 has differences up to about 0.00654, whose product is 1. Difference and
        // sample are a quarter period apart, so their root sum of squares stays nearly constant.
        mDerivativeScale[b] = static_cast<float>(0.31831927423205475 / h * rate);
        for (int32_t c = 0; c < C; ++c) {
            mFirstStage[b * C + c].setLength(mWindow[b]);
            mSecondStage[b * C + c].setLength(mWindow[b]);
        }
        // The setting is a lower limit for the fade. The result is at least 1, so the division by
        // the fade length in the worker is defined.
        mFade[b] = std::max(fadeTime, clampedFrames(std::ceil(rate / l), 1, INT32_MAX));
    }
    // The flag is touched only after a cut, so a reader without cuts does not use up the one
    // report.
    if (cut > 0 && !gWindowCutReported.exchange(true))
        base::core::report(
            base::core::String(("Subband stretch: " + std::to_string(cut) + " envelope windows cut to " +
                                std::to_string(MovingSumStage::kCapacity) + " frames (uhd_filterlen " +
                                std::to_string(filterLength) + " at " + std::to_string(sourceSampleRate) + " Hz)")
                                   .c_str()));
}

// The tables are not zeroed: with mAnalysed at 0 the range checks of the read methods hide the old
// values until new blocks overwrite them. The previous samples and moving sums do need clearing,
// as they carry over from block to block and would leak the old source into the first envelopes.
template <int32_t Bands, int32_t C>
void SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::resetAnalysis() noexcept VANTOR_NONBLOCKING
{
    resetBuffer();
    mAnalysed = 0;
    std::fill(std::begin(mPreviousSample), std::end(mPreviousSample), 0.0f);
    for (MovingSumStage& s : mFirstStage)
        s.clear();
    for (MovingSumStage& s : mSecondStage)
        s.clear();
}

template <int32_t Bands, int32_t C>
void SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::analyseBlock(TimeStretchReader& source) noexcept
    VANTOR_NONBLOCKING
{
    // The first block starts at frame -2048. A block reads 8192 frames and advances by 4096, so
    // neighbouring blocks share 4096 input frames, the history that the 4097-tap kernel needs.
    const int64_t start = mAnalysed + kLookAhead - kKernelLength + 1;
    // The index fits 16 bits because the ring has 65536 frames. That is 16 blocks of 4096 valid
    // frames, so a block's valid output never wraps inside the ring.
    const auto writeIndex = static_cast<uint16_t>(mAnalysed & kTableMask);
    for (int32_t c = 0; c < C; ++c) {
        readFrames(source, start, kBlockFrames, c, mInput.data());
        float* outputs[Bands];
        for (int32_t b = 0; b < Bands; ++b)
            outputs[b] = bandRing(c, b);
        mBank.process(mInput.data(), outputs, writeIndex);
    }
    float* envelopes = mEnvelope.data();
    float* carriers = mCarrier.data();
    for (int32_t c = 0; c < C; ++c) {
        for (int32_t b = 0; b < Bands; ++b) {
            const float* ring = bandRing(c, b);
            const float scale = mDerivativeScale[b];
            const int32_t window = mWindow[b];
            MovingSumStage& first = mFirstStage[b * C + c];
            MovingSumStage& second = mSecondStage[b * C + c];
            // Carried over from the last block, so that the first difference of this block is a
            // true neighbour difference and not a jump from 0.
            float previous = mPreviousSample[b * C + c];
            for (int64_t t = mAnalysed; t < mAnalysed + kValidFrames; ++t) {
                const float x = ring[t & kTableMask];
                const float d = (x - previous) * scale;
                previous = x;
                const float e = std::sqrt(d * d + x * x);
                // Two means of W values in a row delay the amplitude by W - 1 frames, so env
                // describes the band about one window back. The carrier is therefore formed for
                // frame t - W, while env is stored at t. With W = 480, step t = 1000 writes the
                // envelope at 1000 and the carrier at 520, and the envelope for carrier frame 520
                // is read at 520 + 480.
                const float env = second.step(first.step(e));
                envelopes[tableIndex(t, b, c)] = env;
                const int64_t u = t - window;
                // The added 0.01 keeps a silent band from dividing by 0. Frames before the source
                // start are written as 0. The ring still holds frame u, since the window is at
                // most 16384 of its 65536 frames.
                carriers[tableIndex(u, b, c)] = u >= 0 ? ring[u & kTableMask] / (env + 0.01f) : 0.0f;
            }
            mPreviousSample[b * C + c] = previous;
        }
    }
    // Needs a pass of its own: the loop above finishes the left channel before it starts the right
    // one.
    if constexpr (C == 2) {
        float* summed = mSummedCarrier.data();
        for (int32_t b = 0; b < Bands; ++b)
            for (int64_t t = mAnalysed; t < mAnalysed + kValidFrames; ++t) {
                const int64_t u = t - mWindow[b];
                summed[static_cast<size_t>(b) * kTableFrames + static_cast<size_t>(u & kTableMask)] =
                    carriers[tableIndex(u, b, 0)] + carriers[tableIndex(u, b, 1)];
            }
    }
    // Moved last, because the loops above use it as the start of the block and the read methods
    // take it as the end of the finished frames.
    mAnalysed += kValidFrames;
}

template <int32_t Bands, int32_t C>
float SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::band(int64_t frame, int32_t b,
                                                                int32_t channel) const noexcept VANTOR_NONBLOCKING
{
    // With 69632 frames analysed the ring holds 4096 to 69631, so frame 4095 answers 0 instead of
    // the newer frame that took its slot.
    if (frame < 0 || frame >= mAnalysed || frame < mAnalysed - kTableFrames)
        return 0.0f;
    return bandRing(channel, b)[frame & kTableMask];
}

template <int32_t Bands, int32_t C>
float SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::envelope(int64_t frame, int32_t b,
                                                                    int32_t channel) const noexcept VANTOR_NONBLOCKING
{
    if (frame < 0 || frame >= mAnalysed || frame < mAnalysed - kTableFrames)
        return 0.0f;
    return mEnvelope[tableIndex(frame, b, channel)];
}

template <int32_t Bands, int32_t C>
float SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::carrier(int64_t frame, int32_t b,
                                                                   int32_t channel) const noexcept VANTOR_NONBLOCKING
{
    // Carriers end one window earlier than bands and envelopes: with 4096 frames analysed and a
    // window of 480, the last one held is frame 3615.
    return carrierHeld(frame, b) ? mCarrier[tableIndex(frame, b, channel)] : 0.0f;
}

template <int32_t Bands, int32_t C>
float SubbandEnvelopeFollowingTimeStretchReader<Bands, C>::summedCarrier(int64_t frame,
                                                                         int32_t b) const noexcept VANTOR_NONBLOCKING
{
    if (!carrierHeld(frame, b))
        return 0.0f;
    // In mono the summed table has a single element and must not be indexed, so the carrier table
    // answers instead.
    if constexpr (C == 2)
        return mSummedCarrier[static_cast<size_t>(b) * kTableFrames + static_cast<size_t>(frame & kTableMask)];
    else
        return mCarrier[tableIndex(frame, b, 0)];
}

// ------------------------------------------------------------ MK2 worker

template <int32_t Bands, int32_t C>
MK2TimeStretchWorker<Bands, C>::MK2TimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate,
                                                     int32_t engineSampleRate, int32_t preserveTransients,
                                                     bool warpOptionFlag, int32_t grainOption)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate),
      mReader(channelCount, sourceSampleRate, preserveTransients != 2),
      mPreserveTransients(preserveTransients),
      mWarpOptionFlag(warpOptionFlag),
      mGrainOption(grainOption)
{
    const double factor = grainOption == 0 ? 1.5 : grainOption == 1 ? 2.0 : grainOption == 2 ? 3.0 : 1.0;
    for (int32_t b = 0; b < Bands; ++b) {
        const double base = b < 5    ? (b == 0   ? 50.0
                                        : b == 1 ? 40.0
                                        : b == 2 ? 30.0
                                        : b == 3 ? 20.0
                                                 : 15.0)
                            : b < 12 ? 10.0
                                     : 5.0;
        // Milliseconds to 32.32 source frames, capped at 70 ms. Grain option 2 gives band 0 3 x 50
        // = 150, cut to 70 ms or 3360 frames at 48000 Hz; option 0 gives band 23 7.5 ms or 360
        // frames. Low bands may thus drift further before they jump.
        mThreshold[b] = static_cast<int64_t>(std::min(factor * base, 70.0) * sourceSampleRate * 4294967.296);
    }
}

// The next boundary is not reset here: process() asks for it again while the timeline is 0. The
// splice counters run on.
template <int32_t Bands, int32_t C>
void MK2TimeStretchWorker<Bands, C>::reset() noexcept VANTOR_NONBLOCKING
{
    std::fill(std::begin(mPositionA), std::end(mPositionA), 0);
    std::fill(std::begin(mPositionB), std::end(mPositionB), 0);
    std::fill(std::begin(mFadeCounter), std::end(mFadeCounter), 0);
    std::fill(std::begin(mFadeLength), std::end(mFadeLength), 0);
    mTimeline = 0;
    mReader.resetAnalysis();
}

template <int32_t Bands, int32_t C>
void MK2TimeStretchWorker<Bands, C>::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                             int64_t rate, float pitchRatio, float, int64_t) noexcept VANTOR_NONBLOCKING
{
    mReader.retryFills();
    const int64_t step = boundedStep(pitchRatio);
    if (mTimeline == 0)
        source.nextSliceBoundary(mNextBoundary, 0, 0, 0);
    int32_t done = 0;
    forEachBlock(out, frameCount, [&](float* left, float* right, int32_t n) noexcept VANTOR_NONBLOCKING {
        processBlock(source, left, right, n, rate, step, done);
        if constexpr (C == 1)
            std::copy(left, left + n, right);
        done += n;
    });
}

template <int32_t Bands, int32_t C>
typename MK2TimeStretchWorker<Bands, C>::Sample
MK2TimeStretchWorker<Bands, C>::carrierAt(TimeStretchReader& source, int32_t b,
                                          int64_t position) noexcept VANTOR_NONBLOCKING
{
    const int64_t frame = wholeFrame(position);
    // The interpolation reads frame + 1, whose carrier is complete once frame + 2 + window frames
    // are analysed. Past the lead limit the analysis stops and the carrier reads give 0.
    mReader.analyseTo(source, std::min(frame + 2 + mReader.window(b), wholeFrame(mTimeline) + kMaxLead));
    const float fraction = static_cast<float>(static_cast<uint32_t>(position)) * 0x1p-32f;
    Sample s;
    for (int32_t c = 0; c < C; ++c) {
        const float v0 = mReader.carrier(frame, b, c);
        const float v1 = mReader.carrier(frame + 1, b, c);
        s.v[c] = v0 + (v1 - v0) * fraction;
    }
    return s;
}

// Looks near t for the frame whose carrier best continues the one at a, comparing value and slope
// in all channels. The answer is a whole frame, or t itself if no candidate costs less than the
// starting limit.
template <int32_t Bands, int32_t C>
int64_t MK2TimeStretchWorker<Bands, C>::findSplice(TimeStretchReader& source, int32_t b, int64_t a, int64_t t,
                                                   int64_t c) noexcept VANTOR_NONBLOCKING
{
    c = std::min<int64_t>(std::llabs(c), kMaxSpliceSearch);
    const int64_t aFrame = wholeFrame(a);
    const int64_t tFrame = wholeFrame(t);
    mReader.analyseTo(source, std::min(tFrame + c + 3 + mReader.window(b), wholeFrame(mTimeline) + kMaxLead));
    float g[C], h[C];
    for (int32_t ch = 0; ch < C; ++ch) {
        g[ch] = a < kStretchUnity ? 0.0f : mReader.carrier(aFrame - 1, b, ch);
        h[ch] = a < 0 ? 0.0f : mReader.carrier(aFrame, b, ch);
    }
    // The slope gets the weight used for the envelope, so slope and value errors count on a like
    // scale in low and high bands.
    const float scale = mReader.derivativeScale(b);
    int64_t best = t;
    float bestCost = 10000.0f;
    for (int64_t i = 0; i <= 2 * c + 1; ++i) {
        const int64_t r = tFrame - c + i;
        float cost = 0.0f;
        for (int32_t ch = 0; ch < C; ++ch) {
            const float u = mReader.carrier(r - 1, b, ch);
            const float u1 = mReader.carrier(r, b, ch);
            cost += std::fabs(u1 - u - (h[ch] - g[ch])) * scale + std::fabs(u - g[ch]);
        }
        // Distance from t costs 0.0001 per frame, so 500 frames add 0.05. This settles near ties,
        // and in silence, where the other terms are 0, it keeps the result beside the timeline.
        cost += static_cast<float>(std::fabs(static_cast<double>(framePosition(r) - t)) * 0x1p-32 * 0.0001);
        if (cost < bestCost) {
            bestCost = cost;
            best = framePosition(r);
        }
    }
    return best;
}

template <int32_t Bands, int32_t C>
void MK2TimeStretchWorker<Bands, C>::processBlock(TimeStretchReader& source, float* left, float* right, int32_t n,
                                                  int64_t rate, int64_t step,
                                                  int32_t firstIndex) noexcept VANTOR_NONBLOCKING
{
    const int64_t e = mEngineSampleRate / 100; // 10 ms
    const bool guard = mPreserveTransients != 0 && mNextBoundary != kNoSliceBoundary;
    const int32_t solo = stretch_settings::soloSubband.load(std::memory_order_relaxed);
    const bool amplify = stretch_settings::uhdEnableAmplifier.load(std::memory_order_relaxed);
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    for (int32_t i = 0; i < n; ++i) {
        // True once the timeline is within 10 ms of output from the boundary, the time the
        // boundary fade takes.
        const bool nearBoundary = guard && mTimeline + rate * e >= mNextBoundary;
        const int64_t timelineFrame = wholeFrame(mTimeline);
        mReader.analyseTo(source, timelineFrame + mReader.maxWindow() + 2);
        const float fraction = static_cast<float>(static_cast<uint32_t>(mTimeline)) * 0x1p-32f;
        for (int32_t b = 0; b < Bands; ++b) {
            const int32_t fade = mReader.fade(b);
            // A zero-crossing fade started now would still run when the boundary splice is due,
            // and a fading band skips that splice. Holding such fades back leaves the band free
            // for the boundary.
            const bool soon = guard && mNextBoundary < rate * (e + fade) + mTimeline;
            Sample v = carrierAt(source, b, mPositionA[b]);
            if (mFadeCounter[b] >= 1) {
                // g is the weight of the old head B and falls as the counter runs down: a fade of
                // 4 frames gives 1, 0.854, 0.5 and 0.146.
                const float g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(mFadeCounter[b]) /
                                                       static_cast<float>(mFadeLength[b]));
                const Sample w = carrierAt(source, b, mPositionB[b]);
                mPositionB[b] += step;
                --mFadeCounter[b];
                for (int32_t c = 0; c < C; ++c)
                    v.v[c] = v.v[c] * (1.0f - g) + w.v[c] * g;
            }
            if (amplify) {
                // The envelope table lags by one window, hence the offset. Multiplying by envelope
                // + 0.01 undoes the division made when the carrier was formed.
                const int64_t at = timelineFrame + mReader.window(b);
                for (int32_t c = 0; c < C; ++c) {
                    const float e0 = mReader.envelope(at, b, c);
                    const float e1 = mReader.envelope(at + 1, b, c);
                    v.v[c] *= e0 + (e1 - e0) * fraction + 0.01f;
                }
            }
            // Advanced before the splice decisions, so a position copied to B below is already
            // that of the next output frame, where the fade begins.
            mPositionA[b] += step;
            if (solo == -1 || solo == b) {
                left[i] += v.v[0];
                if constexpr (C == 2)
                    right[i] += v.v[1];
            }
            if (mFadeCounter[b] != 0)
                continue;
            if (nearBoundary) {
                // Every band reaches the boundary with the timeline.
                mPositionB[b] = mPositionA[b];
                mFadeLength[b] = mFadeCounter[b] = static_cast<int32_t>(e);
                // Starts the head far enough back to arrive after e frames: at step 1.5 and e =
                // 480 that is 720 frames before the boundary.
                mPositionA[b] = mNextBoundary - e * step;
                ++mBoundarySplices;
            } else if (!soon && std::llabs(mPositionA[b] - mTimeline) > mThreshold[b]) {
                // Splice at an upward zero crossing in the middle of the
                // coming fade; without one the band waits.
                const int64_t half = fade / 2;
                const int64_t halfUnits = framePosition(half);
                const int64_t j = wholeFrame(mPositionA[b]) + half - 1;
                mReader.analyseTo(source, std::min(j + 2 + mReader.window(b), timelineFrame + kMaxLead));
                const float k0 = mReader.summedCarrier(j, b);
                const float k1 = mReader.summedCarrier(j + 1, b);
                // Both comparisons are strict, so a silent carrier, or one outside the tables,
                // never triggers a jump.
                if (k0 < 0.0f && k1 > 0.0f) {
                    mPositionB[b] = mPositionA[b];
                    mFadeLength[b] = mFadeCounter[b] = fade;
                    // The points matched are those half a fade ahead, where both heads weigh the
                    // same; taking halfUnits off again gives the start. The search spans half the
                    // drift, so with 4000 frames of drift the head lands within about 2000 of the
                    // timeline. B must take the old position first, as this overwrites it.
                    mPositionA[b] = findSplice(source, b, mPositionA[b] + halfUnits, mTimeline + halfUnits,
                                               wholeFrame(std::llabs(mPositionA[b] - mTimeline)) / 2) -
                                    halfUnits;
                    ++mJumps[b];
                }
            }
        }
        mTimeline += rate;
        // Done after the band loop, since the bands all splice to the same mNextBoundary. The next
        // one is fetched right away, before the timeline has reached the old one.
        if (nearBoundary) {
            mPreviousBoundary = mNextBoundary;
            source.nextSliceBoundary(mNextBoundary, mTimeline, mPreviousBoundary, firstIndex + i);
        }
    }
}

// ------------------------------------------------------------ four-band reader

SubbandTimeStretchReader::SubbandTimeStretchReader()
    : mBank(platform::signal::RealFft::Planning::Estimate),
      mBandRings(static_cast<size_t>(2) * kBands * kRingFrames),
      mInput(kBlockFrames)
{
}

void SubbandTimeStretchReader::designBank(uint32_t kernelLength, int32_t lookAhead, const float* crossovers,
                                          float sourceRate)
{
    mBank.designBands(kBands, 2, kernelLength, lookAhead, crossovers, sourceRate);
}

void SubbandTimeStretchReader::analyseBlock(TimeStretchReader& source) noexcept VANTOR_NONBLOCKING
{
    const auto kernel = static_cast<int64_t>(mBank.kernelLength());
    if (kernel == 0) { // not designed: silent bands
        // The count must still move, or analyseTo() would never end.
        mAnalysed += kBlockFrames;
        return;
    }
    const int64_t start = mAnalysed + mBank.lookAhead() - kernel + 1;
    const auto writeIndex = static_cast<uint16_t>(mAnalysed & (kRingFrames - 1));
    for (int32_t c = 0; c < 2; ++c) {
        readFrames(source, start, kBlockFrames, c, mInput.data());
        float* outputs[kBands];
        for (int32_t k = 0; k < kBands; ++k)
            outputs[k] = mBandRings.data() + static_cast<size_t>(c * kBands + k) * kRingFrames;
        mBank.process(mInput.data(), outputs, writeIndex);
    }
    // Must be positive for analyseTo() to end, so the kernel may have at most kBlockFrames taps.
    // With 1025 taps a block yields 7168 frames.
    mAnalysed += kBlockFrames - kernel + 1;
}

void SubbandTimeStretchReader::readBand(TimeStretchReader& source, bool banded, int32_t band, int64_t firstFrame,
                                        int64_t count, int32_t channel, float* out) noexcept VANTOR_NONBLOCKING
{
    if (!banded) {
        readFrames(source, firstFrame, count, channel, out);
        return;
    }
    if (count <= 0)
        return;
    // Analysis comes before the oldest frame is taken, because it may overwrite old frames.
    // Afterwards the requested end is covered, so the loop checks just the lower limit: with 80000
    // frames analysed, frames before 14464 give 0.
    analyseTo(source, firstFrame + count);
    const float* ring = bandRing(channel * kBands + band);
    const int64_t oldest = oldestBandFrame();
    for (int64_t i = 0; i < count; ++i) {
        const int64_t f = firstFrame + i;
        out[i] = f < oldest ? 0.0f : ring[f & (kRingFrames - 1)];
    }
}

// The template members are defined in this source file, so other sources can link only against
// these instantiations.
template class SubbandEnvelopeFollowingTimeStretchReader<24, 1>;
template class SubbandEnvelopeFollowingTimeStretchReader<24, 2>;
template class MK2TimeStretchWorker<24, 1>;
template class MK2TimeStretchWorker<24, 2>;

} // namespace zrv::core
