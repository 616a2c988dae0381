/*
 * Checks how a ramp turns queued segments of start frame, target and duration into one value per
 * frame. Most tests queue segments with pushSegment, run a block through render or advance, then
 * compare the samples or the ramp's public state. That state outlives the call, so a second render
 * in the same test starts from what the first one left. For the blocks compared here, advance
 * writes no samples but has to end in exactly the state that render ends in.
 */
#include "engine/graph/ParameterRamp.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"

#include "gtest/gtest.h"

#include <cmath>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
using engine::BlockTimeInfo;
using engine::ParameterRamp;
using engine::SmallParameterRamp;

BlockTimeInfo blockOf(int32_t frames)
{
    BlockTimeInfo time;
    time.frames = frames;
    return time;
}

// Returns the rendered samples, but just one when the buffer ends up constant, so the vector's
// size depends on the result. Otherwise it copies as many samples as there are frames, so the
// buffer must have room for that many.
template <typename Ramp>
std::vector<float> render(Ramp& ramp, int32_t frames, AudioBuffer& out)
{
    const BlockTimeInfo time = blockOf(frames);
    ramp.render(&time, out);
    const int32_t n = out.isConstant() ? 1 : frames;
    return std::vector<float>(out.samples(), out.samples() + n);
}

TEST(ParameterRamp, AJumpSegmentSetsTheValueAtOnce)
{
    AudioBufferPtr out = AudioBuffer::create(64, 1);
    ParameterRamp ramp;
    ASSERT_TRUE(ramp.pushSegment(0, 1.0f, 0));
    const std::vector<float> samples = render(ramp, 64, *out);
    EXPECT_FALSE(out->isConstant());
    ASSERT_EQ(samples.size(), 64u);
    for (float s : samples)
        EXPECT_EQ(s, 1.0f);
    // A duration of 0 leaves no slope behind, which lets the following block count as idle.
    EXPECT_EQ(ramp.increment, 0.0f);

    // Next block: nothing moves, so the block is constant.
    const std::vector<float> next = render(ramp, 64, *out);
    EXPECT_TRUE(out->isConstant());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out->samples()[i], 1.0f);
}

TEST(ParameterRamp, BothRampsGlideOverTheDuration)
{
    AudioBufferPtr out = AudioBuffer::create(16, 1);
    // ParameterRamp divides the distance by duration + 1: 0 to 1 over 3 frames gives steps of 1 /
    // 4, so it stops at 0.75 and holds there, short of the target.
    ParameterRamp partWay;
    partWay.pushSegment(0, 1.0f, 3);
    const std::vector<float> a = render(partWay, 16, *out);
    const float expectedA[] = {0.25f, 0.5f, 0.75f};
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_FLOAT_EQ(a[i], i < 3 ? expectedA[i] : 0.75f) << i;

    // SmallParameterRamp divides by the duration itself, so the same segment takes steps of 1 / 3
    // and reaches 1.0 on its third frame. The comparison is approximate because thirds are
    // rounded.
    SmallParameterRamp arrives;
    arrives.pushSegment(0, 1.0f, 3);
    const std::vector<float> b = render(arrives, 16, *out);
    const float expectedB[] = {0.3333333f, 0.6666667f, 1.0f};
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_NEAR(b[i], i < 3 ? expectedB[i] : 1.0f, 1e-6) << i;
    EXPECT_EQ(arrives.remaining, 0);
    // The small ramp is idle once it arrived.
    render(arrives, 16, *out);
    EXPECT_TRUE(out->isConstant());
    EXPECT_NEAR(out->samples()[0], 1.0f, 1e-6);
}

TEST(ParameterRamp, SegmentsStartAtTheirOffsets)
{
    AudioBufferPtr out = AudioBuffer::create(32, 1);
    ParameterRamp ramp;
    // The starting value fills the frames before the first segment, here 0 to 3.
    ramp.value = 2.0f;
    ramp.pushSegment(4, 6.0f, 0);
    ramp.pushSegment(10, 10.0f, 3); // 6 -> 10 in steps of 1, three of them
    ramp.pushSegment(20, -1.0f, 0);
    const std::vector<float> s = render(ramp, 32, *out);
    for (int i = 0; i < 32; ++i) {
        // The glide at frame 10 steps by (10 - 6) / 4 = 1 and shows its first step on its start
        // frame: 7, 8, 9. It then holds 9, not 10, until the jump at frame 20.
        const float expected = i < 4    ? 2.0f
                               : i < 10 ? 6.0f
                               : i < 13 ? 7.0f + static_cast<float>(i - 10)
                               : i < 20 ? 9.0f
                                        : -1.0f;
        EXPECT_EQ(s[static_cast<size_t>(i)], expected) << i;
    }
    EXPECT_FALSE(ramp.hasPendingSegments());
}

TEST(ParameterRamp, AnIdleRampRendersAConstantBlock)
{
    AudioBufferPtr out = AudioBuffer::create(16, 1);
    out->mode = 1;
    ParameterRamp ramp;
    ramp.value = 0.5f;
    render(ramp, 16, *out);
    EXPECT_TRUE(out->isConstant());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out->samples()[i], 0.5f);

    // NaN compares unequal to 0, so a plain test for a non-zero increment would take it for
    // movement.
    ramp.increment = NAN; // a NaN increment counts as none
    render(ramp, 16, *out);
    EXPECT_TRUE(out->isConstant());
}

// The state after rendering equals the state after advancing.
TEST(ParameterRamp, AdvanceLeavesTheStateThatRenderingLeaves)
{
    struct Segment {
        int32_t start;
        float target;
        int32_t duration;
    };
    // In order: a glide that ends inside the block, one that outlasts it, a jump replacing a glide
    // on the same frame, a glide starting on the last frame, and a glide to the value already
    // held.
    const std::vector<std::vector<Segment>> cases = {
        {{16, 1.0f, 8}},
        {{0, 0.3f, 100}},
        {{5, 2.0f, 7}, {5, -1.0f, 0}, {30, 4.0f, 50}},
        {{0, 1.0f, 0}, {63, 9.0f, 2}},
        {{10, 1.0f, 0}, {20, 1.0f, 40}}, // the increment 0 after the second start
    };
    AudioBufferPtr out = AudioBuffer::create(64, 1);
    for (size_t c = 0; c < cases.size(); ++c) {
        ParameterRamp rendered, advanced;
        rendered.value = advanced.value = 0.1f;
        for (const Segment& s : cases[c]) {
            rendered.pushSegment(s.start, s.target, s.duration);
            advanced.pushSegment(s.start, s.target, s.duration);
        }
        render(rendered, 64, *out);
        advanced.advance(0, 64);
        // The comparison is exact, not approximate. A shortcut such as value + n * increment in
        // advance could round differently from adding the increment frame by frame, and would fail
        // here.
        EXPECT_EQ(advanced.value, rendered.value) << c;
        EXPECT_EQ(advanced.remaining, rendered.remaining) << c;
        EXPECT_EQ(advanced.increment, rendered.increment) << c;
        EXPECT_EQ(advanced.readIndex, rendered.readIndex) << c;
    }
}

TEST(ParameterRamp, AdvanceInPiecesEqualsAdvanceAtOnce)
{
    ParameterRamp whole, pieces;
    for (ParameterRamp* r : {&whole, &pieces}) {
        r->pushSegment(3, 5.0f, 20);
        r->pushSegment(40, -5.0f, 10);
    }
    whole.advance(0, 64);
    // The cuts fall inside the first glide (frames 3 to 22) and exactly on the second segment's
    // start at 40, which must take effect once, neither skipped nor repeated. Offsets stay
    // relative to the block, not to each piece.
    pieces.advance(0, 10);
    pieces.advance(10, 40);
    pieces.advance(40, 64);
    EXPECT_EQ(pieces.value, whole.value);
    EXPECT_EQ(pieces.remaining, whole.remaining);

    ParameterRamp idle;
    idle.value = 3.0f;
    idle.increment = 1.0f; // nothing remaining, nothing queued: nothing happens
    idle.advance(0, 64);
    EXPECT_EQ(idle.value, 3.0f);
}

TEST(ParameterRamp, TheRingRefusesOverfilling)
{
    ParameterRamp ramp;
    // The ring takes 63 waiting segments, the small one 7; a push beyond that returns false.
    for (int32_t i = 0; i < 63; ++i)
        ASSERT_TRUE(ramp.pushSegment(i, 1.0f, 0)) << i;
    EXPECT_FALSE(ramp.pushSegment(63, 1.0f, 0));
    SmallParameterRamp small;
    for (int32_t i = 0; i < 7; ++i)
        ASSERT_TRUE(small.pushSegment(i, 1.0f, 0)) << i;
    EXPECT_FALSE(small.pushSegment(7, 1.0f, 0));

    ramp.clearSegments();
    EXPECT_EQ(ramp.readIndex, 0);
    EXPECT_EQ(ramp.writeIndex, 0);
    EXPECT_EQ(ramp.segments[5].start, 5) << "start offsets are kept";
    EXPECT_EQ(ramp.segments[5].target, 0.0f);
    EXPECT_EQ(ramp.segments[5].duration, 0);
}

TEST(ParameterRamp, SegmentsOutsideTheBlockNeitherHangNorOverrun)
{
    // 16 frames rendered into a buffer with room for 8: only 8 are written.
    AudioBufferPtr out = AudioBuffer::create(8, 1);
    ParameterRamp ramp;
    ramp.pushSegment(3, 1.0f, 0);
    ramp.pushSegment(1, 2.0f, 0);   // before the position: starts at once
    ramp.pushSegment(500, 3.0f, 0); // past the block: starts at its end
    // Calls the ramp directly because the helper would copy 16 samples out of a buffer that holds
    // 8.
    const BlockTimeInfo time = blockOf(16);
    ramp.render(&time, *out);
    EXPECT_EQ(out->samples()[2], 0.0f);
    // Both early segments take effect at frame 3, in queue order, so the jump to 2 overrides the
    // jump to 1 before a sample is written.
    EXPECT_EQ(out->samples()[3], 2.0f);
    EXPECT_EQ(out->samples()[7], 2.0f);
    // The segment clamped to the block's end shows in no sample, yet it sets the final value and
    // leaves the queue empty.
    EXPECT_EQ(ramp.value, 3.0f);
    EXPECT_FALSE(ramp.hasPendingSegments());

    ParameterRamp advanced;
    advanced.pushSegment(50, 1.0f, 4);
    advanced.pushSegment(10, 2.0f, 0);
    // Unlike the render above, advance leaves a segment that starts past its end, 50 against 30,
    // in the queue.
    advanced.advance(20, 30);
    EXPECT_EQ(advanced.readIndex, 0) << "segments start in queue order: the second waits behind the first";
}

} // namespace
