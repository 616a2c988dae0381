// Grain scheduling: countdown counts the output frames until the next grain
// starts; a boundary ahead (look-ahead of 4 crossfades plus the block)
// shortens the playing grain and the countdown so that the next grain
// starts one crossfade before the boundary, and marks it triggered. The
// twelve render variants (bands x channels x read mode) are instantiations
// of one template: they share the gain and fade steps and differ only in
// the read.
#include "engine/media/timestretch/Tarsola.h"

#include "engine/dsp/FadeInTable.h"
#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/StretchMath.h"
#include "engine/media/timestretch/StretchVoice.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zrv::core {

namespace {

using stretch_detail::clampedFrames;

// The voice's half-band decimator: three first-order allpass sections per
// branch.
constexpr float kBranchA[3] = {0.060297392f, 0.41259071f, 0.77271563f};
// Branch A fills lanes 0 and 1 of each section and branch B lanes 2 and 3 (see makeHalfBand), so
// left and right go through the same pair of branches.
constexpr float kBranchB[3] = {0.21597144f, 0.60435861f, 0.92388612f};
// Pitch ratios from which a voice reads anti-aliased (strictly above).
constexpr float kAntiAliasRatio = 1.2f;
// A ratio of larger magnitude, or a NaN, fails the test in startGrain and gives the voice a rate
// of 0: the grain then holds one source position instead of stepping by an overflowed amount.
constexpr float kLargestPitchRatio = 1024.0f;
// The longest grain, in output frames.
constexpr int32_t kLongestGrain = 1 << 28;

// Three sections replace what setOrder has set up, so the order field and the sections must be
// written after that call.
void makeHalfBand(engine::PolyphaseHalfbandFilter& filter)
{
    filter.setOrder(4, false);
    filter.order = 3;
    for (int32_t i = 0; i < 3; ++i) {
        filter.sections[i] = {};
        // The lane order matches the filter call in renderVoice: left and right of the current
        // read, then left and right of the half-step read stored in inputState.
        filter.sections[i].coefficients = {{kBranchA[i], kBranchA[i], kBranchB[i], kBranchB[i]}};
    }
    filter.inputState = {};
}

// Leaves endFrame at 0 rather than kNoEndFrame. That does no harm while active is false, because
// render skips the voice and startGrain writes the field before the voice plays.
void resetVoice(TARSOLA::Voice& v) noexcept VANTOR_NONBLOCKING
{
    v.fadePosition = v.remaining = v.bands = v.channels = 0;
    v.audible = v.active = v.antiAlias = false;
    std::fill(std::begin(v.bandOffsets), std::end(v.bandOffsets), 0);
    v.position = v.rate = v.startFrame = v.endFrame = 0;
    clearVoiceFilter(v.halfBand);
}

int32_t searchWindowOf(double rate, double seconds) noexcept { return clampedFrames(rate * seconds, 0, INT32_MAX); }

} // namespace

TARSOLA::TARSOLA(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate, bool subbands,
                 int32_t preserveTransients, bool warpOptionFlag, int32_t grainOption)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate),
      mEngineRate(engineSampleRate),
      mSourceRate(sourceSampleRate),
      mSubbands(subbands),
      mPreserveTransients(preserveTransients),
      mWarpOptionFlag(warpOptionFlag),
      mReferenceBuffer(kDecimatedCapacity),
      mSearchBuffer(kDecimatedCapacity),
      mGrainOption(grainOption)
{
    // The rate feeds the band design, the search windows and the decimation shift below, so it is
    // checked before any of them.
    if (sourceSampleRate <= 0)
        throw std::invalid_argument("TARSOLA: the source rate must be positive");
    for (Voice& v : mVoices)
        makeHalfBand(v.halfBand);
    engine::buildFadeInTable(); // at once when the engine has made it
    mSubbandReader.designBank(kBandKernelLength, kBandLookAhead, kBandCrossovers, static_cast<float>(mSourceRate));
    mSearchWindow = searchWindowOf(mSourceRate, 0.03);
    // At 48000 Hz the two low bands search back 1440 frames, the third 480 and the top one 240.
    // Low bands have long periods and need the longer reach to find a matching phase.
    mBandSearchWindows[0] = mBandSearchWindows[1] = searchWindowOf(mSourceRate, 0.03);
    mBandSearchWindows[2] = searchWindowOf(mSourceRate, 0.01);
    mBandSearchWindows[3] = searchWindowOf(mSourceRate, 0.005);
    // Groups of 4, 8 or 16 frames keep the search's cost similar across rates. The 512 compared
    // frames become 128 values at 44100 Hz, 64 at 96000 Hz and 32 at 192000 Hz.
    mDecimationShift = mSourceRate > 160000 ? 4 : mSourceRate > 80000 ? 3 : 2;
    // Not promised before a reset; set so that a process without one is sound.
    computeCrossfade();
}

// The result must be a multiple of 4 because renderVoice picks the fade table row as crossfade / 4
// - 1. For 10 ms at 44100 Hz, 441 frames become 440, which is row 109. Called from the constructor
// and reset but not while playing, so the length can't change under a sounding grain.
void TARSOLA::computeCrossfade() noexcept VANTOR_NONBLOCKING
{
    const double ms = stretch_settings::fadeMs.load(std::memory_order_relaxed);
    const int32_t frames = clampedFrames(ms * 0.001 * mEngineRate, 0, INT32_MAX);
    mCrossfade = std::clamp(frames & ~3, kMinCrossfade, kMaxCrossfade);
}

void TARSOLA::reset() noexcept VANTOR_NONBLOCKING
{
    for (Voice& v : mVoices)
        resetVoice(v);
    // Position 0 also tells scheduleBoundary to ask the source for its first boundary.
    mSourcePosition = 0;
    mOutputFrames = 0;
    mSubbandReader.resetAnalysis();
    // The first grain has no predecessor to crossfade with, so it starts at full gain.
    mNoFadeIn = true;
    computeCrossfade();
    // 0 is a pending value, unlike -1: the next process call copies it to the countdown and so
    // starts a grain at once, marked as triggered and therefore not searched for alignment.
    mPendingCountdown = 0;
    // The rest of the playback state too: the next call starts afresh.
    mCountdown = 0;
    mTriggered = true;
    mStartCompensation = 0;
    mCurrentVoice = 0;
    mLastTransient = 0;
    mNextBoundary = mLastBoundary = kNoSliceBoundary;
}

// Boundaries are scheduled first because that may change the countdown the loop runs on. The loop
// then alternates between starting a grain when the countdown is spent and rendering up to the
// next start. Here rate is the 32.32 source step per output frame and moves the stretch position;
// pitchRatio is read when a grain starts, so a change takes effect with the next grain.
void TARSOLA::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                      float pitchRatio, float, int64_t) noexcept VANTOR_NONBLOCKING
{
    mSubbandReader.retryFills();
    scheduleBoundary(source, frameCount, rate);
    if (mPendingCountdown >= 0) {
        mCountdown = mPendingCountdown;
        mTriggered = true;
        mPendingCountdown = -1;
    }
    for (int32_t done = 0; done < frameCount;) {
        if (mCountdown <= 0)
            startGrain(source, pitchRatio);
        // A block ends where the next grain starts, so grains begin on their exact output frame,
        // and holds at most kStretchBlockFrames, the size of render's stack arrays.
        const int32_t stop = std::min(frameCount, done + mCountdown);
        const int32_t k = std::min(stop - done, kStretchBlockFrames);
        render(source, k, rate, out);
        done += k;
    }
}

// Looks at one boundary per call. Once it is within reach it is either tied to the next grain or
// passed over, and the following one is fetched in both cases.
void TARSOLA::scheduleBoundary(TimeStretchReader& source, int32_t frameCount, int64_t rate) noexcept VANTOR_NONBLOCKING
{
    // Three crossfades stand in for the last boundary, so the search for the first one starts
    // beyond the opening of the source.
    if (mSourcePosition == 0)
        source.nextSliceBoundary(mNextBoundary, 0, framePosition(3 * static_cast<int64_t>(mCrossfade)), 0);
    // The look-ahead is counted in output frames and scaled by rate. With a crossfade of 440 and a
    // call of 512 frames it covers 2272 output frames, or 1136 source frames at half speed.
    if (mNextBoundary == kNoSliceBoundary ||
        mSourcePosition + rate * (4 * static_cast<int64_t>(mCrossfade) + frameCount) < mNextBoundary)
        return;
    // A next grain that is already tied to a boundary is left alone, and rate must be positive for
    // the division below.
    if (mPreserveTransients != 0 && !mTriggered && rate > 0) {
        // Output frames until the next grain must start. A boundary 1000 source frames ahead at
        // rate 0.5 is 2000 output frames away, and with a crossfade of 440 that leaves 1560. A
        // negative result means the boundary is closer than one crossfade, too late for a grain to
        // fade in before it.
        const double ahead = static_cast<double>(mNextBoundary - mSourcePosition) / static_cast<double>(rate) -
                             static_cast<double>(mCrossfade);
        if (ahead >= 0.0) {
            const int32_t frames = clampedFrames(std::floor(ahead), 0, kLongestGrain);
            Voice& current = mVoices[mCurrentVoice];
            bool scheduled = true;
            if (mCountdown > 0) {
                // The grain's length is replaced whether that makes it shorter or longer. The
                // exception is a grain that would end before its fade-in is complete: the voice
                // before it needs the same frames to fade out, and startGrain would take that
                // voice over while it still sounds.
                if (current.remaining > 0) {
                    // A grain still fading in keeps its fade.
                    if (current.fadePosition < mCrossfade && current.fadePosition + frames < mCrossfade)
                        scheduled = false;
                    else
                        current.remaining = mCountdown = frames;
                } else {
                    mCountdown = frames;
                }
            } else if (mCountdown == 0) {
                // The countdown ran out exactly at the end of the last call and the next grain has
                // not started. Voices that have not begun to fade out are prolonged to cover the
                // gap; a voice with negative remaining goes on fading.
                for (Voice& v : mVoices)
                    if (v.active && v.remaining >= 0)
                        v.remaining = frames;
                mCountdown = frames;
            }
            if (scheduled) {
                mTriggered = true;
                // The next grain starts one crossfade early in output frames, where the stretch
                // position is only crossfade x rate source frames short of the boundary. This
                // shift makes the distance one full crossfade. At rate 0.5 with 440 frames it is
                // 220 - 440 = -220, so the grain starts 440 frames before the boundary and, at
                // pitch 1, reaches it as the fade-in ends.
                mStartCompensation =
                    clampedFrames(static_cast<double>(mCrossfade) * static_cast<double>(rate) * 0x1p-32 - mCrossfade,
                                  INT32_MIN, INT32_MAX);
                // Hard mode silences the old grain where the new one starts reading, so the
                // transient is not heard from both. renderVoice brings the gain down over the
                // crossfade frames before endFrame.
                if (mPreserveTransients == 2)
                    current.endFrame = wholeFrame(mNextBoundary) - mCrossfade;
            }
        }
    }
    mLastBoundary = mNextBoundary;
    source.nextSliceBoundary(mNextBoundary, mSourcePosition, mLastBoundary, 0);
}

// Takes over the voice that is not playing the current grain. That voice has finished its fade-out
// by now, since a grain lasts at least one crossfade. The current voice becomes the other one and
// fades out as its remaining runs below 0. Position, triggered flag and start compensation must
// all be used before they are cleared here.
void TARSOLA::startGrain(TimeStretchReader& source, float pitchRatio) noexcept VANTOR_NONBLOCKING
{
    mCurrentVoice ^= 1;
    Voice& v = mVoices[mCurrentVoice];
    const Voice& other = mVoices[mCurrentVoice ^ 1];
    double ms = mGrainOption == 0 ? 20.0 : mGrainOption == 2 ? 45.0 : 30.0;
    if (mTriggered)
        ms += stretch_settings::onsetExtendMs.load(std::memory_order_relaxed);
    // The floor leaves room for a full fade-in plus 8 frames. At 44100 Hz the 30 ms grain is 1323
    // frames; with the longest crossfade of 2044 it would become 2052.
    const int32_t length = std::max(mCrossfade + 8, clampedFrames(ms * mEngineRate * 0.001, 0, kLongestGrain));

    // Starting on a whole frame lets a grain at unity pitch be read directly, without
    // interpolation.
    const int64_t start = wholeFrame(mSourcePosition + framePosition(mStartCompensation));
    mStartCompensation = 0;
    v.position = framePosition(start);
    v.startFrame = start;
    v.endFrame = kNoEndFrame;
    v.rate = std::fabs(pitchRatio) <= kLargestPitchRatio ? stretch_detail::stepOf(pitchRatio) : 0;
    v.remaining = length;
    v.fadePosition = mNoFadeIn ? mCrossfade : 0;
    v.active = true;
    // A silent grain still runs its countdown, so the timing of the following grains does not
    // change.
    v.audible = mTriggered || !mWarpOptionFlag;
    v.antiAlias = pitchRatio > kAntiAliasRatio;
    v.bands = mSubbands ? 4 : 1;
    v.channels = mChannelCount;
    // The filter goes on from the state of the grain that is fading out, not from whatever this
    // voice held when it last played.
    copyVoiceFilterState(v.halfBand, other.halfBand);
    // alignBand does not search back beyond this frame, which keeps later grains from repeating
    // the transient.
    if (mTriggered)
        mLastTransient = start;
    // A triggered grain keeps offset 0 so that the onset stays in place. The exception is the
    // lowest band in four-band mode with soft or no transients, which is still aligned to the
    // voice that fades out.
    for (int32_t i = 0; i < v.bands; ++i) {
        v.bandOffsets[i] = 0;
        const bool alignAnyway = mSubbands && i == 0 && other.active && mPreserveTransients != 2;
        if (!mTriggered || alignAnyway)
            alignBand(source, v, other, i, start);
    }
    // Equal to the voice's remaining, so the next grain starts fading in on the frame this one
    // starts fading out.
    mCountdown = length;
    mPendingCountdown = -1;
    mNoFadeIn = false;
    mTriggered = false;
}

// Averages groups of frames, over both channels when stereo, into one mono value per group for the
// search. With shift 2 in stereo, 8 samples are summed and scaled by 0.125. Frames beyond the last
// whole group are dropped.
void TARSOLA::decimate(TimeStretchReader& source, int32_t band, int64_t first, int32_t count, float* scratchA,
                       float* scratchB, float* out) noexcept VANTOR_NONBLOCKING
{
    const int32_t shift = mDecimationShift;
    const int32_t group = 1 << shift;
    const int32_t values = count >> shift;
    std::memset(out, 0, kDecimatedCapacity * sizeof(float));
    mSubbandReader.readBand(source, mSubbands, band, first, count, 0, scratchA);
    if (mChannelCount == 2) {
        mSubbandReader.readBand(source, mSubbands, band, first, count, 1, scratchB);
        const float scale = 0.5f / static_cast<float>(group);
        for (int32_t v = 0; v < values; ++v) {
            float sum = 0.0f;
            for (int32_t g = 0; g < group; ++g)
                sum += scratchA[v * group + g] + scratchB[v * group + g];
            out[v] = sum * scale;
        }
    } else {
        const float scale = 1.0f / static_cast<float>(group);
        for (int32_t v = 0; v < values; ++v) {
            float sum = 0.0f;
            for (int32_t g = 0; g < group; ++g)
                sum += scratchA[v * group + g];
            out[v] = sum * scale;
        }
    }
}

// Finds how far back the new grain must start in this band for its waveform to continue what the
// other voice is playing. Here a is the unshifted start and d the frame the other voice reads now,
// its own offset included.
void TARSOLA::alignBand(TimeStretchReader& source, Voice& voice, const Voice& other, int32_t band,
                        int64_t start) noexcept VANTOR_NONBLOCKING
{
    const int32_t shift = mDecimationShift;
    const int64_t a = start;
    const int64_t d = wholeFrame(other.position) + other.bandOffsets[other.bands == 1 ? 0 : band];
    const int64_t w = mSubbands ? mBandSearchWindows[band] : mSearchWindow;
    // Bounds the search by the last transient, by the start of the source for both reads (a - g
    // and d - g stay at or above 0) and by the window. With g = 0 there are no candidates and the
    // offset is 0.
    int64_t g = std::max<int64_t>(0, std::min({a - mLastTransient, d, a, w}));
    // The reads must fit the stack arrays and the decimated buffers.
    g = std::min<int64_t>(g, std::min<int64_t>(kSearchArrayFrames, static_cast<int64_t>(kDecimatedCapacity) << shift) -
                                 kSearchFrames);
    // Less than one group apart, the two voices read practically the same place, as they do
    // without stretch or transposition. The offset stays at the 0 set by startGrain.
    if ((std::llabs(a - d) >> shift) == 0)
        return;
    const auto count = static_cast<int32_t>(g + kSearchFrames);
    float scratchA[kSearchArrayFrames];
    float scratchB[kSearchArrayFrames];
    float* reference = mReferenceBuffer.data();
    float* search = mSearchBuffer.data();
    decimate(source, band, a - g, count, scratchA, scratchB, reference);
    decimate(source, band, d - g, count, scratchA, scratchB, search);

    const int32_t m = kSearchFrames >> shift;
    float energy = 0.0f;
    for (int32_t k = 0; k < m; ++k)
        energy += reference[k] * reference[k];
    // A distance below 1/10000 of the reference energy counts as a match. The floor of 1e-6 lets
    // the search stop at once in silence, where the energy is 0.
    const float threshold = std::max(energy * 1e-4f, 1e-6f);
    const auto candidates = static_cast<int32_t>(g >> shift);
    int32_t best = 0;
    float bestDistance = 0.0f;
    // Candidates run from the smallest shift up and a later one must be strictly better, so equal
    // matches keep the grain nearest to its intended start. The best is stored before the early
    // exit, which therefore includes the matching candidate.
    for (int32_t j = 0; j < candidates; ++j) {
        float distance = 0.0f;
        for (int32_t k = 0; k < m; ++k) {
            const float x = reference[k] - search[j + k];
            distance += x * x;
        }
        if (j == 0 || distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
        if (distance < threshold)
            break;
    }
    // The segment at a - g resembles the one j groups after d - g, so going back j groups from a
    // lines up with d. With shift 2 and best 25 the offset is -100 frames. Offsets are never
    // positive, which readAt depends on.
    voice.bandOffsets[band] = static_cast<int32_t>(std::max<int64_t>(-(static_cast<int64_t>(best) << shift), -a));
}

// The first active voice overwrites the block and the second adds to it, so the uninitialised
// arrays are not read before they are written. The position moves by rate whatever the pitch,
// which is what makes the stretch independent of it.
void TARSOLA::render(TimeStretchReader& source, int32_t k, int64_t rate,
                     StretchOutputWriter& out) noexcept VANTOR_NONBLOCKING
{
    float left[kStretchBlockFrames];
    float right[kStretchBlockFrames];
    bool first = true;
    for (Voice& v : mVoices) {
        if (!v.active)
            continue;
        (this->*renderVariant(v))(source, v, left, right, k, first);
        first = false;
    }
    if (first) {
        std::fill(left, left + k, 0.0f);
        std::fill(right, right + k, 0.0f);
    }
    out.write(k, left, right);
    mOutputFrames += k;
    mCountdown -= k;
    mSourcePosition += rate * k;
}

TARSOLA::RenderVoice TARSOLA::renderVariant(const Voice& voice) const noexcept VANTOR_NONBLOCKING
{
    using M = ReadMode;
    // bands 1 / 4, stereo / mono, direct / interpolated / anti-aliased.
    static constexpr RenderVoice kVariants[12] = {
        &TARSOLA::renderVoice<1, true, M::Direct>,        &TARSOLA::renderVoice<1, true, M::Interpolated>,
        &TARSOLA::renderVoice<1, true, M::AntiAliased>,   &TARSOLA::renderVoice<1, false, M::Direct>,
        &TARSOLA::renderVoice<1, false, M::Interpolated>, &TARSOLA::renderVoice<1, false, M::AntiAliased>,
        &TARSOLA::renderVoice<4, true, M::Direct>,        &TARSOLA::renderVoice<4, true, M::Interpolated>,
        &TARSOLA::renderVoice<4, true, M::AntiAliased>,   &TARSOLA::renderVoice<4, false, M::Direct>,
        &TARSOLA::renderVoice<4, false, M::Interpolated>, &TARSOLA::renderVoice<4, false, M::AntiAliased>,
    };
    const int32_t mode = voice.antiAlias ? 2 : voice.rate == kStretchUnity ? 0 : 1;
    // The order must match the table above: four-band mono with anti-aliasing is 6 + 3 + 2 = 11. A
    // channel count other than 2 takes the mono variants.
    const int32_t variant = (voice.bands == 4 ? 6 : 0) + (voice.channels == 2 ? 0 : 3) + mode;
    return kVariants[variant];
}

template <int32_t Bands>
bool TARSOLA::holdFrames(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING
{
    // The analysis reports no failure here, so readAt goes on to the band rings and relies on the
    // oldest-frame test.
    if constexpr (Bands == 4) {
        mSubbandReader.analyseTo(source, frames);
        return true;
    } else {
        return mSubbandReader.fillFrames(source, frames);
    }
}

template <int32_t Bands, bool Stereo, TARSOLA::ReadMode Mode>
StereoFrame TARSOLA::readAt(TimeStretchReader& source, const Voice& voice, int64_t position) noexcept VANTOR_NONBLOCKING
{
    constexpr int32_t kChannels = Stereo ? 2 : 1;
    constexpr int64_t kMask = SubbandTimeStretchReader::kRingFrames - 1;
    const int64_t frame = wholeFrame(position);
    // Interpolation needs frames up to 8 past the position, a direct read just the frame itself.
    // Band offsets are 0 or negative, so these frames cover the shifted bands too.
    if (!holdFrames<Bands>(source, frame + (Mode == ReadMode::Direct ? 1 : 9)))
        return {};
    // Read after the fill, which may have overwritten older frames.
    const int64_t oldest = Bands == 4 ? mSubbandReader.oldestBandFrame() : mSubbandReader.oldestFrame();
    float value[2] = {};
    alignas(32) float taps[engine::kSincTaps];
    // Offsets are whole frames, so the fraction in the low 32 bits is common to all bands and
    // channels and one set of weights serves them.
    if constexpr (Mode != ReadMode::Direct)
        sincTapWeights(static_cast<uint32_t>(position), taps);
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t k = 0; k < Bands; ++k) {
            const float* ring = Bands == 4 ? mSubbandReader.bandRing(c * 4 + k) : mSubbandReader.ring(c);
            const int64_t f = frame + voice.bandOffsets[k];
            if constexpr (Mode == ReadMode::Direct) {
                value[c] += f >= oldest ? ring[f & kMask] : 0.0f;
            } else {
                alignas(32) float scratch[engine::kSincTaps];
                value[c] +=
                    engine::dotTaps(taps, BufferingTimeStretchReader<65536>::tapFrames(ring, f - 7, oldest, scratch),
                                    engine::kSincTaps);
            }
        }
    }
    return {value[0], Stereo ? value[1] : value[0]};
}

// Plays up to k frames of one voice and moves its fade, position and countdown along. The fade-out
// is the stretch in which remaining runs from 0 down to -crossfade, after which the voice is
// inactive.
template <int32_t Bands, bool Stereo, TARSOLA::ReadMode Mode>
void TARSOLA::renderVoice(TimeStretchReader& source, Voice& voice, float* left, float* right, int32_t k,
                          bool first) noexcept VANTOR_NONBLOCKING
{
    // A silent grain needs no fade-out, so it ends as soon as its body is counted down.
    if (!voice.audible) {
        voice.remaining -= k;
        if (first) {
            std::fill(left, left + k, 0.0f);
            std::fill(right, right + k, 0.0f);
        }
        if (voice.remaining <= 0)
            voice.active = false;
        return;
    }
    const int32_t crossfade = mCrossfade;
    const float* fade = engine::fadeInTable() + static_cast<size_t>(crossfade / 4 - 1) * engine::kFadeInRowFloats;
    // Frames until the voice has faded out. With a crossfade of 440 and remaining at -400, 40
    // frames are left, and the rest of the block is filled with zeros or left to the other voice.
    const int32_t f = std::clamp(voice.remaining + crossfade, 0, k);
    for (int32_t i = 0; i < f; ++i) {
        // Stepping down before the gain is taken, and up after it, mirrors the two fades: on frame
        // n of a crossfade the new grain uses entry n and the old one entry crossfade - 1 - n.
        if (voice.remaining <= 0)
            voice.fadePosition = std::max(voice.fadePosition - 1, 0);
        int32_t g = voice.fadePosition;
        const int64_t frame = wholeFrame(voice.position);
        // Limits the fade index to the source frames left before endFrame, whichever is lower, so
        // a normal fade already further down is not raised again.
        if (frame + crossfade >= voice.endFrame)
            g = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(voice.endFrame - frame, 0), g));
        const float gain = g < crossfade ? fade[g] : 1.0f;
        if (voice.remaining > 0 && voice.fadePosition < crossfade)
            ++voice.fadePosition;

        StereoFrame s;
        // Reads at twice the output rate. The filter takes this frame's read with the half-step
        // read saved from the previous frame, so its two inputs are half a step apart in source
        // order; the new half-step read is kept for the next frame.
        if constexpr (Mode == ReadMode::AntiAliased) {
            const StereoFrame now = readAt<Bands, Stereo, Mode>(source, voice, voice.position);
            const StereoFrame half = readAt<Bands, Stereo, Mode>(source, voice, voice.position + (voice.rate >> 1));
            engine::FloatVector4& previous = voice.halfBand.inputState;
            s = runVoiceFilter(voice.halfBand, now.left, now.right, previous.lanes[0], previous.lanes[1]);
            previous.lanes[0] = half.left;
            previous.lanes[1] = half.right;
        } else {
            s = readAt<Bands, Stereo, Mode>(source, voice, voice.position);
        }
        if (first) {
            left[i] = s.left * gain;
            right[i] = s.right * gain;
        } else {
            left[i] += s.left * gain;
            right[i] += s.right * gain;
        }
        --voice.remaining;
        voice.position += voice.rate;
    }
    if (first && f < k) {
        std::fill(left + f, left + k, 0.0f);
        std::fill(right + f, right + k, 0.0f);
    }
    if (voice.remaining <= -crossfade)
        voice.active = false;
}

} // namespace zrv::core
