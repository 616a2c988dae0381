// The sample player's 48 render kernels: one loop, instantiated for every
// mode (0 normal, 1 granular, 2 period-synchronous), source width (mono,
// stereo), output handling (write, add), position control (free-running,
// scrub) and oversampling, so that the per-frame loop branches on none of
// them. Index within a mode: stereo x 8 + accumulate x 4 + scrub x 2 +
// oversampled.
//
// Per frame every kernel takes the pitch offset p = key-tracked pitch x
// keytrack + pitch, and recomputes its factor 2^(p/12) only when p changed
// (modes 0 and 2 in float with 1/12 as 0.083333336, mode 1 in double), so
// that positions match a reference walk bit for bit. Then, by mode:
// - 0 free-running: step h = increment x factor x speed; the smooth head
//   reader (two heads, a smoothstep crossfade over loop points), then the
//   heads move, the range holds them for negative speed, the end fade and
//   the loop crossfades (SamplePlayerLayer::loopCrossfadeDue and
//   startLoopCrossfade) are checked;
// - 0 scrub: the position input picks the one head's position, read
//   directly; no loop;
// - 1: two grain heads at the grain pitch crossfaded with
//   g(x) = 1.8284 x - 0.8284 x^2 while a playhead moves at the speed input
//   (or follows the position input); a grain starts when the phase reaches
//   1, at the playhead less the distance the grain outruns it, plus jitter;
// - 2: two pairs of heads (0 and 2, 1 and 3) one period of the played note
//   apart, crossfaded with a smoothstep once per period; each new pair lies
//   on the grid of the grain spacing around the playhead.
// Both fades advance by the file frames moved in the frame.
//
// The head readers (SampleHeadReaders): readHeadsSmooth, readGrains and
// readGrainPairs, each for mono or stereo sources (a mono sample goes to
// both channels); the write or add of the kernel decides what becomes of
// their frame. Every head has its own sinc cache of 128 frames on the
// kernel's stack, empty at the start of each call.
//
// Audio thread only; nothing here allocates or locks.
#pragma once

#include "engine/model/common_atoms/sampling/SamplePlayerLayer.h"

#include "engine/dsp/StreamSinc.h"
#include "engine/media/SampleStream.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zrv::common_atoms {

inline constexpr float kFloatTwelfth = 0.083333336f;
inline constexpr double kDoubleTwelfth = 0.08333333333333333;
inline constexpr float kPeriodOf440 = 0.0022727272f;
inline constexpr float kGrainCurveA = 1.8284f;
inline constexpr float kGrainCurveB = 0.8284f;
inline constexpr float kShortestPeriod = 2.0f;
inline constexpr float kLongestPeriod = 8000.0f;

template <bool Stereo>
struct SampleHeadReaders {
    using Cache = engine::StreamSincCache<Stereo ? 2 : 1>;

    // One frame of a head into v[0], v[1].
    static void read(float* v, engine::SampleStream& stream, const SampleHead& head, int64_t rate,
                     Cache& cache) noexcept VANTOR_NONBLOCKING
    {
        if constexpr (Stereo) {
            float frame[4];
            engine::readStreamSincStereo(frame, stream, head.position, static_cast<uint64_t>(rate), cache);
            v[0] = frame[0];
            v[1] = frame[1];
        } else {
            v[0] = v[1] = engine::readStreamSincMono(stream, head.position, static_cast<uint64_t>(rate), cache);
        }
    }

    // Mode 0: the active head, crossfaded from the other while mCrossfade
    // is above 0, times the amplitude.
    static void readHeadsSmooth(float* v, SamplePlayerLayer& layer, engine::SampleStream& stream, int64_t rate,
                                Cache* caches) noexcept VANTOR_NONBLOCKING
    {
        const int32_t active = layer.mActiveHead;
        const int32_t other = active ^ 1;
        const float c = layer.mCrossfade;
        float a[2];
        read(a, stream, layer.mHeads[active], rate, caches[active]);
        const float wa = layer.mHeads[active].weight;
        if (c == 0.0f) {
            v[0] = a[0] * wa * layer.mAmplitude;
            v[1] = a[1] * wa * layer.mAmplitude;
            return;
        }
        float o[2];
        read(o, stream, layer.mHeads[other], rate, caches[other]);
        const float wo = layer.mHeads[other].weight;
        const float f = (3.0f - 2.0f * c) * c * c;
        v[0] = (f * o[0] * wo + (1.0f - f) * a[0] * wa) * layer.mAmplitude;
        v[1] = (f * o[1] * wo + (1.0f - f) * a[1] * wa) * layer.mAmplitude;
    }

    // Mode 1: both grain heads, the active one rising with the phase.
    static void readGrains(float* v, SamplePlayerLayer& layer, engine::SampleStream& stream, int64_t rate,
                           Cache* caches) noexcept VANTOR_NONBLOCKING
    {
        const int32_t active = layer.mActiveHead;
        const int32_t other = active ^ 1;
        const float b = layer.mCrossfade;
        const float gb = kGrainCurveA * b - kGrainCurveB * b * b;
        const float nb = 1.0f - b;
        const float go = kGrainCurveA * nb - kGrainCurveB * nb * nb;
        float a[2];
        float o[2];
        read(a, stream, layer.mHeads[active], rate, caches[active]);
        read(o, stream, layer.mHeads[other], rate, caches[other]);
        const float wa = gb * layer.mHeads[active].weight;
        const float wo = go * layer.mHeads[other].weight;
        v[0] = (wa * a[0] + wo * o[0]) * layer.mAmplitude;
        v[1] = (wa * a[1] + wo * o[1]) * layer.mAmplitude;
    }

    // Mode 2: the pair 0 and 2 fading out, the pair 1 and 3 fading in.
    static void readGrainPairs(float* v, SamplePlayerLayer& layer, engine::SampleStream& stream, int64_t rate0,
                               int64_t rate1, Cache* caches) noexcept VANTOR_NONBLOCKING
    {
        const float b = layer.mCrossfade;
        const float e = (3.0f - 2.0f * b) * b * b;
        float s[4][2];
        read(s[0], stream, layer.mHeads[0], rate0, caches[0]);
        read(s[1], stream, layer.mHeads[1], rate1, caches[1]);
        read(s[2], stream, layer.mHeads[2], rate0, caches[2]);
        read(s[3], stream, layer.mHeads[3], rate1, caches[3]);
        const SampleHead* h = layer.mHeads;
        for (int32_t c = 0; c < 2; ++c)
            v[c] = ((s[0][c] * h[0].weight + s[2][c] * h[2].weight) * (1.0f - e) +
                    (s[1][c] * h[1].weight + s[3][c] * h[3].weight) * e) *
                   layer.mAmplitude;
    }
};

// A head moved by step, against it when the head is reversed.
inline void moveHead(SampleHead& head, int64_t step) noexcept VANTOR_NONBLOCKING
{
    head.previous = head.position;
    head.position = addSaturated(head.position, head.reversed ? -step : step);
}

// The position input of a scrub: a fraction of the played range.
inline int64_t scrubPosition(const SamplePlayerLayer& layer, float fraction) noexcept VANTOR_NONBLOCKING
{
    return addSaturated(layer.mStartPos,
                        truncateToFixed(static_cast<double>(fraction) *
                                        static_cast<double>(subtractSaturated(layer.mEndPos, layer.mStartPos))));
}

// The playhead step of modes 1 and 2 for the frame's speed.
inline int64_t playheadStep(const SamplePlayerLayer& layer) noexcept VANTOR_NONBLOCKING
{
    const double speed = layer.mReverse == layer.mPingPongBack ? layer.mSpeed : -layer.mSpeed;
    return truncateToFixed(speed * layer.mBaseIncrement * kFixedOne);
}

template <int32_t Mode, bool Stereo, bool Accumulate, bool Scrub, bool Oversampled>
void renderSampleKernel(SamplePlayerLayer& layer, engine::SampleStream& stream, int32_t from, int32_t to, float* out,
                        const LayerInputs& in) noexcept VANTOR_NONBLOCKING
{
    using Readers = SampleHeadReaders<Stereo>;
    typename Readers::Cache caches[4];

    SamplePlayerLayer& L = layer;
    L.mIncrement = truncateToFixed(std::pow(2.0, static_cast<double>(L.mKeyPitch) * kDoubleTwelfth) * L.mBaseIncrement *
                                   kFixedOne);
    if (L.mReverse)
        L.mIncrement = -L.mIncrement;

    constexpr int32_t kSub = Oversampled ? 4 : 1;
    const int32_t begin = from * kSub;
    const int32_t end = to * kSub;
    for (int32_t i = begin; i < end; ++i) {
        const float p = in.keyPitch.at(i) * L.mKeytrack + in.pitch.at(i);
        if (p != L.mPitchCacheSemitones) {
            L.mPitchCacheSemitones = p;
            if constexpr (Mode == 1)
                L.mPitchCacheFactor = std::pow(2.0, static_cast<double>(p) * kDoubleTwelfth);
            else
                L.mPitchCacheFactor = static_cast<double>(std::pow(2.0f, p * kFloatTwelfth));
        }

        float v[2];
        double moved = 0.0;
        if constexpr (Mode == 0 && Scrub) {
            const int64_t position = scrubPosition(L, in.speed.at(i));
            const int64_t rate = absFixed(subtractSaturated(position, L.mPlayhead));
            L.mPlayhead = position;
            L.mHeads[0].position = position;
            L.mHeads[0].previous = position;
            float s[2];
            Readers::read(s, stream, L.mHeads[0], rate, caches[0]);
            v[0] = s[0] * L.mHeads[0].weight * L.mAmplitude;
            v[1] = s[1] * L.mHeads[0].weight * L.mAmplitude;
            moved = static_cast<double>(rate);
        } else if constexpr (Mode == 0) {
            L.mSpeed = static_cast<double>(finiteOr(in.speed.at(i), 0.0f));
            const int64_t h = truncateToFixed(static_cast<double>(L.mIncrement) * L.mPitchCacheFactor * L.mSpeed);
            const int64_t rate = absFixed(h);
            Readers::readHeadsSmooth(v, L, stream, rate, caches);
            const bool held = L.mSpeed < 0.0 && !L.mInLoop;
            for (int32_t k = 0; k < 2; ++k) {
                SampleHead& head = L.mHeads[k];
                moveHead(head, h);
                if (held)
                    head.position =
                        L.mReverse ? std::min(head.position, L.mEndPos) : std::max(head.position, L.mStartPos);
            }
            const SampleHead& active = L.mHeads[L.mActiveHead];
            L.mPlayhead = L.mCrossfade != 0.0f ? L.mHeads[L.mActiveHead ^ 1].position : active.position;
            if (L.mOneShot == 1 && L.mSpeed < 0.0 && !L.mInLoop &&
                (L.mReverse ? L.mPlayhead >= L.mEndPos : L.mPlayhead <= L.mStartPos))
                L.mFadingOut = true;
            if (L.mLoopMode == 0 && (L.mReverse ? active.position < L.mFadeOutPos : active.position >= L.mFadeOutPos))
                L.mFadingOut = true;
            if (L.loopCrossfadeDue(L.mActiveHead, h < 0)) {
                L.startLoopCrossfade(h);
                L.mCrossfade = 1.0f;
            }
            if (L.mCrossfade > 0.0f)
                L.mCrossfade =
                    std::max(0.0f, L.mCrossfade - static_cast<float>(static_cast<double>(rate) * kFixedUnit) *
                                                      L.mLoopCrossfadeStep);
            moved = static_cast<double>(rate);
        } else if constexpr (Mode == 1) {
            const int64_t h = truncateToFixed(static_cast<double>(L.mIncrement) * L.mPitchCacheFactor);
            const int64_t rate = absFixed(h);
            Readers::readGrains(v, L, stream, rate, caches);
            moveHead(L.mHeads[0], h);
            moveHead(L.mHeads[1], h);
            if constexpr (Scrub) {
                L.mPlayheadStep = 0;
                L.mPlayhead = scrubPosition(L, in.speed.at(i));
            } else {
                L.mSpeed = static_cast<double>(finiteOr(in.speed.at(i), 0.0f));
                L.mPlayheadStep = playheadStep(L);
                L.mPlayhead = addSaturated(L.mPlayhead, L.mPlayheadStep);
                L.advancePlayhead(L.mPlayheadStep);
            }
            L.mCrossfade += L.mCrossfadeStep;
            if (L.mCrossfade >= 1.0f) {
                const float seconds = finiteOr(in.grainLength.at(i), 0.0f);
                const float g = std::max(1.0f, finiteOr(seconds * L.mOutputRate, 1.0f));
                int64_t start = subtractSaturated(
                    L.mPlayhead, truncateToFixed(static_cast<double>(subtractSaturated(h, L.mPlayheadStep)) *
                                                 static_cast<double>(g)));
                start = std::max<int64_t>(start, 0);
                const float jitter = finiteOr(in.jitter.at(i), 0.0f);
                const float r = L.uniformJitter();
                start = addSaturated(start, truncateToFixed(static_cast<double>(jitter) * L.mFileRate *
                                                            static_cast<double>(r) * static_cast<double>(seconds) *
                                                            kFixedOne));
                L.mActiveHead ^= 1;
                SampleHead& grain = L.mHeads[L.mActiveHead];
                grain.position = start;
                grain.previous = start;
                grain.weight = 1.0f;
                L.mCrossfadeStep = 1.0f / g;
                L.mCrossfade -= 1.0f;
            }
            moved = static_cast<double>(rate);
        } else {
            const double f = static_cast<double>(L.mIncrement) * kFixedUnit * L.mPitchCacheFactor;
            const int64_t m = truncateToFixed(static_cast<double>(L.mHeads[0].ratio) * f * kFixedOne);
            const int64_t o = truncateToFixed(static_cast<double>(L.mHeads[1].ratio) * f * kFixedOne);
            Readers::readGrainPairs(v, L, stream, absFixed(m), absFixed(o), caches);
            moveHead(L.mHeads[0], m);
            moveHead(L.mHeads[2], m);
            moveHead(L.mHeads[1], o);
            moveHead(L.mHeads[3], o);
            if constexpr (Scrub) {
                const int64_t position = scrubPosition(L, in.speed.at(i));
                L.mPlayheadStep = subtractSaturated(position, L.mPlayhead);
                L.mPlayhead = position;
            } else {
                L.mSpeed = static_cast<double>(finiteOr(in.speed.at(i), 0.0f));
                L.mPlayheadStep = playheadStep(L);
                L.mPlayhead = addSaturated(L.mPlayhead, L.mPlayheadStep);
                L.advancePlayhead(L.mPlayheadStep);
            }
            L.mCrossfade += L.mCrossfadeStep;
            if (L.mCrossfade >= 1.0f) {
                L.mActiveHead = 0;
                const float exponent = -(static_cast<float>(L.mKey) + p - 69.0f) * kFloatTwelfth;
                float period = std::pow(2.0f, exponent) * kPeriodOf440 * L.mFileRateF;
                period = period >= kShortestPeriod ? std::min(period, kLongestPeriod) : kShortestPeriod;
                L.mCrossfade -= 1.0f;
                L.mCrossfadeStep = L.mBaseIncrementF / period;
                for (int32_t k = 0; k < 2; ++k) {
                    L.mHeads[k * 2].position = L.mHeads[k * 2 + 1].position;
                    L.mHeads[k * 2].previous = L.mHeads[k * 2 + 1].previous;
                    L.mHeads[k * 2].weight = L.mHeads[k * 2 + 1].weight;
                }
                L.mHeads[0].ratio = L.mHeads[1].ratio;
                const float ratio = finiteOr(in.grainRatio.at(i), 0.0f);
                const int64_t s = truncateToFixed(static_cast<double>(L.mIncrement) * L.mPitchCacheFactor *
                                                  static_cast<double>(ratio));
                const float spacing = static_cast<float>(static_cast<double>(s) * kFixedUnit) * period * 2.0f /
                                      (ratio * L.mBaseIncrementF);
                // A spacing that is no length (ratio 0, NaN) puts the pair
                // on the playhead.
                const bool grid = spacing > 0.0f && std::isfinite(spacing);
                const double cell =
                    grid ? static_cast<double>(L.mPlayhead) * kFixedUnit / static_cast<double>(spacing) : 0.0;
                const double x = grid ? cell - std::floor(cell) : 0.0;
                const int64_t q =
                    subtractSaturated(L.mPlayhead, truncateToFixed(x * static_cast<double>(spacing) * kFixedOne));
                const int64_t lead =
                    truncateToFixed(static_cast<double>(L.mCrossfade / L.mCrossfadeStep) * static_cast<double>(s));
                const int64_t first = std::max<int64_t>(0, addSaturated(q, lead));
                const int64_t second = std::max<int64_t>(
                    0,
                    addSaturated(
                        addSaturated(q, truncateToFixed(grid ? static_cast<double>(spacing) * kFixedOne : 0.0)), lead));
                L.mHeads[1].position = L.mHeads[1].previous = first;
                L.mHeads[1].weight = static_cast<float>(1.0 - x);
                L.mHeads[3].position = L.mHeads[3].previous = second;
                L.mHeads[3].weight = static_cast<float>(x);
                L.mHeads[1].ratio = ratio;
            }
            moved = static_cast<double>(absFixed(L.mIncrement));
        }

        float* frame = out + static_cast<ptrdiff_t>(i) * 2;
        if constexpr (Accumulate) {
            frame[0] += v[0];
            frame[1] += v[1];
        } else {
            frame[0] = v[0];
            frame[1] = v[1];
        }
        L.applyFades(moved * kFixedUnit);
    }
}

} // namespace zrv::common_atoms
