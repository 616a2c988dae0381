/*
 * Pins down a sample buffer with two states: when mode is 0, eight lanes hold one repeated frame,
 * and when mode equals the channel count, the storage holds interleaved samples. Most tests build
 * a buffer with create or perSample, run one static operation, then check both mode and the raw
 * floats, since an operation may switch its destination between the states. The rest cover float
 * to integer conversion, interleaved output through channel maps, and dither. The dither generator
 * keeps its state between calls within a process, so the last test runs in a process of its own.
 * Inputs are mostly exact binary fractions, which allows comparison with ==.
 */
#include "engine/dsp/AudioBuffer.h"

#include "engine/dsp/SampleConversion.h"
#include "platform/signal/UniformRandom.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a per-sample buffer: create leaves mode at 0, so it has to be set by hand after the copy.
// The copy is sized by values and not by frames, so a caller must not pass more floats than the
// buffer's storage holds.
AudioBufferPtr perSample(int32_t frames, int32_t channels, const std::vector<float>& values)
{
    AudioBufferPtr b = AudioBuffer::create(frames, channels);
    std::memcpy(b->samples(), values.data(), values.size() * sizeof(float));
    b->mode = channels;
    return b;
}

// Copies raw storage whatever the mode is. For a constant buffer only the eight lanes are
// meaningful, so such checks pass n = 8, even where frames times channels is larger.
std::vector<float> floats(const AudioBuffer& b, size_t n) { return {b.samples(), b.samples() + n}; }

TEST(AudioBuffer, CreateGivesAConstantSilenceWithTheHeaderSet)
{
    for (int32_t c : {1, 2, 4, 8}) {
        for (int32_t frames : {0, 1, 7, 16384}) {
            AudioBufferPtr b = AudioBuffer::create(frames, c);
            EXPECT_EQ(b->mode, 0);
            EXPECT_EQ(b->channels, static_cast<uint32_t>(c));
            EXPECT_EQ(b->frameCapacity, frames);
            EXPECT_EQ(b->reserved, 4);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 32, 0u);
            // With the block on a 32-byte boundary and the samples 16 bytes in, the sample address
            // is a multiple of 16 but not of 32. Vector code that loads from samples() must not
            // assume 32-byte alignment.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b->samples()) - reinterpret_cast<uintptr_t>(b.get()), 16u);
            // The eight lanes must exist and be zero even for a capacity of 0 frames, because a
            // constant buffer is read through them.
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(b->samples()[i], 0.0f);
            EXPECT_TRUE(AudioBuffer::isSilent(*b, frames));
            EXPECT_TRUE(AudioBuffer::isSilent(*b, 100000)); // a constant buffer reads its lanes only
        }
    }
    // Three channels cannot repeat evenly across eight lanes; 1, 2, 4 and 8 can. A bad channel
    // count or a negative frame count throws, while 0 frames is accepted above.
    EXPECT_THROW(AudioBuffer::create(16, 3), std::invalid_argument);
    EXPECT_THROW(AudioBuffer::create(16, 0), std::invalid_argument);
    EXPECT_THROW(AudioBuffer::create(-1, 2), std::invalid_argument);
}

// A local buffer has create's header and layout, and its whole storage takes
// the operations' widest writes (a ragged per-sample end, the constant lanes).
TEST(AudioBuffer, LocalBuffersAreLaidOutAsCreatedOnes)
{
    engine::LocalAudioBuffer<5, 2> local;
    AudioBuffer& b = local.buffer();
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.channels, 2u);
    EXPECT_EQ(b.frameCapacity, 5);
    EXPECT_EQ(b.reserved, 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&b) % 32, 0u);
    // 5 frames of 2 channels are 10 samples, held in 16 floats plus 4 spare. With the 16-byte
    // header that makes 96 bytes, a multiple of the 32-byte alignment.
    EXPECT_EQ(sizeof(local), 16u + (16u + 4u) * sizeof(float));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.samples()[i], 0.0f);
    AudioBufferPtr src = perSample(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The destination is still constant here, so the call has to switch it to mode 2 as well as
    // write 1 + 0.5, 2 + 0.5 and so on.
    AudioBuffer::setSumWithScalar(b, *src, 0.5f, 5);
    EXPECT_EQ(b.mode, 2);
    EXPECT_EQ(floats(b, 10), (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f}));
    engine::LocalAudioBuffer<1> one;
    EXPECT_EQ(sizeof(one), 16u + 12u * sizeof(float)) << "the 8 lanes and the spare floats";
}

TEST(AudioBuffer, ConstantFramesFillTheLanesInTheNormalisedPattern)
{
    const float frame[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::vector<float>> expected = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 3, 4, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7, 8}};
    const int32_t counts[] = {1, 2, 4, 8};
    for (size_t i = 0; i < 4; ++i) {
        const size_t n = 4 * static_cast<size_t>(counts[i]);
        // Starting from per-sample 9s shows that setConstantFrame resets the mode and overwrites
        // old samples. Only the first counts[i] entries of frame may show up in the lanes.
        AudioBufferPtr b = perSample(4, counts[i], std::vector<float>(n, 9.0f));
        AudioBuffer::setConstantFrame(*b, frame);
        EXPECT_EQ(b->mode, 0) << counts[i];
        EXPECT_EQ(floats(*b, 8), expected[i]) << counts[i];

        // copyFrom normalises a constant source's lanes from its first channels.
        AudioBufferPtr src = AudioBuffer::create(4, counts[i]);
        // Writes 1 to 8 straight into the lanes, which for fewer than 8 channels is not a
        // repeating pattern. A mono copy must therefore give eight 1s, which a plain copy of the
        // lanes would not.
        std::memcpy(src->samples(), frame, sizeof(frame));
        AudioBufferPtr dst = perSample(4, counts[i], std::vector<float>(n, 9.0f));
        AudioBuffer::copyFrom(*dst, *src, 4);
        EXPECT_EQ(dst->mode, 0);
        EXPECT_EQ(floats(*dst, 8), expected[i]) << counts[i];
    }
}

TEST(AudioBuffer, CopyFromTakesAPerSampleSignal)
{
    std::vector<float> v(24);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i);
    AudioBufferPtr src = perSample(12, 2, v);
    AudioBufferPtr dst = AudioBuffer::create(12, 2);
    AudioBuffer::copyFrom(*dst, *src, 12);
    EXPECT_EQ(dst->mode, 2);
    EXPECT_EQ(floats(*dst, 24), v);
}

TEST(AudioBuffer, SilenceThreshold)
{
    struct Row {
        float sample;
        bool silent;
    };
    // The limit is inclusive: 2^-23 is about 1.192e-7 and still silent, while 1.2e-7 just exceeds
    // it. NaN must count as sound, so the test has to be of the form "within the limit", which NaN
    // fails, and not "above the limit".
    for (const Row r : {Row{0x1p-23f, true}, Row{-0x1p-23f, true}, Row{1.2e-7f, false}, Row{-1.2e-7f, false},
                        Row{kNaN, false}, Row{kInf, false}, Row{-0.0f, true}}) {
        // Index 5 is frame 2, channel 1, so a check over 2 frames reads indices 0 to 3 and misses
        // it, while one over 4 frames finds it.
        AudioBufferPtr b = perSample(4, 2, {0, 0, 0, 0, 0, r.sample, 0, 0});
        EXPECT_EQ(AudioBuffer::isSilent(*b, 4), r.silent) << r.sample;
        EXPECT_TRUE(AudioBuffer::isSilent(*b, 2)); // the sample lies in frame 2
        const float frame[] = {0.0f, r.sample};
        AudioBuffer::setConstantFrame(*b, frame);
        // A constant buffer is judged by its lanes even when 0 frames are asked for, so a loud
        // constant frame is not silent here.
        EXPECT_EQ(AudioBuffer::isSilent(*b, 0), r.silent) << r.sample;
    }
    AudioBufferPtr loud = perSample(4, 1, {1, 1, 1, 1});
    // For a per-sample buffer the frame count does bound the read: 0 frames look at no sample, so
    // even full-scale content reports silence.
    EXPECT_TRUE(AudioBuffer::isSilent(*loud, 0));
}

TEST(AudioBuffer, MonoAndStereoLayouts)
{
    // The downmix is the average of left and right: (1 + 3) / 2 = 2, (-2 + 2) / 2 = 0, (4 + 0) / 2
    // = 2.
    AudioBufferPtr stereo = perSample(5, 2, {1, 3, -2, 2, 0.5f, 0.5f, 4, 0, 1, -1});
    AudioBufferPtr mono = AudioBuffer::create(5, 1);
    AudioBuffer::setMonoDownmix(*mono, *stereo, 5);
    EXPECT_EQ(mono->mode, 1);
    EXPECT_EQ(floats(*mono, 5), (std::vector<float>{2, 0, 0.5f, 2, 0}));

    AudioBufferPtr up = AudioBuffer::create(5, 2);
    // The upmix copies the mono sample to both sides with no gain change, so 0.5 becomes the pair
    // 0.5, 0.5.
    AudioBuffer::setStereoUpmix(*up, *mono, 5);
    EXPECT_EQ(up->mode, 2);
    EXPECT_EQ(floats(*up, 10), (std::vector<float>{2, 2, 0, 0, 0.5f, 0.5f, 2, 2, 0, 0}));

    const float lr[] = {0.25f, 0.75f};
    AudioBuffer::setConstantFrame(*stereo, lr);
    // Both destinations are still per-sample from the steps above, so this also checks that a
    // constant source turns them constant. (0.25 + 0.75) / 2 gives 0.5 in all eight lanes, not
    // only the first.
    AudioBuffer::setMonoDownmix(*mono, *stereo, 5);
    EXPECT_EQ(mono->mode, 0);
    EXPECT_EQ(floats(*mono, 8), std::vector<float>(8, 0.5f));
    AudioBuffer::setStereoUpmix(*up, *mono, 5);
    EXPECT_EQ(up->mode, 0);
    EXPECT_EQ(floats(*up, 8), std::vector<float>(8, 0.5f));
}

TEST(AudioBuffer, StereoTimesMonoShortcutsToConstantZero)
{
    AudioBufferPtr src = perSample(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    AudioBufferPtr dst = perSample(4, 2, std::vector<float>(8, 9.0f));
    // A NaN gain is treated like zero, so it must not spread into the output. Comparison with 0.0f
    // also accepts -0.0f, so the sign of the resulting zeros is not pinned down.
    for (float g : {0.0f, -0.0f, kNaN}) {
        AudioBufferPtr gain = AudioBuffer::create(4, 1);
        AudioBuffer::setConstantFrame(*gain, &g);
        AudioBuffer::setStereoTimesMono(*dst, *src, *gain, 4);
        EXPECT_EQ(dst->mode, 0) << g;
        EXPECT_EQ(floats(*dst, 8), std::vector<float>(8, 0.0f)) << g;
    }
    // A constant zero source does the same whatever the gain.
    AudioBufferPtr zero = AudioBuffer::create(4, 2);
    AudioBufferPtr gain = perSample(4, 1, {1, 2, 3, 4});
    // The loop left dst constant, so the mode is set back by hand; otherwise the check below would
    // hold even if the call did nothing.
    dst->mode = 2;
    AudioBuffer::setStereoTimesMono(*dst, *zero, *gain, 4);
    EXPECT_EQ(dst->mode, 0);

    // Each gain sample scales both channels of its frame: frame 1 is (3, 4) * 2 = (6, 8), and
    // frame 3 is (7, 8) * 4 = (28, 32). The destination goes back to per-sample.
    AudioBuffer::setStereoTimesMono(*dst, *src, *gain, 4);
    EXPECT_EQ(dst->mode, 2);
    EXPECT_EQ(floats(*dst, 8), (std::vector<float>{1, 2, 6, 8, 15, 18, 28, 32}));
}

TEST(AudioBuffer, PlanarExchange)
{
    std::vector<float> left = {0.5f, -0.25f, 0.125f, 1.0f, -2.0f};
    std::vector<float> right = {-0.5f, 0.25f, 3.0f, 0.0f, 1.0f};
    AudioBufferPtr b = AudioBuffer::create(5, 2);
    // The return value is the peak over both channels, here right[2] = 3.0. With no frames, as
    // below, it is 0.
    EXPECT_EQ(AudioBuffer::setStereoFromPlanar(*b, {left.data(), right.data()}, 5), 3.0f);
    EXPECT_EQ(b->mode, 2);
    EXPECT_EQ(floats(*b, 10), (std::vector<float>{0.5f, -0.5f, -0.25f, 0.25f, 0.125f, 3.0f, 1.0f, 0.0f, -2.0f, 1.0f}));
    EXPECT_EQ(AudioBuffer::setStereoFromPlanar(*b, {left.data(), right.data()}, 0), 0.0f);

    std::vector<float> l2(5, 9.0f), r2(5, 9.0f);
    // Fills the buffer again so that the read-back does not depend on what the zero-frame call
    // left in it.
    AudioBuffer::setStereoFromPlanar(*b, {left.data(), right.data()}, 5);
    AudioBuffer::copyToPlanar(*b, {l2.data(), r2.data()}, 5);
    EXPECT_EQ(l2, left);
    EXPECT_EQ(r2, right);

    std::vector<float> mono(5);
    // A stereo buffer is averaged down to the mono array: (0.125 + 3.0) / 2 = 1.5625 and (-2.0 +
    // 1.0) / 2 = -0.5.
    AudioBuffer::copyToMonoArray(*b, mono.data(), 5);
    EXPECT_EQ(mono, (std::vector<float>{0.0f, 0.0f, 1.5625f, 0.5f, -0.5f}));

    // A constant mono buffer repeats its value; other channel counts write nothing.
    AudioBufferPtr c = AudioBuffer::create(5, 1);
    const float v = 0.75f;
    AudioBuffer::setConstantFrame(*c, &v);
    std::fill(l2.begin(), l2.end(), 9.0f);
    std::fill(r2.begin(), r2.end(), 9.0f);
    AudioBuffer::copyToPlanar(*c, {l2.data(), r2.data()}, 5);
    EXPECT_EQ(l2, std::vector<float>(5, 0.75f));
    // A mono buffer fills only the first plane; the second keeps its 9s, so a caller wanting both
    // sides must upmix first.
    EXPECT_EQ(r2, std::vector<float>(5, 9.0f));
    AudioBuffer::copyToMonoArray(*c, mono.data(), 5);
    EXPECT_EQ(mono, std::vector<float>(5, 0.75f));

    AudioBufferPtr quad = AudioBuffer::create(5, 4);
    std::fill(l2.begin(), l2.end(), 9.0f);
    AudioBuffer::copyToPlanar(*quad, {l2.data(), r2.data()}, 5);
    // Writes to l2 as well, so the single check below covers both calls: either one writing its
    // zeros would disturb the 9s.
    AudioBuffer::copyToMonoArray(*quad, l2.data(), 5);
    EXPECT_EQ(l2, std::vector<float>(5, 9.0f));
}

// --- interleaved writers ------------------------------------------------------------------

TEST(SampleConversion, TruncatesSaturatesAndMapsNaNToZero)
{
    struct Row {
        float x;
        int16_t i16;
        int32_t i24;
        int32_t i32;
    };
    // The scales are 2^15, 2^23 and 2^31, and fractions are cut towards zero: -0.00002 * 2^23 is
    // about -167.8 and becomes -167, not -168. Full scale is lopsided: -1.0 lands exactly on the
    // lowest code, but 1.0 would be one past the highest and has to saturate. In 32 bits the
    // largest float below 1 gives only 2147483520, so 0x7FFFFFFF is reached by saturation alone.
    const Row rows[] = {
        {1.0f, 32767, 8388607, 0x7FFFFFFF},
        {-1.0f, -32768, -8388608, INT32_MIN},
        {0.99999f, 32767, 8388524, 2147462144},
        {-0.00002f, 0, -167, -42949},
        {3.0f, 32767, 8388607, 0x7FFFFFFF},
        {-3.0f, -32768, -8388608, INT32_MIN},
        {0.5f, 16384, 4194304, 0x40000000},
        {0.0f, 0, 0, 0},
        {kNaN, 0, 0, 0},
        {-kNaN, 0, 0, 0},
        {kInf, 32767, 8388607, 0x7FFFFFFF},
        {-kInf, -32768, -8388608, INT32_MIN},
        {1e30f, 32767, 8388607, 0x7FFFFFFF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(engine::floatToInt16(r.x), r.i16) << r.x;
        EXPECT_EQ(engine::floatToInt24(r.x), r.i24) << r.x;
        EXPECT_EQ(engine::floatToInt32(r.x), r.i32) << r.x;
    }
}

// The same samples through the writers' fast path (identity map, 8 frames) and
// their per-channel path (a swapping map) give the same codes.
TEST(AudioBuffer, IntegerWritersOnBothPaths)
{
    const std::vector<float> values = {1.0f,  -1.0f, 0.99999f, -0.00002f, 3.0f, kNaN, 0.5f,  -kInf,
                                       0.25f, -0.5f, 1e-9f,    -3.0f,     kInf, 0.0f, -0.0f, 0.75f};
    AudioBufferPtr b = perSample(8, 2, values);
    const uint32_t identity[] = {0, 1};
    const uint32_t swapped[] = {1, 0};

    std::vector<int16_t> fast16(16), slow16(16);
    AudioBuffer::writeInterleavedInt16(*b, fast16.data(), 8, 2, identity);
    AudioBuffer::writeInterleavedInt16(*b, slow16.data(), 8, 2, swapped);
    std::vector<int32_t> fast32(16), slow32(16);
    AudioBuffer::writeInterleavedInt32(*b, fast32.data(), 8, 2, identity);
    AudioBuffer::writeInterleavedInt32(*b, slow32.data(), 8, 2, swapped);
    std::vector<uint8_t> fast24(48), slow24(48);
    AudioBuffer::writeInterleavedInt24(*b, fast24.data(), 8, 2, identity);
    AudioBuffer::writeInterleavedInt24(*b, slow24.data(), 8, 2, swapped);
    for (size_t i = 0; i < values.size(); ++i) {
        // Flipping the lowest bit gives the partner channel in the same frame, so 4 pairs with 5.
        // That is where the swapping map puts the sample.
        const size_t other = i ^ 1u;
        EXPECT_EQ(fast16[i], engine::floatToInt16(values[i])) << i;
        EXPECT_EQ(slow16[other], fast16[i]) << i;
        EXPECT_EQ(fast32[i], engine::floatToInt32(values[i])) << i;
        EXPECT_EQ(slow32[other], fast32[i]) << i;
        // 24-bit samples are packed in 3 bytes with no padding, so sample i starts at byte 3 * i,
        // and 8 stereo frames take 48 bytes.
        EXPECT_EQ(std::memcmp(&fast24[3 * i], &slow24[3 * other], 3), 0) << i;
    }
    // Fixed codes as well as the comparison above, so that a fault shared by the writers and the
    // single-sample converters would still show.
    EXPECT_EQ(fast16[0], 32767);
    EXPECT_EQ(fast16[1], -32768);
    EXPECT_EQ(fast16[5], 0); // NaN
    EXPECT_EQ(fast32[0], 0x7FFFFFFF);
    EXPECT_EQ(fast32[1], INT32_MIN);
    // 0.5 is the bytes 00 00 40.
    EXPECT_EQ(fast24[18], 0x00);
    EXPECT_EQ(fast24[19], 0x00);
    EXPECT_EQ(fast24[20], 0x40);
    // 1.0 is FF FF 7F, -1.0 is 00 00 80, NaN 00 00 00.
    EXPECT_EQ((std::vector<uint8_t>(fast24.begin(), fast24.begin() + 6)),
              (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
    EXPECT_EQ((std::vector<uint8_t>(fast24.begin() + 15, fast24.begin() + 18)), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(AudioBuffer, ChannelMapsPlaceAndLeaveChannels)
{
    AudioBufferPtr b = perSample(3, 2, {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f});
    // The map is indexed by buffer channel and gives the output channel: 0 goes to 2 and 1 to 3.
    // Outputs 0 and 1 are not named, so they must keep what the caller had there, not be zeroed.
    const uint32_t toUpperPair[] = {2, 3};
    std::vector<float> out(12, 9.0f);
    AudioBuffer::writeInterleavedFloat(*b, out.data(), 3, 4, toUpperPair, false);
    EXPECT_EQ(out, (std::vector<float>{9, 9, 0.5f, -0.5f, 9, 9, 0.25f, -0.25f, 9, 9, 1.0f, -1.0f}));

    std::vector<int16_t> out16(12, 7);
    AudioBuffer::writeInterleavedInt16(*b, out16.data(), 3, 4, toUpperPair);
    EXPECT_EQ(out16, (std::vector<int16_t>{7, 7, 16384, -16384, 7, 7, 8192, -8192, 7, 7, 32767, -32768}));

    std::vector<uint8_t> out24(36, 0xEE);
    AudioBuffer::writeInterleavedInt24(*b, out24.data(), 3, 4, toUpperPair);
    // An output frame is 4 channels * 3 bytes = 12 bytes. The first 6 belong to the unmapped
    // channels and stay 0xEE; byte 6 starts channel 2, where 0.5 is stored low byte first.
    for (size_t frame = 0; frame < 3; ++frame)
        for (size_t byte = 0; byte < 6; ++byte)
            EXPECT_EQ(out24[frame * 12 + byte], 0xEE) << frame;
    EXPECT_EQ(out24[6], 0x00);
    EXPECT_EQ(out24[8], 0x40);
}

TEST(AudioBuffer, FloatWriterRepeatsAConstantFrameAndClips)
{
    AudioBufferPtr b = AudioBuffer::create(3, 2);
    const float frame[] = {0.25f, -0.5f};
    AudioBuffer::setConstantFrame(*b, frame);
    const uint32_t identity[] = {0, 1};
    std::vector<float> out(6, 9.0f);
    // The buffer is constant, so the writer must repeat the lanes for each frame and not step
    // through storage as if it held per-sample data.
    AudioBuffer::writeInterleavedFloat(*b, out.data(), 3, 2, identity, false);
    EXPECT_EQ(out, (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f, 0.25f, -0.5f}));

    AudioBufferPtr loud = perSample(2, 2, {1.5f, -3.0f, 0.5f, -1.0f});
    // The last argument turns on clipping to -1..1: 1.5 becomes 1.0 and -3.0 becomes -1.0. Only 2
    // frames are written, so just the first 4 floats are compared; the rest are left from the call
    // before.
    AudioBuffer::writeInterleavedFloat(*loud, out.data(), 2, 2, identity, true);
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 4)), (std::vector<float>{1.0f, -1.0f, 0.5f, -1.0f}));
    AudioBuffer::writeInterleavedFloat(*loud, out.data(), 2, 2, identity, false);
    EXPECT_EQ(out[0], 1.5f);

    // A new buffer writes zeros.
    AudioBufferPtr silent = AudioBuffer::create(3, 2);
    AudioBuffer::writeInterleavedFloat(*silent, out.data(), 3, 2, identity, false);
    EXPECT_EQ(out, std::vector<float>(6, 0.0f));
}

TEST(AudioBuffer, StridedConvertersRepeatWithAZeroStep)
{
    const float src[] = {0.5f, 0.25f};
    std::vector<int16_t> out(6, 1);
    // Arguments run source, start, step, then destination, start, step, then count. Source step 0
    // reads src[1] = 0.25 three times, giving 8192 at indices 1, 3 and 5; the gaps keep their 1s.
    engine::convertFloatToInt16Strided(src, 1, 0, out.data(), 1, 2, 3);
    EXPECT_EQ(out, (std::vector<int16_t>{1, 8192, 1, 8192, 1, 8192}));
    std::vector<int32_t> out32(3);
    // A negative destination step writes backwards: 0.5 goes to index 2 and 0.25 to index 1. With
    // a count of 2, index 0 is not touched.
    engine::convertFloatToInt32Strided(src, 0, 1, out32.data(), 2, -1, 2);
    EXPECT_EQ(out32, (std::vector<int32_t>{0, 0x20000000, 0x40000000}));
}

// --- dither ------------------------------------------------------------------------------------

TEST(AudioBuffer, DitherAmplitudesAndTheSilentCode)
{
    std::vector<float> samples(2048, 0.5f);
    // Codes outside 0 to 3, on either side, must leave the samples exactly as they were.
    engine::addTpdfDither(samples.data(), 4, 2048);
    EXPECT_EQ(samples, std::vector<float>(2048, 0.5f));
    engine::addTpdfDither(samples.data(), -1, 2048);
    EXPECT_EQ(samples, std::vector<float>(2048, 0.5f));

    const float amplitudes[] = {0x1p-8f, 0x1p-16f, 0x1p-24f, 0x1p-32f};
    for (int32_t code = 0; code < 4; ++code) {
        // Dithering zeros leaves the noise itself in the buffer, so its bounds and energy can be
        // measured directly.
        std::vector<float> zeros(3000, 0.0f); // more than one run
        engine::addTpdfDither(zeros.data(), code, 3000);
        double energy = 0.0;
        for (float z : zeros) {
            ASSERT_LT(std::fabs(z), 2.0f * amplitudes[code]) << code;
            energy += static_cast<double>(z) * static_cast<double>(z);
        }
        // Triangular on (-2A, 2A): variance 2A^2/3.
        const double a = static_cast<double>(amplitudes[code]);
        // Each of the two uniform draws on (-A, A) has variance A^2/3, and the sum has twice that.
        // The tolerance is 30% of the expected value, far wider than the scatter of a 3000-sample
        // mean, so chance should not fail it.
        EXPECT_NEAR(energy / 3000.0, 2.0 * a * a / 3.0, 0.2 * a * a) << code;
    }
}

// Holds only if no dither has run earlier in the process, since any such call would have moved the
// generator on from its start seed.
bool firstDitherFollowsTheStartSeed()
{
    std::vector<float> samples(1024, 0.0f);
    engine::addTpdfDither(samples.data(), engine::kDither16Bit, 1024);
    uint32_t seed = 12345678;
    std::vector<float> r1(1024), r2(1024);
    platform::signal::fillUniform(r1.data(), 1024, -0x1p-16f, 0x1p-16f, seed);
    platform::signal::fillUniform(r2.data(), 1024, -0x1p-16f, 0x1p-16f, seed);
    // The match is exact, not approximate. It works because the samples start at zero, so adding
    // the noise brings no rounding beyond that of r1 + r2, and because r2 is drawn only after the
    // whole of r1.
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != r1[i] + r2[i])
            return false;
    return true;
}

// Run in a fresh process: the first dither after program start follows from
// the seed 12345678, r1 for all samples first and then r2.
TEST(AudioBufferDeathTest, DitherIsReproducibleFromProgramStart)
{
    // The threadsafe style starts the test binary again for the child, so it does not inherit
    // generator state moved on by earlier dither tests, as a plain fork would. It has to be set
    // before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(firstDitherFollowsTheStartSeed() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
