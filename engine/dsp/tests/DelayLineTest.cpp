/*
 * Feeds DelayLine known signals and compares its output and internal state with hand-worked values
 * or with ModelDelay, a slow ring buffer that handles one frame at a time. run() cuts an
 * interleaved signal into blocks, passes each through process() on the same line and joins the
 * outputs, so a test sees one stream whatever the block sizes. Delays and settle counts are set on
 * the line before run() and carry over from block to block. Tests that ask for a delay above the
 * ring length hold an AssertionsOff, because setDelay() asserts on it.
 */
#include "engine/dsp/DelayLine.h"

#include "base/core/object/Assert.h"

#include "gtest/gtest.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
using engine::DelayLine;

// The frame-by-frame rule, written plainly.
struct ModelDelay {
    // Interleaved: channel i of frame r is at r * channels + i, while write, delay and settle
    // count frames.
    std::vector<float> ring;
    uint32_t length;
    uint32_t channels;
    uint32_t write = 0;
    uint32_t delay = 0;
    uint32_t settle = 0;

    ModelDelay(uint32_t frames, uint32_t ch) : ring(frames * ch, 0.0f), length(frames), channels(ch) {}

    void process(const std::vector<float>& in, std::vector<float>& out, size_t frames)
    {
        for (size_t j = 0; j < frames; ++j) {
            for (uint32_t i = 0; i < channels; ++i) {
                // Adding length before subtracting keeps the unsigned value from going below zero:
                // with length 8, write 1 and delay 3 the read slot is (1 + 8 - 3) % 8 = 6. Delays
                // 0 and 8 both give the write slot itself.
                const uint32_t r = (write + length - delay % length) % length;
                // The read must come before the store below. When both use the same slot, it still
                // holds the frame written a full ring ago, which is what makes a delay of 0 act as
                // the ring length.
                out[j * channels + i] = settle > 0 ? 0.0f : ring[r * channels + i];
                ring[write * channels + i] = in[j * channels + i];
            }
            write = (write + 1) % length;
            // Counted once per frame, outside the channel loop, so all channels fall silent and
            // return together.
            if (settle > 0)
                --settle;
        }
    }
};

// Turns the shared assertion flag off for a scope and puts the former value back in the
// destructor, which also runs when an ASSERT macro returns from the test early.
class AssertionsOff {
public:
    AssertionsOff() : mWas(base::core::assertionsEnabled.exchange(false)) {}
    ~AssertionsOff() { base::core::assertionsEnabled = mWas; }

private:
    bool mWas;
};

// Packs interleaved floats into an AudioBuffer. The size must be a multiple of channels, which
// must not be zero: 6 floats in 2 channels make 3 frames.
AudioBufferPtr block(const std::vector<float>& frames, int32_t channels)
{
    const int32_t n = static_cast<int32_t>(frames.size()) / channels;
    AudioBufferPtr b = AudioBuffer::create(n, channels);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!frames.empty())
        std::memcpy(b->samples(), frames.data(), frames.size() * sizeof(float));
    // Mode equal to the channel count goes with per-sample data; run() expects process() to leave
    // the same value on its output.
    b->mode = channels;
    return b;
}

// The block sizes are in frames and their sum must not exceed the frames in input, as the slices
// are cut without a check.
std::vector<float> run(DelayLine& line, const std::vector<float>& input, const std::vector<size_t>& blocks)
{
    const size_t ch = line._channels;
    std::vector<float> out;
    size_t at = 0;
    for (size_t n : blocks) {
        std::vector<float> part(input.begin() + static_cast<ptrdiff_t>(at * ch),
                                input.begin() + static_cast<ptrdiff_t>((at + n) * ch));
        AudioBufferPtr in = block(part, static_cast<int32_t>(ch));
        AudioBufferPtr o = AudioBuffer::create(static_cast<int32_t>(n), static_cast<int32_t>(ch));
        line.process(*in, *o, static_cast<int32_t>(n));
        EXPECT_EQ(o->mode, static_cast<int32_t>(ch));
        out.insert(out.end(), o->samples(), o->samples() + n * ch);
        at += n;
    }
    return out;
}

// Consecutive values let an output sample tell which frame it came from: with start 1, value v is
// frame v - 1. No value is 0, so silence can't be mistaken for input.
std::vector<float> ramp(size_t n, float start = 1.0f)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = start + static_cast<float>(i);
    return v;
}

TEST(DelayLine, RingCapacities)
{
    struct Row {
        int32_t maxDelay;
        uint32_t channels;
        int32_t frames;
    };
    // The capacity is the maximum delay rounded up to a power of two and at least 8: 9 gives 16, 8
    // stays 8, and 0 and -3 give 8.
    for (const Row r : {Row{1000, 2, 1024}, Row{5, 1, 8}, Row{0, 1, 8}, Row{-3, 1, 8}, Row{8, 4, 8}, Row{9, 1, 16},
                        Row{16384, 1, 16384}}) {
        DelayLine line(r.maxDelay, r.channels);
        EXPECT_EQ(line._cbufLen, r.frames) << r.maxDelay;
        // Four extra floats follow the ring for the mirror of its start, so 1024 frames of 2
        // channels take 2052 floats.
        EXPECT_EQ(line.ringLength(), static_cast<uint32_t>(r.frames) * r.channels + 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(line.ring()) % 32, 0u);
        EXPECT_EQ(line._delay, 0u);
        EXPECT_EQ(line._writeIndex, 0u);
        EXPECT_EQ(line._settleCount, 0u);
        for (uint32_t i = 0; i < line.ringLength(); ++i)
            ASSERT_EQ(line.ring()[i], 0.0f);
    }
    EXPECT_THROW(DelayLine(16, 0), std::invalid_argument);
}

TEST(DelayLine, AnImpulseComesOutDelayed)
{
    DelayLine line(16);
    line.setDelay(3);
    std::vector<float> in(8, 0.0f);
    in[0] = 1.0f;
    EXPECT_EQ(run(line, in, {8}), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(DelayLine, BlockSizesDoNotChangeTheOutput)
{
    const std::vector<float> input = ramp(524 * 2);
    DelayLine a(128, 2);
    DelayLine b(128, 2);
    a.setDelay(100);
    b.setDelay(100);
    // The 512-frame block is four times the 128-frame ring, so process() has to wrap several times
    // within one call, starting from write position 12.
    const auto pieces = run(a, input, {7, 5, 512});
    const auto whole = run(b, input, {524});
    EXPECT_EQ(pieces, whole);
    for (size_t j = 0; j < 524; ++j)
        for (size_t i = 0; i < 2; ++i)
            ASSERT_EQ(whole[j * 2 + i], j < 100 ? 0.0f : input[(j - 100) * 2 + i]) << j;
}

TEST(DelayLine, SettleCountSilencesWhileStoring)
{
    DelayLine line(8);
    line.setDelay(2);
    // Ten silent frames span the block boundary at 3 and outlast the delay of 2. Output 10 must be
    // 9, the value of frame 8, which was stored during the silence.
    line._settleCount = 10;
    const auto out = run(line, ramp(16), {3, 13});
    for (size_t j = 0; j < 10; ++j)
        EXPECT_EQ(out[j], 0.0f) << j;
    for (size_t j = 10; j < 16; ++j)
        EXPECT_EQ(out[j], static_cast<float>(j - 2 + 1)) << j;
    EXPECT_EQ(line._settleCount, 0u);
}

TEST(DelayLine, AConstantInputIsDelayedLikeItsPerSampleForm)
{
    DelayLine constant(8, 2);
    DelayLine perSampleLine(8, 2);
    constant.setDelay(5);
    perSampleLine.setDelay(5);
    AudioBufferPtr in = AudioBuffer::create(12, 2);
    const float frame[] = {0.25f, -0.75f};
    // The delay puts five silent frames before the constant, so the output is not constant and
    // must come back in per-sample form, mode 2.
    AudioBuffer::setConstantFrame(*in, frame);
    AudioBufferPtr out = AudioBuffer::create(12, 2);
    constant.process(*in, *out, 12);
    EXPECT_EQ(out->mode, 2);
    std::vector<float> flat;
    for (int j = 0; j < 12; ++j)
        flat.insert(flat.end(), {0.25f, -0.75f});
    EXPECT_EQ(std::vector<float>(out->samples(), out->samples() + 24), run(perSampleLine, flat, {12}));
}

TEST(DelayLine, DelaysOfZeroAndOfTheRingLengthAreTheRingLength)
{
    // Both delays make a frame wait for the whole ring of 8, so output 8 is the first input value,
    // 1.
    for (uint32_t d : {0u, 8u}) {
        DelayLine line(8);
        line.setDelay(d);
        const auto out = run(line, ramp(20), {20});
        for (size_t j = 0; j < 20; ++j)
            EXPECT_EQ(out[j], j < 8 ? 0.0f : static_cast<float>(j - 8 + 1)) << d << " " << j;
    }
}

TEST(DelayLine, DelayAboveTheRingIsTakenModuloItsLength)
{
    AssertionsOff off;
    DelayLine line(1000, 1);
    // The ring for 1000 has 1024 frames, and 2000 - 1024 = 976.
    line.setDelay(2000);
    EXPECT_EQ(line._delay, 976u);
    const auto out = run(line, ramp(1200), {300, 600, 300});
    for (size_t j = 0; j < 1200; ++j)
        ASSERT_EQ(out[j], j < 976 ? 0.0f : static_cast<float>(j - 976 + 1)) << j;
}

TEST(DelayLineDeathTest, DelayAboveTheRingIsReportedWhileAssertionsAreOn)
{
    base::core::assertionsEnabled = true;
    // The statement runs in a child process, so its abort doesn't end the test run; the string is
    // matched against what the child prints to stderr.
    EXPECT_DEATH(
        {
            DelayLine line(1000, 1);
            line.setDelay(2000);
        },
        "time <= _cbufLen");
}

TEST(DelayLine, MirrorFollowsTheRingStart)
{
    DelayLine line(8, 1);
    line.setDelay(4);
    // Eleven frames in a ring of 8 write slots 0 to 2 twice, so the mirror has to follow the later
    // writes as well as the first.
    run(line, ramp(11), {11});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(line.ring()[8 + i], line.ring()[i]) << i;
    EXPECT_EQ(line.ring()[0], 9.0f); // frame 8 wrapped to slot 0
}

// Random block sizes, delay changes and settle counts against the model.
TEST(DelayLine, MatchesTheFrameByFrameRule)
{
    AssertionsOff off;
    uint32_t s = 12345;
    // Returns 0 to n - 1 from a fixed seed, so a failing step can be repeated. The low 8 bits are
    // dropped because they repeat with short periods in such a generator.
    auto next = [&s](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        DelayLine line(64, channels);
        ModelDelay model(64, channels);
        float value = 1.0f;
        for (int step = 0; step < 200; ++step) {
            if (next(4) == 0) {
                const uint32_t d = next(140); // also above the ring length
                line.setDelay(d);
                model.delay = d;
            }
            if (next(10) == 0) {
                const uint32_t settle = next(30);
                line._settleCount = settle;
                model.settle = settle;
            }
            // Ranges from 0 to 99 frames, which covers empty blocks and blocks longer than the
            // 64-frame ring.
            const size_t n = next(100);
            std::vector<float> in(n * channels);
            for (float& v : in)
                v = value++;
            std::vector<float> expected(n * channels);
            model.process(in, expected, n);
            // Exact equality is fair because a delay only moves values, and the counter stays far
            // below 2^24, where floats stop holding every integer.
            ASSERT_EQ(run(line, in, {n}), expected) << channels << " step " << step;
            ASSERT_EQ(line._writeIndex, model.write);
        }
    }
}

// The sample-by-sample step against the same model, with the values read back
// through written(), the mirror kept and clear() starting over.
TEST(DelayLine, StepMatchesTheFrameByFrameRule)
{
    AssertionsOff off;
    DelayLine line(16);
    ModelDelay model(16, 1);
    float value = 1.0f;
    std::vector<float> history;
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 300; ++step) {
            // Sets the delays 0, 18, 17, 16 and so on down to 11; 18 acts as 2 in a ring of 16.
            if (step % 37 == 0) {
                const uint32_t d = static_cast<uint32_t>(step % 19); // 0 and above the ring length too
                line.setDelay(d);
                model.delay = d;
            }
            if (step == 100) {
                line._settleCount = 5;
                model.settle = 5;
            }
            std::vector<float> expected(1);
            model.process({value}, expected, 1);
            ASSERT_EQ(line.step(value), expected[0]) << step;
            history.push_back(value++);
            // written(1) is the value just stepped in and written(16) the oldest in the ring. The
            // history bound keeps the first steps from asking for values not yet written.
            for (uint32_t n = 1; n <= 16 && n <= history.size(); ++n)
                ASSERT_EQ(line.written(n), history[history.size() - n]) << step;
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(line.ring()[16 + i], line.ring()[i]);
        }
        line.clear();
        // A new model has settle 0, which fits the line: the count of 5 set at step 100 has long
        // run out by the end of the round.
        model = ModelDelay(16, 1);
        model.delay = line._delay;
        history.clear();
        EXPECT_EQ(line._writeIndex, 0u);
        for (uint32_t i = 0; i < line.ringLength(); ++i)
            ASSERT_EQ(line.ring()[i], 0.0f);
    }
}

} // namespace
