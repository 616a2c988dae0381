// The musical-time helpers: the decoded quantities of the time-signature
// word, the launch-grid test, the Link quantum under each default
// quantization, the default launch quantization itself and the conversions
// into 32.32 beats.

#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zrv::core;
using engine::BarBeatPosition;
using engine::TimeSignature;
using engine::TimeSignatureEntry;
using transport_rig::kBeat;
using transport_rig::signatureWord;

// Restores the process-wide default launch quantization.
class DefaultQuantization {
public:
    // Holds the setting for one scope. The destructor puts back bar, not the value found on entry,
    // so these guards must not be nested: an inner one would end the outer one's setting early.
    explicit DefaultQuantization(int32_t q) { setDefaultLaunchQuantization(q); }
    ~DefaultQuantization() { setDefaultLaunchQuantization(kLaunchQuantizationBar); }
};

TEST(MusicalTime, DecodesTheDefaultAndTheDottedSixEight)
{
    // The numerator sits from bit 26 up: 0x10000000 is 4 << 26. In the low byte 0x24, the 2 is the
    // denominator as a power of two, 4, and the 4 gives the beat length as a power of two, 16.
    const TimeSignatureEntry entry = TimeSignatureEntry::defaultEntry();
    const TimeSignature four{entry.word};
    EXPECT_EQ(entry.word, 0x10000024u);
    EXPECT_EQ(entry.position, 0);
    EXPECT_EQ(four.numerator(), 4);
    EXPECT_EQ(four.denominator(), 4);
    EXPECT_EQ(four.beatLength(), 16) << "grid units per whole note";
    EXPECT_EQ(four.unitsPerBeat(), 4);

    // The arguments are numerator, denominator exponent, length exponent and dotted. Here 2^3 = 8
    // units lengthened by half give 12, and 12 / 8 in whole numbers leaves one unit per beat.
    const TimeSignature six{signatureWord(6, 3, 3, true)};
    EXPECT_EQ(six.numerator(), 6);
    EXPECT_EQ(six.denominator(), 8);
    EXPECT_EQ(six.beatLength(), 12);
    EXPECT_EQ(six.unitsPerBeat(), 1) << "12 / 8 rounds down";
    EXPECT_TRUE(six.isUsable());
}

TEST(MusicalTime, UsableWordsAndTheDefaultForTheOthers)
{
    struct Case {
        const char* what;
        uint32_t word;
        bool usable;
    };
    // The 3+3+2 word keeps its groups at bits 26, 20 and 14. Among the rejected words, 16 units
    // over a denominator of 32 and 8 over 16 both round down to no unit per beat, while the grid
    // of 4 units still has one and is refused all the same.
    const Case cases[] = {
        {"4/4", TimeSignature::kDefault, true},
        {"7/8", signatureWord(7, 3, 4, false), true},
        {"3+3+2 / 8", (3u << 26) | (3u << 20) | (2u << 14) | 0x34u, true},
        {"none", TimeSignature::kNone, false},
        {"numerator 0", signatureWord(0, 2, 4, false), false},
        {"denominator 32", signatureWord(4, 5, 4, false), false},
        {"grid of 4 units", signatureWord(4, 2, 2, false), false},
        {"8 units in x/16: none per beat", signatureWord(3, 4, 3, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TimeSignature{c.word}.isUsable(), c.usable);
        // The fields besides the word are non-zero on purpose, so that a rejected word can be seen
        // to reset the whole entry and not just its signature: position 5 beats becomes 0, measure
        // 3 becomes 0.
        const TimeSignatureEntry in{5 * kBeat, c.word, 3, 7, true};
        const TimeSignatureEntry out = usableTimeSignature(in);
        if (c.usable) {
            EXPECT_EQ(out.word, c.word);
            EXPECT_EQ(out.position, 5 * kBeat);
            EXPECT_EQ(out.measure, 3);
        } else {
            EXPECT_EQ(out.word, TimeSignature::kDefault);
            EXPECT_EQ(out.position, 0);
            EXPECT_EQ(out.measure, 0);
            EXPECT_EQ(out.ticks, 0);
            EXPECT_FALSE(out.fromLauncherClip);
        }
    }
}

TEST(MusicalTime, LaunchGridByQuantization)
{
    struct Case {
        int32_t q;
        BarBeatPosition position;
        bool on;
    };
    // Positions are bar, beat and sub-beat. The multi-bar grids need a bar divisible by their
    // size, negative bars included, with beat and sub-beat 0. Half needs an even beat and sub-beat
    // 0, and eighth an even sub-beat. Off, sixteenth and the unknown value 42 accept the finest
    // position.
    const Case cases[] = {
        {kLaunchQuantizationBars4, {8, 0, 0}, true},     {kLaunchQuantizationBars4, {6, 0, 0}, false},
        {kLaunchQuantizationBars4, {-4, 0, 0}, true},    {kLaunchQuantizationBars4, {8, 1, 0}, false},
        {kLaunchQuantizationBars8, {16, 0, 0}, true},    {kLaunchQuantizationBars8, {12, 0, 0}, false},
        {kLaunchQuantizationBars2, {-2, 0, 0}, true},    {kLaunchQuantizationBars2, {3, 0, 0}, false},
        {kLaunchQuantizationBar, {3, 0, 0}, true},       {kLaunchQuantizationBar, {3, 0, 1}, false},
        {kLaunchQuantizationHalf, {1, 2, 0}, true},      {kLaunchQuantizationHalf, {1, 1, 0}, false},
        {kLaunchQuantizationHalf, {1, 2, 1}, false},     {kLaunchQuantizationQuarter, {1, 3, 0}, true},
        {kLaunchQuantizationQuarter, {1, 3, 1}, false},  {kLaunchQuantizationEighth, {1, 3, 2}, true},
        {kLaunchQuantizationEighth, {1, 3, 3}, false},   {kLaunchQuantizationOff, {5, 3, 3}, true},
        {kLaunchQuantizationSixteenth, {5, 3, 3}, true}, {42, {5, 3, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "q " << c.q << " bar " << c.position.bar << " beat " << c.position.beat
                                        << " sub " << c.position.subBeat);
        EXPECT_EQ(isOnLaunchGrid(c.position, c.q), c.on);
    }
}

TEST(MusicalTime, TheDefaultQuantizationResolvesTheGridTest)
{
    // Holds only while every test that changes the setting puts bar back, which is what the guard
    // class is for.
    EXPECT_EQ(defaultLaunchQuantization(), kLaunchQuantizationBar) << "bar until the document sets it";
    EXPECT_FALSE(isOnLaunchGrid({2, 1, 0}, kLaunchQuantizationDefault));
    {
        // In its own block, so the setting is back at bar before the next guard is made. Beat 1 of
        // bar 2 is off the bar grid but on the quarter grid.
        const DefaultQuantization quarter(kLaunchQuantizationQuarter);
        EXPECT_TRUE(isOnLaunchGrid({2, 1, 0}, kLaunchQuantizationDefault));
    }
    // The document's own `default` names no grid: bar stands for it, and the
    // test never reaches a quantization it cannot resolve.
    const DefaultQuantization itself(kLaunchQuantizationDefault);
    EXPECT_EQ(defaultLaunchQuantization(), kLaunchQuantizationBar);
    EXPECT_TRUE(isOnLaunchGrid({2, 0, 0}, kLaunchQuantizationDefault));
    EXPECT_FALSE(isOnLaunchGrid({2, 1, 0}, kLaunchQuantizationDefault));
}

TEST(MusicalTime, LinkQuantumOfSevenEight)
{
    // The quantum is in quarter notes. A bar of 7/8 is 7 * 4 / 8 = 3.5 of them, and two, four and
    // eight bars give 7, 14 and 28. Half is 2 whatever the signature, and the finer settings, off
    // included, give 1.
    struct Case {
        int32_t q;
        double quantum;
    };
    const Case cases[] = {
        {kLaunchQuantizationBar, 3.5},   {kLaunchQuantizationBars8, 28.0}, {kLaunchQuantizationBars4, 14.0},
        {kLaunchQuantizationBars2, 7.0}, {kLaunchQuantizationHalf, 2.0},   {kLaunchQuantizationQuarter, 1.0},
        {kLaunchQuantizationOff, 1.0},   {kLaunchQuantizationEighth, 1.0}, {kLaunchQuantizationSixteenth, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        // The function reads the process-wide default, so each case sets it for the length of one
        // pass.
        const DefaultQuantization q(c.q);
        EXPECT_EQ(linkQuantumFromTimeSignature(7, 8), c.quantum);
        // The overload taking an entry must decode the same 7/8 from its word and agree with the
        // plain numbers.
        EXPECT_EQ(linkQuantumFromTimeSignature(TimeSignatureEntry{0, signatureWord(7, 3, 4, false), 0, 0, false}),
                  c.quantum);
    }
    // The last guard is gone by now and the default is bar again, so this is one bar of 4/4.
    EXPECT_EQ(linkQuantumFromTimeSignature(4, 4), 4.0);
}

// A beat is 2^32 units, so 1.5 becomes kBeat plus half of it. Fractions below one unit are cut
// towards zero for both signs: 2^-33 and its negative both give 0.
TEST(MusicalTime, BeatsIntoFixedPointTruncateAndSaturate)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double beats;
        int64_t whenNaN;
        int64_t expected;
    };
    // The whole part has 32 bits with sign: 2147483647 is the last whole beat that fits, and one
    // more saturates. NaN yields whatever the caller passes as whenNaN. The last case shows that
    // kNoBeatTime is the same number as beat -1, so the result alone cannot tell the two apart.
    const Case cases[] = {
        {1.5, 0, kBeat + kBeat / 2},
        {-0.5, 0, -kBeat / 2},
        {0x1p-33, 0, 0}, // half a unit truncates
        {-0x1p-33, 0, 0},
        {nan, kNoBeatTime, kNoBeatTime},
        {nan, 0, 0},
        {2147483647.0, 0, int64_t{2147483647} * kBeat},
        {2147483648.0, 0, INT64_MAX},
        {inf, 0, INT64_MAX},
        {-2147483648.0, 0, INT64_MIN},
        {-inf, 0, INT64_MIN},
        {-1.0, 0, kNoBeatTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        EXPECT_EQ(beatTimeFromBeats(c.beats, c.whenNaN), c.expected);
    }
    // Flooring goes down for negatives, where a plain cast would give 0 for -0.5. NaN gives 0, and
    // values beyond the 32-bit range stop at its ends.
    EXPECT_EQ(floorToInt32(-0.5), -1);
    EXPECT_EQ(floorToInt32(nan), 0);
    EXPECT_EQ(floorToInt32(1e12), INT32_MAX);
    EXPECT_EQ(floorToInt32(-1e12), INT32_MIN);
}

} // namespace
