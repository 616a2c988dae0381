/*
 * Turns a source into blocks of stereo output in several ways, from a plain copy to slices,
 * overlapping grains and phase-matched jumps. Each worker reads through a buffer of its own, and
 * its process first retries failed fills, then works block by block so that positions and fades
 * carry on across calls. Positions and steps are 32.32 source frames. The stretching workers move
 * a timeline by rate and their read heads by the pitch step, and differ in how they bring the
 * heads back to the timeline. A reset returns positions to 0, and in some workers position 0 is
 * also the sign to make first-call choices.
 */
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"

#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/StretchMath.h"
#include "engine/media/timestretch/StretchVoice.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace zrv::core {

namespace {

using stretch_detail::fixedOf;
using stretch_detail::forEachBlock;
using stretch_detail::stepOf;

// Complex products without the library's NaN recovery call.
std::complex<float> times(std::complex<float> a, std::complex<float> b) noexcept VANTOR_NONBLOCKING
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace

// ------------------------------------------------------------ end fade

RawEndFade::RawEndFade(int64_t endFrame, int64_t fadeFrames) noexcept
    : end(endFrame),
      fadeStart(fadeFrames < 1 ? endFrame : endFrame - fadeFrames),
      fadeInverse(fadeFrames < 1 ? 1.0f : 1.0f / static_cast<float>(fadeFrames))
{
}

// Moves the end while playing, where p is the current read frame. Once the fade has begun the call
// is ignored. A new end too close to p is put off so that the whole fade still fits: with a fade
// of 900 to 1000, p = 500 and e = 520, it becomes 500 to 600.
void RawEndFade::setEnd(int64_t e, int64_t p) noexcept VANTOR_NONBLOCKING
{
    if (p >= fadeStart)
        return;
    // The length must stay the same because fadeInverse was computed from it at construction.
    const int64_t length = end - fadeStart;
    fadeStart = std::max(p, e - length);
    end = fadeStart + length;
}

// Up to fadeStart the frame is unchanged; with a fade of 900 to 1000, frame 950 gets half gain.
// Without a fade both limits are equal, the middle branch is not reached, and the sound is cut
// after the end frame, which itself still plays in full.
void RawEndFade::apply(int64_t q, float& left, float& right) const noexcept VANTOR_NONBLOCKING
{
    if (q > end) {
        left = right = 0.0f;
    } else if (q > fadeStart) {
        const float g = 1.0f - static_cast<float>(q - fadeStart) * fadeInverse;
        left *= g;
        right *= g;
    }
}

// ------------------------------------------------------------ neutral raw

NeutralRawTimeStrechWorker::NeutralRawTimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate,
                                                       int32_t engineSampleRate, int64_t endFrame, int64_t fadeFrames)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate), mFade(endFrame, fadeFrames)
{
}

// Leaves the fade as it is, so an end moved by setEnd stays in force after a reset.
void NeutralRawTimeStrechWorker::reset() noexcept VANTOR_NONBLOCKING
{
    mReadFrame = 0;
    mBuffer.resetBuffer();
}

void NeutralRawTimeStrechWorker::setEnd(int64_t endFrame) noexcept VANTOR_NONBLOCKING
{
    mFade.setEnd(endFrame, mReadFrame);
}

// One source frame per output frame; rate and pitch are ignored.
void NeutralRawTimeStrechWorker::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                         int64_t, float, float, int64_t) noexcept VANTOR_NONBLOCKING
{
    mBuffer.retryFills();
    forEachBlock(out, frameCount, [&](float* left, float* right, int32_t n) noexcept VANTOR_NONBLOCKING {
        mBuffer.readFrames(source, mReadFrame, n, 0, left);
        mBuffer.readFrames(source, mReadFrame, n, 1, right);
        for (int32_t k = 0; k < n; ++k)
            mFade.apply(mReadFrame + k, left[k], right[k]);
        // Advanced after both channels and the fade have used it, so between blocks it is the next
        // frame to play, which setEnd counts on.
        mReadFrame += n;
    });
}

// ------------------------------------------------------------ interpolating, raw

InterpolatingTimeStrechWorker::InterpolatingTimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate,
                                                             int32_t engineSampleRate, bool repitch)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate), mFilter(makeVoiceFilter()), mRepitch(repitch)
{
}

// Position 0 also makes the next process call choose again whether to decimate.
void InterpolatingTimeStrechWorker::reset() noexcept VANTOR_NONBLOCKING
{
    mPosition = 0;
    mBuffer.resetBuffer();
    clearVoiceFilter(mFilter);
}

// A hook for workers with an end: the plain interpolating worker plays on without one, and
// RawTimeStrechWorker overrides it.
void InterpolatingTimeStrechWorker::applyEndFade(int64_t, float&, float&) noexcept VANTOR_NONBLOCKING {}

void InterpolatingTimeStrechWorker::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                            int64_t rate, float pitchRatio, float, int64_t) noexcept VANTOR_NONBLOCKING
{
    mBuffer.retryFills();
    // In repitch mode the read speed follows rate, so pitch changes with tempo. Otherwise it
    // follows the pitch ratio alone and rate has no effect.
    const int64_t step = mRepitch ? rate : stepOf(pitchRatio);
    // Chosen on the first call after a reset, kept afterwards.
    if (mPosition == 0)
        mDecimate = step >= kDecimatingStep;
    forEachBlock(out, frameCount, [&](float* left, float* right, int32_t n) noexcept VANTOR_NONBLOCKING {
        for (int32_t k = 0; k < n; ++k) {
            if (mDecimate) {
                const StereoFrame frame = readVoiceFrame(mBuffer, source, mPosition, step, true, mFilter);
                left[k] = frame.left;
                right[k] = frame.right;
                // Two parts, so that an odd step loses nothing: a step of 3 units advances by 1
                // and then 2. The end fade is taken at the middle of the step.
                const int64_t half = step >> 1;
                applyEndFade(mPosition + half, left[k], right[k]);
                mPosition += half;
                mPosition += step - half;
            } else {
                const StereoFrame frame = mBuffer.interpolateFrame(source, mPosition);
                left[k] = frame.left;
                right[k] = frame.right;
                applyEndFade(mPosition, left[k], right[k]);
                mPosition += step;
            }
        }
    });
}

RawTimeStrechWorker::RawTimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                                         int64_t endFrame, int64_t fadeFrames)
    : InterpolatingTimeStrechWorker(channelCount, sourceSampleRate, engineSampleRate, false),
      mFade(endFrame, fadeFrames)
{
}

// The fade counts whole frames, so the fraction of the position is dropped here and in
// applyEndFade alike.
void RawTimeStrechWorker::setEnd(int64_t endFrame) noexcept VANTOR_NONBLOCKING
{
    mFade.setEnd(endFrame, wholeFrame(mPosition));
}

void RawTimeStrechWorker::applyEndFade(int64_t position, float& left, float& right) noexcept VANTOR_NONBLOCKING
{
    mFade.apply(wholeFrame(position), left, right);
}

// ------------------------------------------------------------ slice

Slice2TimeStrechWorker::Slice2TimeStrechWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                                               int32_t tailMode)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate),
      mFilterA(makeVoiceFilter()),
      mFilterB(makeVoiceFilter()),
      mFilterC(makeVoiceFilter()),
      mTailMode(tailMode)
{
}

// Voice A is left at full weight with no tail and no crossfade. A timeline of 0 makes the next
// block fetch the first boundary, and a previous boundary of 0 lets the first slice count from the
// start of the source.
void Slice2TimeStrechWorker::reset() noexcept VANTOR_NONBLOCKING
{
    mFadeA = 1.0f;
    mCrossfade = 0.0f;
    mBuffer.resetBuffer();
    mPositionA = mPositionB = mPositionC = mTimeline = 0;
    clearVoiceFilter(mFilterA);
    clearVoiceFilter(mFilterB);
    clearVoiceFilter(mFilterC);
    // The rest of the playback state too: the next call starts afresh.
    mCrossfading = mTailActive = mTailVoiceB = mNoTail = false;
    mNextBoundary = kNoSliceBoundary;
    mPreviousBoundary = 0;
    mSlicesStarted = 0;
}

void Slice2TimeStrechWorker::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                     int64_t rate, float pitchRatio, float formantSemitones,
                                     int64_t) noexcept VANTOR_NONBLOCKING
{
    mBuffer.retryFills();
    forEachBlock(out, frameCount, [&](float* left, float* right, int32_t n) noexcept VANTOR_NONBLOCKING {
        processBlock(source, left, right, n, rate, pitchRatio, formantSemitones);
    });
}

// Mixes three voices. A plays the slice forward, B plays its tail backward, and C brings in the
// next slice. With x the slice crossfade, C weighs x, A (1 - x) x fadeA and B (1 - x) x (1 -
// fadeA), which add up to 1 unless the tail is switched off. Within a frame the order is tail
// start, tail turns, end of crossfade, reads, then the test for the next boundary.
void Slice2TimeStrechWorker::processBlock(TimeStretchReader& source, float* left, float* right, int32_t n, int64_t rate,
                                          float pitchRatio, float formantSemitones) noexcept VANTOR_NONBLOCKING
{
    // 10 ms (the early start and the slice crossfade) and 5 ms (the tail's
    // crossfades), in output frames.
    const int64_t e = mEngineSampleRate / 100;
    // At 48000 Hz, e is 480 frames and d is 240. Both are 0 at very low engine rates, which is why
    // the fade steps below fall back to 1.
    const int64_t d = mEngineSampleRate / 200;
    const int64_t eUnits = framePosition(e);
    const int64_t dUnits = framePosition(d);
    const int64_t step = stepOf(pitchRatio);
    const bool decimate = pitchRatio >= 1.2f;
    // Scales the loop lengths of the tail: +12 semitones halve them and -12 double them.
    const double formant = std::exp2(-static_cast<double>(formantSemitones) / 12.0);
    const float crossfadeStep = e > 0 ? 1.0f / static_cast<float>(e) : 1.0f;
    const float fadeStep = d > 0 ? 1.0f / static_cast<float>(d) : 1.0f;
    // Passing 20 ms as the last boundary makes the first one lie beyond the opening crossfade
    // time.
    if (mTimeline == 0) {
        source.nextSliceBoundary(mNextBoundary, 0, 2 * eUnits, 0);
        mDecimateA = decimate;
    }
    for (int32_t j = 0; j < n; ++j) {
        // The tail starts when voice A nears the next boundary.
        if (!mTailActive && mNextBoundary != kNoSliceBoundary && e * step + mPositionA >= mNextBoundary) {
            // Setting the B flag here starts the fade from A to B in this same frame, so A fades
            // out before it can run into the next slice's onset.
            mTailActive = mTailVoiceB = true;
            mTailTrigger = mNextBoundary - eUnits;
            int64_t loop = 0;
            if (mTailMode == kTailGrain)
                loop = fixedOf(static_cast<double>(mSourceSampleRate * 30 / 1000) * formant);
            else if (mTailMode == kTailPingPong)
                loop =
                    fixedOf(static_cast<double>((mNextBoundary - mPreviousBoundary - eUnits) >> 1) * 0x1p-32 * formant);
            if (mTailMode == kTailGrain || mTailMode == kTailPingPong) {
                mNoTail = false;
                mTailStart = mNextBoundary - eUnits - dUnits - loop;
                // The loop length is negative when the slice is shorter than e. With 400 frames
                // and e = 480 it is -40, which would leave 200 frames between start and trigger;
                // the start is moved back to keep 240, one tail crossfade.
                if (mTailTrigger - mTailStart < dUnits)
                    mTailStart = mTailTrigger - dUnits;
            } else {
                // Any other mode has no tail: A fades out over 5 ms and the rest is silent until C
                // comes in.
                mNoTail = true;
            }
            // B starts 10 ms of frames before the boundary. At pitch 1 that is where A is now, so
            // the direction turns without a jump in the waveform.
            mPositionB = mTailTrigger;
            clearVoiceFilter(mFilterB);
        }
        // The tail turns between the forward voice A and the backward voice B.
        if (mTailActive) {
            // Each turn begins one tail crossfade before the playing voice reaches its end of the
            // loop, so both overlap while the weight moves from one to the other. The voice that
            // takes over starts at that end with a cleared filter.
            if (!mTailVoiceB && !mNoTail && d * step + mPositionA >= mTailTrigger) {
                mPositionB = mTailTrigger;
                mTailVoiceB = true;
                clearVoiceFilter(mFilterB);
            }
            if (mTailVoiceB && !mNoTail && mPositionB - d * step <= mTailStart) {
                mPositionA = mTailStart;
                mTailVoiceB = false;
                clearVoiceFilter(mFilterA);
            }
        }
        // The crossfade to the next slice's voice C, which then becomes A.
        StereoFrame c;
        if (mCrossfading) {
            mCrossfade += crossfadeStep;
            // C takes A's place with its position, read mode and filter state, so the sound goes
            // on unbroken. Tail flags belong to the old slice and must be cleared, or A would
            // start fading out at once.
            if (mCrossfade >= 1.0f) {
                mPositionA = mPositionC;
                mDecimateA = mDecimateC;
                mFadeA = 1.0f;
                mCrossfade = 0.0f;
                mCrossfading = false;
                copyVoiceFilterState(mFilterA, mFilterC);
                mTailActive = mTailVoiceB = false;
                mNoTail = false;
            }
        }
        // Tested again because the crossfade may have ended just above. In that frame A reads the
        // position C had reached, and reading C too would double it.
        if (mCrossfading) {
            c = readVoiceFrame(mBuffer, source, mPositionC, step, mDecimateC, mFilterC);
            c.left *= mCrossfade;
            c.right *= mCrossfade;
            mPositionC += step;
        }
        const float keep = 1.0f - mCrossfade;
        // The weight of A moves in steps of 1 / d, so a turn that comes before the last one is
        // complete continues from the current weight.
        if (mTailVoiceB || mNoTail)
            mFadeA = std::max(0.0f, mFadeA - fadeStep);
        else
            mFadeA = std::min(1.0f, mFadeA + fadeStep);
        StereoFrame a;
        // A voice with zero weight is neither read nor moved. Its position stays where it was
        // until a turn or a new slice sets it.
        if (mFadeA > 0.0f) {
            a = readVoiceFrame(mBuffer, source, mPositionA, step, mDecimateA, mFilterA);
            a.left *= keep * mFadeA;
            a.right *= keep * mFadeA;
            mPositionA += step;
        }
        StereoFrame b;
        if (mFadeA < 1.0f && !mNoTail) {
            // The negative step plays backward. B shares A's decimation choice since both belong
            // to the same slice.
            b = readVoiceFrame(mBuffer, source, mPositionB, -step, mDecimateA, mFilterB);
            b.left *= keep * (1.0f - mFadeA);
            b.right *= keep * (1.0f - mFadeA);
            mPositionB -= step;
        }
        left[j] = c.left + a.left + b.left;
        right[j] = c.right + a.right + b.right;

        mTimeline += rate;
        // The crossfade starts e output frames before the timeline meets the boundary.
        if (mNextBoundary != kNoSliceBoundary && e * rate + mTimeline >= mNextBoundary) {
            mCrossfading = true;
            mCrossfade = 0.0f;
            // C needs e output frames to cover e x step, so it arrives at the boundary together
            // with the timeline. With e = 480, rate 0.5 and pitch 1, the timeline is 240 frames
            // short of the boundary and C starts 480 frames short.
            mPositionC = mNextBoundary - e * step;
            mDecimateC = decimate;
            clearVoiceFilter(mFilterC);
            mPreviousBoundary = mNextBoundary;
            // The index j tells the source how far into the block the query is made. The boundary
            // just used is passed along so that the search goes on from it.
            source.nextSliceBoundary(mNextBoundary, mTimeline, mPreviousBoundary, j);
            ++mSlicesStarted;
        }
    }
}

// ------------------------------------------------------------ OLA

OLATimeStretchWorker::OLATimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                                           int32_t grainOption)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate),
      mFilterA(makeVoiceFilter()),
      mFilterB(makeVoiceFilter()),
      mGrainOption(grainOption)
{
}

void OLATimeStretchWorker::reset() noexcept VANTOR_NONBLOCKING
{
    mBuffer.resetBuffer();
    mPositionA = mPositionB = mTimeline = 0;
}

void OLATimeStretchWorker::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                   int64_t rate, float pitchRatio, float formantSemitones,
                                   int64_t) noexcept VANTOR_NONBLOCKING
{
    mBuffer.retryFills();
    forEachBlock(out, frameCount, [&](float* left, float* right, int32_t n) noexcept VANTOR_NONBLOCKING {
        processBlock(source, left, right, n, rate, pitchRatio, formantSemitones);
    });
}

// Two heads read at the pitch step and are crossfaded in straight lines, one rising while the
// other falls. At each grain change the head that has just reached zero weight is moved, so its
// jump is not heard.
void OLATimeStretchWorker::processBlock(TimeStretchReader& source, float* left, float* right, int32_t n, int64_t rate,
                                        float pitchRatio, float formantSemitones) noexcept VANTOR_NONBLOCKING
{
    // Besides limiting the cost of changes, the lower bound keeps mGrainLength - 1 above 0 for the
    // division below.
    constexpr int32_t kShortestGrain = 8;
    constexpr int32_t kLongestGrain = 8000;
    const int64_t step = stepOf(pitchRatio);
    const bool decimate = pitchRatio >= 1.2f;
    if (mTimeline == 0)
        mDecimateA = mDecimateB = decimate;
    for (int32_t j = 0; j < n; ++j) {
        if (mGrainCounter >= mGrainLength) {
            // One period of the reference pitch, scaled by the formant factor.
            const int64_t formant = fixedOf(std::exp2(-static_cast<double>(formantSemitones) / 12.0));
            const double reference = mGrainOption == 0   ? 261.63
                                     : mGrainOption == 1 ? 65.41
                                     : mGrainOption == 2 ? 16.35
                                                         : 220.0;
            const auto period = static_cast<int64_t>(0x1p32 / reference);
            const double periodSeconds =
                std::floor(static_cast<double>(period) * static_cast<double>(formant) * 0x1p-32);
            // The speed at which a head drifts from the timeline. A grain lasts until that drift
            // equals one reference period: at 44100 Hz with 261.63 Hz, pitch 1 and rate 0.5, it is
            // 168.6 / 0.5, or 337 frames.
            const double difference = std::fabs(static_cast<double>(step) - static_cast<double>(rate));
            double length = difference == 0.0 ? kShortestGrain
                                              : static_cast<double>(mSourceSampleRate) * periodSeconds / difference;
            // Written as a negation so that a NaN also ends up as the shortest grain.
            if (!(length >= kShortestGrain))
                length = kShortestGrain;
            // The upper limit is applied while still a double, because a tiny difference gives a
            // length beyond the range of int32_t.
            mGrainLength = static_cast<int32_t>(std::min<double>(length, kLongestGrain));
            mGrainCounter = 0;
            // Dividing by length - 1 makes the fade reach exactly 0 on the first frame and about 1
            // on the last.
            mGrainInverse = 1.0f / static_cast<float>(mGrainLength - 1);
            // The new head reaches the timeline's position when the grain ends.
            const int64_t start = mTimeline + (rate - step) * mGrainLength;
            // With 1, A was the rising head and B has faded out, so B is the one to move. The
            // toggle below then makes the moved head the rising one.
            if (mLastGrainInA == 1) {
                mPositionB = start;
                mDecimateB = decimate;
                if (mDecimateB)
                    clearVoiceFilter(mFilterB);
            } else {
                mPositionA = start;
                mDecimateA = decimate;
                if (mDecimateA)
                    clearVoiceFilter(mFilterA);
            }
            mLastGrainInA ^= 1;
        }
        const float x = static_cast<float>(mGrainCounter) * mGrainInverse;
        // The two weights are wB and 1 - wB and add up to 1. At a grain change the direction flips
        // as x falls back to 0, so the weights stay continuous.
        const float wB = mLastGrainInA == 1 ? 1.0f - x : x;
        const StereoFrame a = readVoiceFrame(mBuffer, source, mPositionA, step, mDecimateA, mFilterA);
        const StereoFrame b = readVoiceFrame(mBuffer, source, mPositionB, step, mDecimateB, mFilterB);
        left[j] = a.left * (1.0f - wB) + b.left * wB;
        right[j] = a.right * (1.0f - wB) + b.right * wB;
        mTimeline += rate;
        mPositionA += step;
        mPositionB += step;
        ++mGrainCounter;
    }
}

// ------------------------------------------------------------ complex reader

namespace {

// The window of the Hilbert transformer at |m| = 1 ... 257: raised-cosine
// segments through these points.
struct WindowPoint {
    int32_t m;
    double w;
};
constexpr WindowPoint kHilbertWindow[] = {{1, 1.0},       {51, 0.99183},  {101, 0.96779}, {151, 0.92742},
                                          {201, 0.86991}, {251, 0.79405}, {257, 0.78364}};

// Symmetric in m and eased by a half cosine between neighbouring points. For m = 26, halfway from
// 1 to 51, the result is the mean of 1.0 and 0.99183, or 0.995915. Beyond the last point the final
// value holds.
double hilbertWindow(int32_t m) noexcept
{
    m = std::abs(m);
    if (m <= 1)
        return 1.0;
    for (size_t i = 1; i < std::size(kHilbertWindow); ++i) {
        const WindowPoint& p = kHilbertWindow[i - 1];
        const WindowPoint& q = kHilbertWindow[i];
        if (m <= q.m) {
            const double x = static_cast<double>(m - p.m) / static_cast<double>(q.m - p.m);
            return p.w + (q.w - p.w) * (0.5 - 0.5 * std::cos(std::numbers::pi * x));
        }
    }
    return kHilbertWindow[std::size(kHilbertWindow) - 1].w;
}

} // namespace

// Builds a windowed Hilbert transformer: 2 / (pi x m) at odd distances m from the centre and 0 at
// even ones. The taps are antisymmetric, about 0.637 at m = 1 and -0.637 at m = -1.
ComplexTimeStretchReader::ComplexTimeStretchReader() noexcept
{
    for (int32_t k = 0; k < kHilbertTaps; ++k) {
        const int32_t m = k - kHilbertCentre;
        mHilbert.coefficients[k] =
            (m & 1) != 0 ? static_cast<float>(hilbertWindow(m) * 2.0 / (std::numbers::pi * m)) : 0.0f;
        // Delay k multiplies the frame written k frames ago.
        mHilbert.reversed[kHilbertTaps - 1 - k] = mHilbert.coefficients[k];
    }
}

// The sample ring, the filter history and the quadrature ring are cleared together. Old history
// would otherwise leak into the first quadrature values after the reset.
void ComplexTimeStretchReader::resetQuadrature() noexcept VANTOR_NONBLOCKING
{
    resetBuffer();
    mHilbert.writeIndex = 0;
    std::fill(std::begin(mHilbert.history), std::end(mHilbert.history), 0.0f);
    std::fill(std::begin(mQuadrature), std::end(mQuadrature), 0.0f);
}

// Extends the quadrature ring in step with the sample ring. The filter history runs from chunk to
// chunk, so frames must arrive in order and without gaps. Only channel 0 is used.
void ComplexTimeStretchReader::onChunkFilled(int64_t firstFrame, int32_t frameCount) noexcept VANTOR_NONBLOCKING
{
    Hilbert& h = mHilbert;
    const float* ring = mRing[0];
    for (int64_t t = firstFrame; t < firstFrame + frameCount; ++t) {
        const float x = ring[t & (kRingFrames - 1)];
        // Each sample is stored twice, one filter length apart, so that the newest run of frames
        // can be read in one piece without wrapping. With writeIndex 0 that run starts at 1 and
        // ends at the second copy.
        h.history[h.writeIndex] = x;
        h.history[h.writeIndex + kHilbertTaps] = x;
        // The 513 frames up to this one, oldest first, from writeIndex + 1.
        mQuadrature[t & (kRingFrames - 1)] = engine::dotTaps(h.reversed, h.history + h.writeIndex + 1, kPaddedTaps);
        h.writeIndex = h.writeIndex + 1 == kHilbertTaps ? 0 : h.writeIndex + 1;
    }
}

float ComplexTimeStretchReader::interpolateQuadrature(TimeStretchReader& source,
                                                      int64_t position) noexcept VANTOR_NONBLOCKING
{
    // The filter delays its output by kHilbertCentre frames, so the value for a frame is found
    // further on in the ring. The taps cover frame + 250 to frame + 265, hence the fill below 266.
    // If that fill fails, the quadrature is 0.
    const int64_t frame = wholeFrame(position);
    if (!fillTo(source, frame + 266))
        return 0.0f;
    return interpolateRing(mQuadrature, frame + 250, static_cast<uint32_t>(position));
}

// ------------------------------------------------------------ complex worker

ComplexTimeStretchWorker::ComplexTimeStretchWorker(int32_t channelCount, int32_t sourceSampleRate,
                                                   int32_t engineSampleRate, int32_t grainOption)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate), mGrainOption(grainOption)
{
    // The drift allowed before a jump is 10, 13.3 or 20 ms of source: 480, 640 or 960 frames at
    // 48000 Hz. Any other option gives 0, so a jump follows as soon as no fade is running.
    const int32_t divisor = grainOption == 0 ? 100 : grainOption == 1 ? 75 : grainOption == 2 ? 50 : 0;
    mJumpThreshold = divisor == 0 ? 0 : framePosition(sourceSampleRate / divisor);
}

void ComplexTimeStretchWorker::reset() noexcept VANTOR_NONBLOCKING
{
    mTimeline = 0;
    mPositionA = 0;
    mBuffer.resetQuadrature();
    // The rest of the playback state too: the next call starts afresh.
    mPositionB = 0;
    mFadeCounter = 0;
    // A factor of 1 leaves the phase unchanged. Later jumps multiply onto it.
    mRotationA = mRotationB = {1.0f, 0.0f};
    mJumps = 0;
}

std::complex<float> ComplexTimeStretchWorker::analytic(TimeStretchReader& source,
                                                       int64_t position) noexcept VANTOR_NONBLOCKING
{
    // The quadrature read fills furthest; the frame read then finds its frames.
    const float imaginary = mBuffer.interpolateQuadrature(source, position);
    return {mBuffer.interpolate(source, position, 0), imaginary};
}

// The signal is computed once, from channel 0, and copied to the right output.
void ComplexTimeStretchWorker::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                       int64_t rate, float pitchRatio, float, int64_t) noexcept VANTOR_NONBLOCKING
{
    mBuffer.retryFills();
    forEachBlock(out, frameCount, [&](float* left, float* right, int32_t n) noexcept VANTOR_NONBLOCKING {
        processBlock(source, left, n, rate, pitchRatio);
        std::copy(left, left + n, right);
    });
}

// Head A plays at the pitch step and drifts from the timeline. When the drift reaches the
// threshold, A jumps and the old head goes on as B until it has faded out. The real part of the
// rotated analytic signal is the output, so a head's phase can be shifted without moving it.
void ComplexTimeStretchWorker::processBlock(TimeStretchReader& source, float* out, int32_t n, int64_t rate,
                                            float pitchRatio) noexcept VANTOR_NONBLOCKING
{
    const int64_t step = stepOf(pitchRatio);
    // With 0 or a negative setting the jump has no crossfade, and the counter stays at 0 so that
    // mFadeFrames is not used as a divisor.
    const int32_t fadeFrames = std::max(0, stretch_settings::uhdFadeTime.load(std::memory_order_relaxed));
    for (int32_t j = 0; j < n; ++j) {
        float v = times(analytic(source, mPositionA), mRotationA).real();
        if (mFadeCounter > 0) {
            // The gain of the old head, counted down: of 100 fade frames, counter 100 gives 1, 50
            // gives 0.5, and 1 is close to 0.
            const float g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(mFadeCounter) /
                                                   static_cast<float>(mFadeFrames));
            const float vB = times(analytic(source, mPositionB), mRotationB).real();
            mPositionB += step;
            --mFadeCounter;
            v = vB * g + v * (1.0f - g);
        }
        mPositionA += step;
        mTimeline += rate;
        out[j] = v;
        // No jump during a fade, since it would overwrite the B head that is still sounding.
        if (mFadeCounter == 0 && std::abs(mPositionA - mTimeline) >= mJumpThreshold) {
            // Jump to the mirror position across the timeline, fading out
            // the old head.
            mRotationB = mRotationA;
            // B takes over A's position and rotation together, so the old head continues without a
            // break. This must come before A is moved.
            mPositionB = mPositionA;
            mFadeCounter = fadeFrames;
            mFadeFrames = fadeFrames;
            // With the timeline at 10000 and A at 10480, A goes to 9520. It lands as far behind as
            // it was ahead and can drift twice the threshold before the next jump. The fraction is
            // dropped and the position kept at or above 0.
            mPositionA = framePosition(wholeFrame(std::max<int64_t>(mTimeline - (mPositionA - mTimeline), 0)));
            ++mJumps;
            if (stretch_settings::uhdEnableAmplifier.load(std::memory_order_relaxed))
                alignPhase(source, fadeFrames);
        }
    }
}

// Turns the new head so that its phase matches the old one during the crossfade, which limits
// cancellation. Both positions and mRotationB must be set before the call; as mRotationA still
// equals mRotationB, the measured difference can be multiplied straight onto it.
void ComplexTimeStretchWorker::alignPhase(TimeStretchReader& source, int32_t fadeFrames) noexcept VANTOR_NONBLOCKING
{
    constexpr int32_t kAlignFrames = 101;
    // Both heads are compared over 101 frames from half a fade length onward, near the point where
    // they are mixed in equal parts.
    const int64_t centreB = framePosition(wholeFrame(mPositionB) + fadeFrames / 2);
    const int64_t centreA = framePosition(wholeFrame(mPositionA) + fadeFrames / 2);
    std::complex<float> sum{0.0f, 0.0f};
    for (int32_t k = 0; k < kAlignFrames; ++k) {
        const std::complex<float> zA = analytic(source, std::max<int64_t>(centreA + framePosition(k), 0));
        const std::complex<float> zB = analytic(source, std::max<int64_t>(centreB + framePosition(k), 0));
        // The angle of the sum is the phase by which B leads A, with louder frames counting more.
        // If zA is 1 and zB is i throughout, the sum is 101i and A is turned by 90 degrees.
        sum += times(std::conj(zA), zB);
    }
    const float magnitude = std::sqrt(std::norm(sum));
    // Near silence the angle means nothing and the division could be by 0, so A keeps the rotation
    // it had.
    if (magnitude > 0.001f)
        mRotationA = times(sum / magnitude, mRotationA);
}

} // namespace zrv::core
