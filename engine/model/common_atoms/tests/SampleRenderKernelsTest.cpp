// Every member of the render kernel family against a plain scalar walk of
// the same steps, with runtime branches where the kernels have template
// parameters and a fresh window of the stream for every sinc read (no
// caches): random inputs, loops, ping-pong and reversed samples, written
// and added, over mono and stereo ramps. Output and state must match bit
// for bit.
#include "engine/model/common_atoms/tests/SamplePlayerRig.h"

#include "engine/model/common_atoms/sampling/SampleRenderKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using sample_rig::SampleFile;
using zrv::common_atoms::LayerInput;
using zrv::common_atoms::LayerInputs;
using zrv::common_atoms::LayerNote;
using zrv::common_atoms::SampleHead;
using zrv::common_atoms::SamplePlayerLayer;
using zrv::core::SingleSampleResourceData;
namespace ca = zrv::common_atoms;

// Picks one combination to test. The flags steer the runtime branches of referenceWalk and are
// also handed to the layer's render call, so both sides run the same case.
struct Member {
    int32_t mode;
    bool stereo;
    bool accumulate;
    bool scrub;
    bool oversampled;

    std::string name() const
    {
        return "mode " + std::to_string(mode) + (stereo ? " stereo" : " mono") + (accumulate ? " add" : " write") +
               (scrub ? " scrub" : " free") + (oversampled ? " x4" : "");
    }
};

// One frame of a head with no cache: the taps of the rate's set at the
// position's phase row, over frames copied fresh from the stream.
void readFresh(float* v, engine::SampleStream& stream, bool stereo, int64_t position, int64_t rate)
{
    // The rate chooses the sinc set, and the set fixes the number of taps, so the rate has to be
    // the distance moved without its sign.
    const int32_t h = engine::sharedSincSet(static_cast<uint64_t>(rate));
    const int32_t taps = engine::sharedSincTaps(h);
    // Positions are fixed point with 32 fraction bits. With 8 taps at frame 100 the read starts at
    // 97, which puts frame 100 under the fourth tap and leaves four frames after it.
    const int64_t first = (position >> 32) - (taps / 2 - 1);
    // The shift brings the top ten fraction bits to the bottom and the mask drops the frame
    // number, so half a frame gives 512 before masking. A position of -0.5 has frame -1 from the
    // shift above and the same fraction bits as +0.5, so the two parts still add up.
    const auto row = static_cast<int32_t>((static_cast<uint64_t>(position) >> 22) & (engine::kSharedSincPhases - 1));
    const float* weights = engine::sharedSincTables() + static_cast<size_t>(h) * engine::kSharedSincSetFloats +
                           row * engine::kSharedSincRowFloats;
    alignas(32) float frames[engine::kStreamSincCacheFrames];
    for (uint32_t c = 0; c < 2; ++c) {
        // Mono is read once and copied to the right value, so callers can loop over two channels
        // whatever the file holds.
        if (c == 1 && !stereo) {
            v[1] = v[0];
            break;
        }
        stream.beginRead();
        stream.copyFrames(frames, c, first);
        stream.endRead();
        v[c] = engine::dotTaps(weights, frames, taps);
    }
}

// A reversed head goes against the step it is given. The old position is saved before the move,
// because expectSameState compares it too, and the addition saturates instead of wrapping.
void moveBy(SampleHead& head, int64_t step)
{
    head.previous = head.position;
    head.position = ca::addSaturated(head.position, head.reversed ? -step : step);
}

// Advances the layer over output frames from up to but excluding to. The buffer is interleaved
// stereo and indexed from its own start, so a second call continues where the first ended. Loop,
// playhead, jitter and fade steps call the layer's own methods, so a change to those changes this
// walk as well.
void referenceWalk(SamplePlayerLayer& L, engine::SampleStream& stream, const Member& m, int32_t from, int32_t to,
                   float* out, const LayerInputs& in)
{
    // Worked out from the key pitch at the start of a call, so the sign flip for reverse below is
    // applied once per call. A key pitch of 12 with a base increment of 1 gives two frames, or 2 *
    // 2^32.
    L.mIncrement =
        ca::truncateToFixed(std::pow(2.0, double(L.mKeyPitch) * (1.0 / 12.0)) * L.mBaseIncrement * 4294967296.0);
    if (L.mReverse)
        L.mIncrement = -L.mIncrement;
    // Oversampling turns one output frame into four steps, so output frames 130 to 300 become
    // steps 520 to 1200, in the inputs as well as in the buffer.
    const int32_t sub = m.oversampled ? 4 : 1;
    for (int32_t i = from * sub; i < to * sub; ++i) {
        const float p = in.keyPitch.at(i) * L.mKeytrack + in.pitch.at(i);
        // The power is taken again when the pitch changes. A NaN differs from itself, so it is
        // worked out anew on each step. Mode 1 uses double precision and the others single; the
        // results can differ in their last bits, so the split must stay for the bit comparison to
        // hold.
        if (p != L.mPitchCacheSemitones) {
            L.mPitchCacheSemitones = p;
            L.mPitchCacheFactor =
                m.mode == 1 ? std::pow(2.0, double(p) * (1.0 / 12.0)) : double(std::pow(2.0f, p * 0.083333336f));
        }
        float v[2] = {0.0f, 0.0f};
        int64_t moved = 0;
        // Maps a fraction onto the span from start to end: with a start of 0 and an end at frame
        // 100, 0.5 lands on frame 50. The fraction is not clamped here.
        const auto scrubTo = [&](float fraction) {
            return ca::addSaturated(L.mStartPos,
                                    ca::truncateToFixed(double(fraction) * double(L.mEndPos - L.mStartPos)));
        };
        // The playhead runs forward when the reverse and ping-pong flags agree and backward when
        // they differ. A reversed sample on its way back therefore moves up through the file.
        // Pitch is left out, so in modes 1 and 2 it does not change how fast the playhead travels.
        const auto speedStep = [&] {
            const double speed = L.mReverse == L.mPingPongBack ? L.mSpeed : -L.mSpeed;
            return ca::truncateToFixed(speed * L.mBaseIncrement * 4294967296.0);
        };
        if (m.mode == 0 && m.scrub) {
            const int64_t at = scrubTo(in.speed.at(i));
            // The distance jumped since the last step serves as the rate, so it has to be taken
            // before the playhead is overwritten.
            const int64_t rate = ca::absFixed(at - L.mPlayhead);
            L.mPlayhead = L.mHeads[0].position = L.mHeads[0].previous = at;
            float s[2];
            readFresh(s, stream, m.stereo, at, rate);
            for (int c = 0; c < 2; ++c)
                v[c] = s[c] * L.mHeads[0].weight * L.mAmplitude;
            moved = rate;
        } else if (m.mode == 0) {
            // A NaN speed counts as standing still.
            L.mSpeed = std::isnan(in.speed.at(i)) ? 0.0 : double(in.speed.at(i));
            const int64_t h = ca::truncateToFixed(double(L.mIncrement) * L.mPitchCacheFactor * L.mSpeed);
            const int64_t rate = ca::absFixed(h);
            const int32_t a = L.mActiveHead;
            float sa[2];
            readFresh(sa, stream, m.stereo, L.mHeads[a].position, rate);
            if (L.mCrossfade == 0.0f) {
                for (int c = 0; c < 2; ++c)
                    v[c] = sa[c] * L.mHeads[a].weight * L.mAmplitude;
            } else {
                float so[2];
                readFresh(so, stream, m.stereo, L.mHeads[a ^ 1].position, rate);
                // The crossfade runs from 1 down to 0, from the inactive head to the active one.
                // The curve is flat at both ends: at 0.25 the inactive head gets (3 - 0.5) *
                // 0.0625, about 0.156.
                const float x = L.mCrossfade;
                const float f = (3.0f - 2.0f * x) * x * x;
                for (int c = 0; c < 2; ++c)
                    v[c] =
                        (f * so[c] * L.mHeads[a ^ 1].weight + (1.0f - f) * sa[c] * L.mHeads[a].weight) * L.mAmplitude;
            }
            // Both heads move even when one is silent. Running backward before the loop has been
            // entered, they stop at the edge where playback began, which is the end position for a
            // reversed sample.
            for (int k = 0; k < 2; ++k) {
                moveBy(L.mHeads[k], h);
                if (L.mSpeed < 0.0 && !L.mInLoop)
                    L.mHeads[k].position = L.mReverse ? std::min(L.mHeads[k].position, L.mEndPos)
                                                      : std::max(L.mHeads[k].position, L.mStartPos);
            }
            // During a crossfade the playhead follows the inactive head, the one being faded out.
            // The one-shot check below reads this fresh value.
            L.mPlayhead =
                L.mCrossfade != 0.0f ? L.mHeads[L.mActiveHead ^ 1].position : L.mHeads[L.mActiveHead].position;
            if (L.mOneShot == 1 && L.mSpeed < 0.0 && !L.mInLoop &&
                (L.mReverse ? L.mPlayhead >= L.mEndPos : L.mPlayhead <= L.mStartPos))
                L.mFadingOut = true;
            // The fade-out test uses the active head and not the playhead, which may be on the
            // other head. Its bound is inclusive going forward and exclusive in reverse.
            const int64_t ap = L.mHeads[L.mActiveHead].position;
            if (L.mLoopMode == 0 && (L.mReverse ? ap < L.mFadeOutPos : ap >= L.mFadeOutPos))
                L.mFadingOut = true;
            // Tested after the heads have moved. A crossfade that starts here is already lowered
            // by the next statement, in the same step.
            if (L.loopCrossfadeDue(L.mActiveHead, h < 0)) {
                L.startLoopCrossfade(h);
                L.mCrossfade = 1.0f;
            }
            // The fade is measured in file frames travelled, not in steps: moving two frames with
            // a crossfade step of 1/64 takes off 1/32.
            if (L.mCrossfade > 0.0f)
                L.mCrossfade = std::max(0.0f, L.mCrossfade - float(double(rate) / 4294967296.0) * L.mLoopCrossfadeStep);
            moved = rate;
        } else if (m.mode == 1) {
            const int64_t h = ca::truncateToFixed(double(L.mIncrement) * L.mPitchCacheFactor);
            const int64_t rate = ca::absFixed(h);
            const int32_t a = L.mActiveHead;
            float sa[2];
            float so[2];
            readFresh(sa, stream, m.stereo, L.mHeads[a].position, rate);
            readFresh(so, stream, m.stereo, L.mHeads[a ^ 1].position, rate);
            const float b = L.mCrossfade;
            // Gain curves for the rising and falling grain. Both give about 0.7071 at the middle,
            // so the two squares add up to about one there, while the ends are 0 and 1.
            const float ga = 1.8284f * b - 0.8284f * b * b;
            const float go = 1.8284f * (1.0f - b) - 0.8284f * (1.0f - b) * (1.0f - b);
            for (int c = 0; c < 2; ++c)
                v[c] = (ga * L.mHeads[a].weight * sa[c] + go * L.mHeads[a ^ 1].weight * so[c]) * L.mAmplitude;
            moveBy(L.mHeads[0], h);
            moveBy(L.mHeads[1], h);
            if (m.scrub) {
                // Scrubbing in this mode sets the step to zero, so a new grain below is placed as
                // if the playhead stood still. Mode 2 stores the distance jumped instead.
                L.mPlayheadStep = 0;
                L.mPlayhead = scrubTo(in.speed.at(i));
            } else {
                L.mSpeed = std::isnan(in.speed.at(i)) ? 0.0 : double(in.speed.at(i));
                L.mPlayheadStep = speedStep();
                L.mPlayhead = ca::addSaturated(L.mPlayhead, L.mPlayheadStep);
                L.advancePlayhead(L.mPlayheadStep);
            }
            L.mCrossfade += L.mCrossfadeStep;
            if (L.mCrossfade >= 1.0f) {
                // A NaN length becomes zero, and the length in steps is held to at least one so
                // that the division for the crossfade step stays finite. At 0.002 seconds and a
                // rate of 48000 a grain lasts 96 steps.
                const float seconds = std::isnan(in.grainLength.at(i)) ? 0.0f : in.grainLength.at(i);
                const float gl = seconds * L.mOutputRate;
                const float g = std::max(1.0f, std::isnan(gl) ? 1.0f : gl);
                // Starts the grain where it will meet the playhead once it has faded in. With a
                // head step of 2 frames, a playhead step of 1 and 96 steps, it starts 96 frames
                // behind; 96 steps later both stand 96 frames past the present playhead.
                int64_t start = ca::addSaturated(
                    L.mPlayhead, -ca::truncateToFixed(double(ca::addSaturated(h, -L.mPlayheadStep)) * double(g)));
                start = std::max<int64_t>(start, 0);
                const float jitter = std::isnan(in.jitter.at(i)) ? 0.0f : in.jitter.at(i);
                // Drawn for each new grain, even with zero jitter, so the number of draws depends
                // on the grain count alone and the random sequences of the two layers can stay in
                // step.
                const float r = L.uniformJitter();
                start = ca::addSaturated(start, ca::truncateToFixed(double(jitter) * L.mFileRate * double(r) *
                                                                    double(seconds) * 4294967296.0));
                // The active grain has reached full gain here. Swapping heads makes it the falling
                // one at about full gain while the new grain rises from near zero. Taking off 1
                // instead of clearing the crossfade keeps the overshoot: 1.004 goes on from 0.004.
                L.mActiveHead ^= 1;
                L.mHeads[L.mActiveHead].position = L.mHeads[L.mActiveHead].previous = start;
                L.mHeads[L.mActiveHead].weight = 1.0f;
                L.mCrossfadeStep = 1.0f / g;
                L.mCrossfade -= 1.0f;
            }
            moved = rate;
        } else {
            const double f = double(L.mIncrement) / 4294967296.0 * L.mPitchCacheFactor;
            // Heads 0 and 2 form the outgoing pair and share the ratio of head 0; heads 1 and 3
            // form the incoming pair and share that of head 1.
            const int64_t mm = ca::truncateToFixed(double(L.mHeads[0].ratio) * f * 4294967296.0);
            const int64_t oo = ca::truncateToFixed(double(L.mHeads[1].ratio) * f * 4294967296.0);
            float s[4][2];
            for (int k = 0; k < 4; ++k)
                readFresh(s[k], stream, m.stereo, L.mHeads[k].position, ca::absFixed(k % 2 == 0 ? mm : oo));
            const float b = L.mCrossfade;
            // Blends from the even heads to the odd heads as the crossfade goes from 0 to 1.
            // Within a pair, the head weights set the balance.
            const float e = (3.0f - 2.0f * b) * b * b;
            for (int c = 0; c < 2; ++c)
                v[c] = ((s[0][c] * L.mHeads[0].weight + s[2][c] * L.mHeads[2].weight) * (1.0f - e) +
                        (s[1][c] * L.mHeads[1].weight + s[3][c] * L.mHeads[3].weight) * e) *
                       L.mAmplitude;
            for (int k = 0; k < 4; ++k)
                moveBy(L.mHeads[k], k % 2 == 0 ? mm : oo);
            if (m.scrub) {
                const int64_t at = scrubTo(in.speed.at(i));
                L.mPlayheadStep = ca::addSaturated(at, -L.mPlayhead);
                L.mPlayhead = at;
            } else {
                L.mSpeed = std::isnan(in.speed.at(i)) ? 0.0 : double(in.speed.at(i));
                L.mPlayheadStep = speedStep();
                L.mPlayhead = ca::addSaturated(L.mPlayhead, L.mPlayheadStep);
                L.advancePlayhead(L.mPlayheadStep);
            }
            L.mCrossfade += L.mCrossfadeStep;
            if (L.mCrossfade >= 1.0f) {
                L.mActiveHead = 0;
                // The period in file frames halves with each octave up: key 69 with no pitch at
                // 48000 gives about 109 frames, key 81 about 55.
                float period =
                    std::pow(2.0f, -(float(L.mKey) + p - 69.0f) * 0.083333336f) * 0.0022727272f * L.mFileRateF;
                // Written as a negated comparison so that a NaN period also becomes 2. The upper
                // limit must follow, as it would not replace a NaN reliably.
                if (!(period >= 2.0f))
                    period = 2.0f;
                period = std::min(period, 8000.0f);
                L.mCrossfade -= 1.0f;
                L.mCrossfadeStep = L.mBaseIncrementF / period;
                // The incoming pair becomes the outgoing pair before heads 1 and 3 are overwritten
                // below. The blend drops from about 1 to about 0 at the same moment, so the same
                // grains keep sounding.
                L.mHeads[0].position = L.mHeads[1].position;
                L.mHeads[0].previous = L.mHeads[1].previous;
                L.mHeads[0].weight = L.mHeads[1].weight;
                L.mHeads[2].position = L.mHeads[3].position;
                L.mHeads[2].previous = L.mHeads[3].previous;
                L.mHeads[2].weight = L.mHeads[3].weight;
                L.mHeads[0].ratio = L.mHeads[1].ratio;
                const float ratio = std::isnan(in.grainRatio.at(i)) ? 0.0f : in.grainRatio.at(i);
                const int64_t sp = ca::truncateToFixed(double(L.mIncrement) * L.mPitchCacheFactor * double(ratio));
                // The ratio in the step and the one in the divisor cancel, leaving a spacing of
                // two periods scaled by pitch. A NaN ratio was turned into 0, which makes this 0 /
                // 0 and fails the check below, as does the negative step of a reversed sample.
                const float u = float(double(sp) / 4294967296.0) * period * 2.0f / (ratio * L.mBaseIncrementF);
                double x = 0.0;
                if (u > 0.0f && std::isfinite(u)) {
                    // Finds where the playhead lies between two grid points. With a spacing of 200
                    // frames and the playhead at 250, the cell is 1.25 and x is 0.25: head 1
                    // starts at 200 with weight 0.75 and head 3 at 400 with weight 0.25.
                    const double cell = double(L.mPlayhead) / 4294967296.0 / double(u);
                    x = cell - std::floor(cell);
                }
                const bool grid = u > 0.0f && std::isfinite(u);
                const int64_t q = ca::addSaturated(L.mPlayhead, -ca::truncateToFixed(x * double(u) * 4294967296.0));
                // Moves the new pair on by the part of the crossfade already overshot, counted in
                // steps, so that it begins as if started exactly at the wrap.
                const int64_t lead = ca::truncateToFixed(double(L.mCrossfade / L.mCrossfadeStep) * double(sp));
                L.mHeads[1].position = L.mHeads[1].previous = std::max<int64_t>(0, ca::addSaturated(q, lead));
                L.mHeads[1].weight = float(1.0 - x);
                L.mHeads[3].position = L.mHeads[3].previous = std::max<int64_t>(
                    0, ca::addSaturated(ca::addSaturated(q, ca::truncateToFixed(grid ? double(u) * 4294967296.0 : 0.0)),
                                        lead));
                L.mHeads[3].weight = float(x);
                L.mHeads[1].ratio = ratio;
            }
            moved = ca::absFixed(L.mIncrement);
        }
        float* frame = out + i * 2;
        for (int c = 0; c < 2; ++c)
            frame[c] = m.accumulate ? frame[c] + v[c] : v[c];
        // Runs after the frame is written, so a change in amplitude is heard from the next step
        // on.
        L.applyFades(double(moved) / 4294967296.0);
    }
}

// Random audio: values in [low, high], runs of repeats (so the pitch cache
// is used), now and then a NaN.
std::vector<float> randomInput(std::mt19937& random, size_t n, float low, float high, bool nans)
{
    // A value is held for eight steps on average. The seed alone does not fix the inputs across
    // platforms, since the standard leaves the algorithm of this distribution to the library.
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> out(n);
    float current = value(random);
    for (size_t i = 0; i < n; ++i) {
        if (random() % 8 == 0)
            current = nans && random() % 40 == 0 ? std::nanf("") : value(random);
        out[i] = current;
    }
    return out;
}

// Stricter than == in telling 0 from -0, and looser in that a NaN equals another with the same
// bits, which the NaN inputs make necessary.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Catches drift that has not yet reached the output, such as a wrong position in a head that is
// silent. All four heads are compared, including those a mode leaves unused.
void expectSameState(const SamplePlayerLayer& a, const SamplePlayerLayer& b)
{
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.mHeads[k].position, b.mHeads[k].position) << "head " << k;
        EXPECT_EQ(a.mHeads[k].previous, b.mHeads[k].previous) << "head " << k;
        EXPECT_EQ(a.mHeads[k].weight, b.mHeads[k].weight) << "head " << k;
        EXPECT_EQ(a.mHeads[k].reversed, b.mHeads[k].reversed) << "head " << k;
    }
    EXPECT_EQ(a.mActiveHead, b.mActiveHead);
    EXPECT_EQ(a.mPlayhead, b.mPlayhead);
    EXPECT_TRUE(sameBits(a.mAmplitude, b.mAmplitude));
    EXPECT_TRUE(sameBits(a.mCrossfade, b.mCrossfade));
    EXPECT_EQ(a.mFadingOut, b.mFadingOut);
    EXPECT_EQ(a.mInLoop, b.mInLoop);
    EXPECT_EQ(a.mPingPongBack, b.mPingPongBack);
}

TEST(SampleRenderKernels, EveryMemberMatchesTheReferenceWalk)
{
    SampleFile mono("ramp-mono.wav");
    SampleFile stereo("ramp-stereo.wav");
    // The seed is fixed, so a failure repeats. The draws are made in sequence, so adding or
    // removing one shifts the settings of all later rounds.
    std::mt19937 random(20261227);
    bool looped = false;
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int32_t index = 0; index < SamplePlayerLayer::kKernelsPerMode; ++index) {
            // The bits of the index are the flags: 13 is 8 + 4 + 1, which names a stereo, add,
            // free, x4 member.
            const Member m{mode, (index & 8) != 0, (index & 4) != 0, (index & 2) != 0, (index & 1) != 0};
            SCOPED_TRACE(m.name());
            for (int32_t round = 0; round < 3; ++round) {
                SCOPED_TRACE(round);
                const SampleFile& file = m.stereo ? stereo : mono;
                const SmartPtr<SingleSampleResourceData> data = file.data();
                data->loopMode = static_cast<int32_t>(random() % 3);
                data->reverse = random() % 4 == 0;
                // Loops the 300 frames reach: near the start, or near the
                // end for a reversed sample.
                const double loopFrames = 24.0 + 12.0 * (random() % 20);
                // A forward loop starts 20 to 110 frames in; a reversed one ends 100 frames before
                // the end of the file. Lengths run from 24 to 252 frames.
                const double loopAt = data->reverse ? static_cast<double>(file.frames()) - 100.0 - loopFrames
                                                    : 20.0 + 10.0 * (random() % 10);
                data->loopStart = loopAt / 48000.0;
                data->loopEnd = (loopAt + loopFrames) / 48000.0;
                data->loopCrossfadeLength = 0.05 * (random() % 8);
                data->keytrack = 0.5 + 0.25 * (random() % 3);
                data->fineTune = -0.3f;
                LayerNote note;
                note.key = 48 + static_cast<int32_t>(random() % 30);
                note.gain = 0.8f;
                note.startOffset = 0.0;
                note.loopLength = 1.0;
                note.mode = mode;
                note.oneShot = random() % 3 == 0 ? 1 : 0;
                note.speed = 1.0;
                note.scrub = m.scrub;
                note.fadeIn = note.oneShot ? 0.002 : 0.0;
                note.fadeOut = 0.003;

                const int32_t frames = 300;
                const size_t n = static_cast<size_t>(frames * (m.oversampled ? 4 : 1));
                const std::vector<float> pitch = randomInput(random, n, -7.0f, 7.0f, true);
                const std::vector<float> keyPitch = randomInput(random, n, -2.0f, 2.0f, false);
                // The same input carries the position when scrubbing and the speed otherwise,
                // hence two ranges. Negative speeds exercise the backward branches.
                const std::vector<float> speed =
                    m.scrub ? randomInput(random, n, 0.0f, 1.0f, false) : randomInput(random, n, -1.5f, 2.5f, true);
                const std::vector<float> grain = randomInput(random, n, 0.0005f, 0.004f, true);
                const std::vector<float> jitter = randomInput(random, n, 0.0f, 1.0f, true);
                const std::vector<float> ratio = randomInput(random, n, 0.5f, 2.0f, true);
                // Holds a pointer into the vector, so the vectors must outlive the render calls.
                // The last value is the highest valid index, 1199 for an oversampled round.
                const auto view = [](const std::vector<float>& v) {
                    return LayerInput{v.data(), 1, static_cast<int32_t>(v.size()) - 1};
                };
                const LayerInputs inputs{view(pitch), view(keyPitch), view(speed),
                                         view(grain), view(jitter),   view(ratio)};

                // Declared before the layers so that they are destroyed after them. The layers get
                // separate logs but equal arguments, so they start out alike.
                sample_rig::RecordingPrimeLocation::Log logA;
                sample_rig::RecordingPrimeLocation::Log logB;
                SamplePlayerLayer kernel(new sample_rig::RecordingPrimeLocation(logA), 99);
                SamplePlayerLayer reference(new sample_rig::RecordingPrimeLocation(logB), 99);
                for (SamplePlayerLayer* layer : {&kernel, &reference}) {
                    layer->setOversampled(m.oversampled);
                    layer->start(48000.0, note, data.get());
                }
                ASSERT_TRUE(kernel.mActive);
                std::vector<float> outKernel(n * 2);
                // When adding, the buffer starts with a nonzero pattern, so a kernel that
                // overwrites instead is found out.
                for (size_t i = 0; i < outKernel.size(); ++i)
                    outKernel[i] = m.accumulate ? 0.01f * static_cast<float>(i % 17) : 0.0f;
                std::vector<float> outReference(outKernel);

                // Two calls, so the second starts with empty caches again.
                for (const auto& [from, to] : {std::pair{0, 130}, std::pair{130, frames}}) {
                    float position = 0.0f;
                    ASSERT_TRUE(kernel.render(m.scrub, from, to, outKernel.data(), &position, inputs, m.accumulate))
                        << "layer silent";
                    // Reads through the reference layer's own stream, so the two layers share no
                    // playback position.
                    referenceWalk(reference, *reference.mPrimeLocation->getStream(), m, from, to, outReference.data(),
                                  inputs);
                    // The reported position is in seconds: a playhead at frame 24000 of a 48000 Hz
                    // file gives 0.5.
                    EXPECT_EQ(position, static_cast<float>(double(reference.mPlayhead) / 4294967296.0 /
                                                           double(reference.mFileRateF)));
                    // If the layer ends in the first call, neither side renders the second, and
                    // the rest of both buffers still holds the same starting contents.
                    if (!kernel.isSounding())
                        break;
                }
                // Stops at the first difference, since one wrong step tends to spoil those after
                // it. Float i belongs to frame i / 2 and channel i % 2.
                for (size_t i = 0; i < outKernel.size(); ++i)
                    ASSERT_TRUE(sameBits(outKernel[i], outReference[i]))
                        << "float " << i << ": " << outKernel[i] << " against " << outReference[i];
                expectSameState(kernel, reference);
                looped = looped || (kernel.mInLoop && !m.scrub);
            }
        }
    }
    // Guards the random settings: should they change so that no free-running layer ends a round
    // inside its loop, the loop branches could go untested without this.
    EXPECT_TRUE(looped) << "the walks reach their loops";
}

} // namespace
