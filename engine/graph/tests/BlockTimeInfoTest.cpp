/*
 * Pins the arithmetic that turns sample offsets into beat positions and back, and the time
 * signature and bar/beat rules built on it. One fixture supplies only a tempo, the other
 * per-sample arrays, so that both ways of finding a position are covered with numbers that can be
 * worked out by hand. Three time formats meet here: beatPositionAt takes whole samples,
 * beatsBetween and offsetOfBeat take samples with 8 low order bits, and mapPosition takes samples
 * with 32 fraction bits. The search for a beat offset is compared with a plain linear scan.
 */
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/FixedPoint.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using engine::BarBeatPosition;
using engine::BlockTimeInfo;
using engine::kOneBeat;
using engine::TimeSignature;
using engine::TimeSignatureEntry;

// Packs a signature: numerator from bit 26, denominator as a power of two from bit 4, dotted flag
// in bit 3, beat unit as a power of two in bits 0 to 2. word(4, 2, 4) is 0x10000000 + 0x20 + 4 =
// 0x10000024. A beat unit exponent above 7 would run into the dotted flag.
constexpr uint32_t word(uint32_t numerator, uint32_t denominatorExponent, uint32_t beatUnitExponent,
                        bool dotted = false)
{
    return (numerator << 26) | (denominatorExponent << 4) | (dotted ? 8u : 0u) | beatUnitExponent;
}

constexpr uint32_t k44 = word(4, 2, 4);
// Six over 2^3 = 8, with the same beat length of 2^4 = 16 as k44.
constexpr uint32_t k68 = word(6, 3, 4);

// A playing block at 120 BPM, 48 kHz, without per-sample arrays.
struct TempoBlock {
    double tempo = 120.0;
    BlockTimeInfo time;

    TempoBlock()
    {
        // Points into this same object, so a copied TempoBlock would go on reading the tempo of
        // its source.
        time.tempo = &tempo;
        time.sampleRate = 48000.0;
        time.sampleRateReciprocal = 1.0 / 48000.0;
        time.frames = 256;
        time.playing = 1;
        time.position = 5 * kOneBeat;
        // Four beats ahead of the primary position. mapPosition adds exactly this difference.
        time.secondaryPosition = 9 * kOneBeat;
    }
};

TEST(BlockTimeInfo, TempoGivesTheBeatsOfSamplesWithoutArrays)
{
    TempoBlock block;
    // 24000 samples at 120 beats per minute and 48 kHz are exactly one beat.
    EXPECT_EQ(block.time.beatPositionAt(24000), block.time.position + kOneBeat);
    EXPECT_EQ(block.time.beatsBetween(256 << 8, (256 + 12000) << 8), 0) << "to is held to the block's frames";
    // With 256 frames the end of the next range would be held back to 256 << 8, as just shown, so
    // the block is made long enough for 24000 samples.
    block.time.frames = 48000;
    EXPECT_EQ(block.time.beatsBetween(0, 24000 << 8), kOneBeat);
    // Only the length of the range counts at a steady tempo: 100 to 228 spans the same beats as
    // the first 128 samples.
    EXPECT_EQ(block.time.beatsBetween(100 << 8, 228 << 8), block.time.beatPositionAt(128) - block.time.position);
    // The fallback cancels in the mapping.
    EXPECT_EQ(block.time.mapPosition(kOneBeat, int64_t{77} << 32), kOneBeat + 4 * kOneBeat);
}

// A float has 24 significant bits, so odd counts above 2^24 have no exact value. The loss is part
// of the expected result, and a calculation in double would fail here.
TEST(BlockTimeInfo, SampleCountsPassThroughSinglePrecision)
{
    TempoBlock block;
    block.time.frames = 1 << 25;
    // 2^24 + 1 is not a float: it rounds to 2^24.
    EXPECT_EQ(block.time.beatPositionAt((1 << 24) + 1), block.time.beatPositionAt(1 << 24));
}

TEST(BlockTimeInfo, StoppedWithoutArraysEveryDistanceIsZero)
{
    TempoBlock block;
    block.time.playing = 0;
    // The pair 0 and 256 << 8 in the list below spans the whole block and is answered from this
    // field, so it has to be zero as well.
    block.time.beatsAdvanced = 0;
    // Taken in every pairing, these also give empty, reversed and negative ranges.
    const int32_t offsets[] = {0, 1, 255, 256 << 8, 100 << 8, -(5 << 8)};
    for (int32_t from : offsets)
        for (int32_t to : offsets)
            EXPECT_EQ(block.time.beatsBetween(from, to), 0) << from << " " << to;
    for (int32_t sample : {0, 1, 100, 255, 100000})
        EXPECT_EQ(block.time.beatPositionAt(sample), block.time.position) << sample;
    // No distance is ever covered while stopped, so the search falls back to its start, 0.
    EXPECT_EQ(block.time.offsetOfBeat(kOneBeat, 0, 256 << 8), 0);
}

TEST(BlockTimeInfo, WholeBlockDistanceIsTheStoredAdvance)
{
    TempoBlock block;
    block.time.beatsAdvanced = 12345;
    // Any use of these entries would give a result far from 12345.
    const int64_t garbage[2] = {int64_t{1} << 50, -(int64_t{1} << 50)};
    block.time.cumulativePositions = garbage; // not read
    EXPECT_EQ(block.time.beatsBetween(0, 256 << 8), 12345);
    // Shifting out the low 8 bits leaves samples 0 and 256, so this still counts as the whole
    // block.
    EXPECT_EQ(block.time.beatsBetween(0x7f, (256 << 8) | 0x10), 12345) << "the order bits are not looked at";
}

// A block of 64 frames whose per-sample arrays say: primary position 100 +
// 10 i, secondary 1000 + 7 i, cumulative 3 i (i = 0 ... 64).
struct ArrayBlock {
    BlockTimeInfo time;
    std::vector<int64_t> primary, secondary, cumulative;

    explicit ArrayBlock(int32_t step = 0)
    {
        const int32_t entries = 64;
        // Runs to 64 inclusive, which makes 65 entries: the end of the block needs an index of its
        // own.
        for (int32_t i = 0; i <= entries; ++i) {
            primary.push_back(100 + 10 * i);
            secondary.push_back(1000 + 7 * i);
            cumulative.push_back(3 * i);
        }
        // The frames grow with the step while the arrays keep their 65 entries, so a sample has to
        // be shifted right by arrayStep before it can serve as an index.
        time.frames = entries << step;
        time.arrayStep = step;
        // The pointers are taken after the loop, because push_back may move the storage while the
        // vectors still grow.
        time.positions = primary.data();
        time.secondaryPositions = secondary.data();
        time.cumulativePositions = cumulative.data();
    }
};

TEST(BlockTimeInfo, ArraysGiveEveryLookupByIndex)
{
    ArrayBlock block;
    EXPECT_EQ(block.time.beatPositionAt(7), 170);
    EXPECT_EQ(block.time.beatsBetween(2 << 8, 9 << 8), 21);
    // 90 is held to 64, which gives 3 x 64 - 3 x 2 = 186.
    EXPECT_EQ(block.time.beatsBetween(2 << 8, 90 << 8), 3 * 62) << "to held to the frames";
    // Sample time 5.25 rounds up to sample 6: p + (1000 + 42) - (100 + 60).
    EXPECT_EQ(block.time.mapPosition(50, (int64_t{5} << 32) | 0x40000000), 50 + 1042 - 160);
    // A time without a fraction uses its own entry, 5, with no step up to the next sample.
    EXPECT_EQ(block.time.mapPosition(50, int64_t{5} << 32), 50 + 1035 - 150);
}

TEST(BlockTimeInfo, OversampledCopiesIndexTheArraysByTheirStep)
{
    ArrayBlock block(2);
    EXPECT_EQ(block.time.beatPositionAt(28), 170); // 28 >> 2 = 7
    // 8 >> 2 and 36 >> 2 are entries 2 and 9, the same pair as in the test without a step.
    EXPECT_EQ(block.time.beatsBetween(8 << 8, 36 << 8), 21);
}

TEST(BlockTimeInfo, LookupsStayInsideTheArrays)
{
    ArrayBlock block;
    EXPECT_EQ(block.time.beatPositionAt(-3), 100);
    // Single positions are held to the last frame, 63, and not to the closing entry 64 that a
    // range may read.
    EXPECT_EQ(block.time.beatPositionAt(5000), 100 + 10 * 63);
    // A negative sample time (24-bit sign kept) maps at sample 0.
    EXPECT_EQ(block.time.mapPosition(0, -(int64_t{3} << 32)), 1000 - 100);
}

// The first i in [from, to] with C[i] >= C[from] + n, whole samples; -1 when
// there is none.
int32_t referenceOffset(const std::vector<int64_t>& c, int64_t n, int32_t from, int32_t to)
{
    // The search begins at the whole sample that holds from, and the sum there is the base for the
    // distance.
    const int32_t lo = from >> 8;
    for (int32_t i = lo; i <= (to >> 8); ++i)
        if (c[static_cast<size_t>(i)] >= c[static_cast<size_t>(lo)] + n)
            return i << 8;
    // Cannot be confused with a found offset, since those are zero or more for the starts used
    // here.
    return -1;
}

TEST(BlockTimeInfo, OffsetOfBeatFindsTheFirstSampleThatReachesTheDistance)
{
    // An uneven cumulative curve over 1024 frames with flat stretches.
    BlockTimeInfo time;
    std::vector<int64_t> c(1025);
    int64_t sum = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        c[i] = sum;
        // Samples divisible by 5 or 7 add nothing, which makes the flat stretches. The curve
        // starts 0, 0, 1000, 3000, 6000, so a distance of 2000 from sample 0 is first reached at
        // sample 3, offset 768.
        sum += (i % 7 == 0) ? 0 : static_cast<int64_t>(i % 5) * 1000;
    }
    time.frames = 1024;
    time.cumulativePositions = c.data();
    // The range lengths 10 and 17 lie on either side of 16, the longest range for which a distance
    // out of reach has to give back from itself. The distance 2^40 is out of reach everywhere, as
    // a sample adds at most 4000.
    for (int32_t from : {0, 3 << 8, 100 << 8, 1000 << 8})
        for (int32_t to : {from + (10 << 8), from + (17 << 8), 1024 << 8})
            for (int64_t n : {int64_t{1}, int64_t{2000}, int64_t{70000}, int64_t{1} << 40}) {
                if (to > (1024 << 8))
                    continue;
                const int32_t offset = time.offsetOfBeat(n, from, to);
                const int32_t expected = referenceOffset(c, n, from, to);
                if (expected >= 0) {
                    EXPECT_EQ(offset, expected) << from << " " << to << " " << n;
                } else {
                    // Not reached: a whole sample of the range, from's when the range is short.
                    EXPECT_EQ(offset & 0xff, 0);
                    EXPECT_GE(offset, from);
                    EXPECT_LE(offset, to);
                    if ((to >> 8) - (from >> 8) <= 16) {
                        EXPECT_EQ(offset, from) << from << " " << to << " " << n;
                    }
                }
            }
    // A distance of zero or less is met at once, so from is returned untouched, low bits included,
    // whereas a found offset is a whole sample.
    EXPECT_EQ(time.offsetOfBeat(0, (5 << 8) | 3, 9 << 8), (5 << 8) | 3);
    EXPECT_EQ(time.offsetOfBeat(-7, (5 << 8) | 3, 9 << 8), (5 << 8) | 3);
    time.cumulativePositions = nullptr;
    EXPECT_EQ(time.offsetOfBeat(100, (5 << 8) | 3, 9 << 8), (5 << 8) | 3);
}

TEST(BlockTimeInfo, TimeSignatureAtReadsTheTableOrTheDefault)
{
    BlockTimeInfo time;
    time.frames = 2;
    const TimeSignature fourFour{time.timeSignatureAt(0).word};
    // Without a table the lookup still returns a usable entry, so callers need no null check.
    EXPECT_EQ(fourFour.word, TimeSignature::kDefault);
    EXPECT_EQ(time.timeSignatureAt(0).position, 0);
    const TimeSignatureEntry table[2] = {{0, k44, 0, 0, false}, {kOneBeat, k68, 1, 2, true}};
    time.timeSignatures = table;
    EXPECT_EQ(time.timeSignatureAt(1).word, k68);
    // Equal addresses show that the entry is returned by reference, so the table has to outlive
    // its use.
    EXPECT_EQ(&time.timeSignatureAt(1), &table[1]);
}

TEST(BlockTimeInfo, ClearZeroesAllButTheIndexes)
{
    BlockTimeInfo time;
    // Fills every byte with a value that is not zero, so a field that clear() misses shows up
    // below.
    std::memset(static_cast<void*>(&time), 0x7b, sizeof(time));
    time.clear();
    EXPECT_EQ(time.indexes[0], -1);
    EXPECT_EQ(time.indexes[1], -1);
    for (BlockTimeInfo* copy : time.oversampledCopies)
        EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(time.position, 0);
    EXPECT_EQ(time.transportSeconds, 0.0);
    EXPECT_EQ(time.tempo, nullptr);
    EXPECT_EQ(time.uiTick, 0);
    EXPECT_EQ(time.playing, 0);
    EXPECT_EQ(time.cumulativePositions, nullptr);
    EXPECT_EQ(time.blockCounter, 0);
    EXPECT_EQ(time.shuffleAmount, 0.0);
    EXPECT_EQ(time.sampleRate, 0.0);
    EXPECT_EQ(time.beatsPerSample, 0);
    EXPECT_EQ(time.frames, 0);
    EXPECT_EQ(time.framesReciprocal, 0.0f);
    EXPECT_EQ(time.arrayStep, 0);
    EXPECT_EQ(time.crossfader, nullptr);
    EXPECT_EQ(time.processorIndex, 0);
}

TEST(BlockTimeInfo, CopiesDropTheCopyPointersAndOversampledCopiesScale)
{
    BlockTimeInfo base;
    base.frames = 128;
    base.framesReciprocal = 1.0f / 128.0f;
    base.sampleRate = 44100.0;
    base.sampleRateReciprocal = 1.0 / 44100.0;
    base.samplePosition = 1000;
    base.scaledTransportValue = 3;
    base.arrayStep = 0;
    base.blockCounter = 42;
    base.beatsAdvanced = 777;
    base.processorIndex = 3;
    BlockTimeInfo other;
    base.oversampledCopies[0] = &other;

    BlockTimeInfo plain;
    plain.copyFrom(base);
    // A plain copy starts without oversampled copies of its own instead of sharing those of its
    // source.
    EXPECT_EQ(plain.oversampledCopies[0], nullptr);
    EXPECT_EQ(plain.blockCounter, 42);
    EXPECT_EQ(plain.frames, 128);
    EXPECT_EQ(plain.processorIndex, 3);

    BlockTimeInfo x4;
    base.makeOversampledCopy(x4, 2);
    // The copy is filed under exponent minus one and the base keeps its address, so x4 has to stay
    // alive while the base refers to it.
    EXPECT_EQ(base.oversampledCopies[1], &x4);
    EXPECT_EQ(base.oversampledCopies[0], &other);
    EXPECT_EQ(x4.oversampledCopies[0], nullptr);
    EXPECT_EQ(x4.frames, 512);
    EXPECT_EQ(x4.arrayStep, 2);
    EXPECT_EQ(x4.samplePosition, 4000);
    EXPECT_EQ(x4.scaledTransportValue, 12);
    EXPECT_EQ(x4.sampleRate, 176400.0);
    EXPECT_EQ(x4.sampleRateReciprocal, 1.0 / 176400.0);
    // Not scaled along with frames: it stays at 1/128 although the copy has 512 frames, so the
    // product of the two is 4 here.
    EXPECT_EQ(x4.framesReciprocal, 1.0f / 128.0f);
    EXPECT_EQ(x4.blockCounter, 42);
    // The copy covers the same stretch of time with more samples, so its advance in beats is
    // unchanged.
    EXPECT_EQ(x4.beatsAdvanced, 777);
    // The worker's thread stays with the oversampled copy.
    EXPECT_EQ(x4.processorIndex, 3);

    BlockTimeInfo untouched;
    untouched.frames = 9;
    // The exponents 0 and 5 are refused without writing to the destination, so its 9 frames
    // survive.
    base.makeOversampledCopy(untouched, 0);
    base.makeOversampledCopy(untouched, 5);
    EXPECT_EQ(untouched.frames, 9);
}

TEST(BlockTimeInfo, GrooveShuffleMovesOffBeatPositionsOnly)
{
    BlockTimeInfo time;
    time.shuffleRate = 1.0;
    time.shuffleAmount = 0.25;
    struct Case {
        int64_t position;
        int64_t shift;
    };
    // At this rate the shift is amount x 2^28 x (1 - cos(2 pi x fraction)). It is zero on whole
    // beats and largest halfway, where the bracket is 2 and 0.25 x 2^29 = 2^27. The cosine is
    // even, so a negative fraction shifts in the same direction.
    const Case cases[] = {
        {0, 0},
        {3 * kOneBeat, 0},
        {-2 * kOneBeat, 0},
        {kOneBeat / 2, int64_t{1} << 27}, // 0.25 x 2^29
        {7 * kOneBeat + kOneBeat / 2, int64_t{1} << 27},
        {-(kOneBeat / 2), int64_t{1} << 27}, // the signed fraction -0.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(time.applyGrooveShuffle(c.position), c.position + c.shift) << c.position;
    // A quarter of a beat: 1 - cos(pi / 2) = 1 (to rounding).
    EXPECT_NEAR(static_cast<double>(time.applyGrooveShuffle(kOneBeat / 4) - kOneBeat / 4), 0.25 * (1 << 28), 1.0);
    time.shuffleAmount = std::nan("");
    // The NaN shift becomes INT64_MIN, and adding it to a positive position does not overflow.
    EXPECT_EQ(time.applyGrooveShuffle(kOneBeat / 2), kOneBeat / 2 + INT64_MIN) << "as the processor converts NaN";
}

TEST(TimeSignature, FieldsOfTheWord)
{
    const TimeSignature fourFour{TimeSignature::kDefault};
    EXPECT_EQ(fourFour.numerator(), 4);
    EXPECT_EQ(fourFour.denominator(), 4);
    EXPECT_EQ(fourFour.beatLength(), 16);
    EXPECT_FALSE(fourFour.isDotted());
    EXPECT_TRUE(fourFour.isValid());
    EXPECT_EQ(TimeSignature{}.word, 0x10000024u);

    // 3 + 3 + 2 over 8, dotted eighth-note beat units of 2^3 x 1.5 = 12.
    const TimeSignature additive{(3u << 26) | (3u << 20) | (2u << 14) | (3u << 4) | 8u | 3u};
    EXPECT_EQ(additive.numerator(), 8);
    EXPECT_EQ(additive.denominator(), 8);
    EXPECT_EQ(additive.beatLength(), 12);
    EXPECT_TRUE(additive.isValid());

    EXPECT_FALSE(TimeSignature{TimeSignature::kNone}.isValid());
    EXPECT_FALSE(TimeSignature{word(0, 2, 4)}.isValid());      // numerator 0
    EXPECT_FALSE(TimeSignature{word(4, 0, 4)}.isValid());      // denominator 1
    EXPECT_FALSE(TimeSignature{word(4, 5, 4)}.isValid());      // denominator 32
    EXPECT_FALSE(TimeSignature{word(4, 2, 2)}.isValid());      // beat length 4
    EXPECT_TRUE(TimeSignature{word(4, 2, 5, true)}.isValid()); // 48
    EXPECT_EQ(TimeSignatureEntry::empty().word, TimeSignature::kNone);
    EXPECT_EQ(TimeSignatureEntry::empty().position, 0);
}

TEST(BarBeatPosition, NormalizeCarriesAndBorrows)
{
    struct Case {
        uint32_t word;
        BarBeatPosition in, out;
    };
    // A beat holds 16 / denominator sub-beats. In 4/4, -17 sub-beats are -5 beats plus 3, and -5
    // beats are -2 bars plus 3, which gives {-2, 3, 3}. Remainders thus come out zero or positive,
    // and the carry goes from sub-beat to beat before it goes from beat to bar.
    const Case cases[] = {
        {k44, {1, -1, 5}, {1, 0, 1}},
        {k44, {1, -1, 0}, {0, 3, 0}},
        {k44, {0, 0, 9}, {0, 2, 1}},
        {k44, {2, 5, -1}, {3, 0, 3}},
        {k44, {0, 0, -17}, {-2, 3, 3}},
        {k68, {0, 7, 3}, {1, 2, 1}},                    // 2 sub-beats per beat, 6 beats per bar
        {TimeSignature::kNone, {1, -1, 5}, {1, -1, 5}}, // no whole sub-beat per beat: unchanged, no hang
        {word(0, 2, 4), {1, 9, 1}, {1, 9, 1}},          // no beat per bar
    };
    for (const Case& c : cases) {
        BarBeatPosition p = c.in;
        TimeSignatureEntry entry;
        entry.word = c.word;
        BarBeatPosition::normalize(p, entry);
        EXPECT_EQ(p.bar, c.out.bar) << c.in.bar << "/" << c.in.beat << "/" << c.in.subBeat;
        EXPECT_EQ(p.beat, c.out.beat) << c.in.bar << "/" << c.in.beat << "/" << c.in.subBeat;
        EXPECT_EQ(p.subBeat, c.out.subBeat) << c.in.bar << "/" << c.in.beat << "/" << c.in.subBeat;
    }
}

TEST(TimeSignatureEntry, BarGrids)
{
    struct Case {
        uint32_t a, b;
        int64_t positionA, positionB;
        bool same;
    };
    // Two entries share a grid when their valid signatures match and they lie a whole number of
    // bars apart. A 4/4 bar is 4 beats and a 6/8 bar is 3, so 8 beats fit in 4/4 and 6 do not.
    // Twelve beats would fit both, yet mixed signatures are still refused, and signatures that are
    // not valid fail even at equal positions.
    const Case cases[] = {
        {k44, k44, 0, 8 * kOneBeat, true},
        {k44, k44, 0, 6 * kOneBeat, false},
        {k44, k44, -4 * kOneBeat, 12 * kOneBeat, true},
        {k68, k68, 0, 3 * kOneBeat, true},
        {k68, k68, 0, 3 * kOneBeat / 2, false},
        {k44, k68, 0, 12 * kOneBeat, false},
        {TimeSignature::kNone, TimeSignature::kNone, 0, 0, false},
        {word(0, 2, 4), word(0, 2, 4), 0, 0, false}, // not valid
        {word(4, 4, 3), word(4, 4, 3), 0, 0, false}, // beat length 8 over 16
    };
    for (const Case& c : cases) {
        const TimeSignatureEntry a{c.positionA, c.a, 0, 0, false};
        const TimeSignatureEntry b{c.positionB, c.b, 0, 0, false};
        EXPECT_EQ(engine::isOnSameBarGrid(a, b), c.same)
            << std::hex << c.a << " " << c.b << std::dec << " " << c.positionA << " " << c.positionB;
    }
}

} // namespace
