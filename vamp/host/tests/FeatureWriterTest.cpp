/*
 * Pins down the text of a result file from the inside out: single numbers, then time stamps, then
 * whole feature lines, and at last the choice of one output from a feature set. The expected
 * strings are exact, spaces and line feeds included, so a change in formatting shows here first. A
 * small helper builds the features that the last two tests share.
 */
#include "vamp/host/FeatureWriter.h"

#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>

namespace {

using Vamp::RealTime;
using vamp::host::featureLine;
using vamp::host::formatNumber;
using vamp::host::formatTime;

TEST(FeatureWriter, NumbersAreGeneralFormWithAPointForIntegers)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Six significant digits, with ".0" added when neither a point nor an exponent would show:
    // 123456 becomes "123456.0", but 1234567 becomes "1.23457e+06". The last row is 0.3f widened
    // to double, which must still read "0.3".
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.0, "1.0"},
                 {0.3, "0.3"},
                 {-2.0, "-2.0"},
                 {0.0, "0.0"},
                 {44100.0, "44100.0"},
                 {96000.0, "96000.0"},
                 {1e-05, "1e-05"},
                 {2.5e10, "2.5e+10"},
                 {1e6, "1e+06"},
                 {123456.0, "123456.0"},
                 {1234567.0, "1.23457e+06"},
                 {inf, "inf"},
                 {-inf, "-inf"},
                 {std::nan(""), "nan"},
                 {0.30000001192092896, "0.3"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

TEST(FeatureWriter, TimesHaveASignAndNineDigitsOfNanoseconds)
{
    // The first column holds a minus or a space. For -0.25 the whole seconds are zero, so the sign
    // can't be taken from them alone.
    const struct {
        RealTime time;
        const char* text;
    } cases[] = {{RealTime::fromSeconds(1.5), " 1.500000000"},   {RealTime(2, 250000000), " 2.250000000"},
                 {RealTime::zeroTime, " 0.000000000"},           {RealTime(0, 1), " 0.000000001"},
                 {RealTime::fromSeconds(-0.25), "-0.250000000"}, {RealTime::fromSeconds(-1.5), "-1.500000000"},
                 {RealTime(12345, 6789), " 12345.000006789"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.time), c.text) << c.time.toString();
}

Vamp::Plugin::Feature feature(bool timed, RealTime t, std::vector<float> values, std::string label = "",
                              bool hasDuration = false, RealTime duration = RealTime::zeroTime)
{
    Vamp::Plugin::Feature f;
    f.hasTimestamp = timed;
    f.timestamp = t;
    f.values = std::move(values);
    f.label = std::move(label);
    f.hasDuration = hasDuration;
    f.duration = duration;
    return f;
}

TEST(FeatureWriter, OneLinePerFeature)
{
    // Stands in for the time of a feature without its own: the untimed row carries 9 s, yet its
    // line says 4.
    const RealTime block = RealTime::fromSeconds(4.0);
    const struct {
        Vamp::Plugin::Feature feature;
        const char* line;
    } cases[] = {
        {feature(true, RealTime(2, 250000000), {0.3f}), " 2.250000000:0.3 \n"},
        {feature(true, RealTime(2, 250000000), {1.0f}), " 2.250000000:1.0 \n"},
        {feature(true, RealTime(1, 0), {0.3f, 0.5f}), " 1.000000000:0.3 0.5 \n"},
        {feature(true, RealTime(1, 0), {1e-05f, 2.0f}), " 1.000000000:1e-05 2.0 \n"},
        {feature(false, RealTime(9, 0), {7.0f}), " 4.000000000:7.0 \n"},
        {feature(true, RealTime(1, 0), {}, "a label"), " 1.000000000 a label\n"},
        {feature(true, RealTime(1, 0), {}), " 1.000000000 \n"},
        {feature(true, RealTime(0, 2902494), {124.5f}, "124.5 bpm", true, RealTime(1, 97142857)),
         " 0.002902494, 1.097142857:124.5 124.5 bpm\n"},
        {feature(true, RealTime::fromSeconds(-0.5), {2.0f}, "\xC3\xA9t\xC3\xA9"),
         "-0.500000000:2.0 \xC3\xA9t\xC3\xA9\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(featureLine(c.feature, block), c.line);
}

TEST(FeatureWriter, WritesTheSelectedOutputInOrder)
{
    // Output 1 gets its features out of time order, and they must be written as they were pushed:
    // 2 s, 0.5 s, 1 s.
    Vamp::Plugin::FeatureSet set;
    set[0].push_back(feature(true, RealTime(3, 0), {1.0f}));
    set[1].push_back(feature(true, RealTime(2, 0), {2.0f}));
    set[1].push_back(feature(false, RealTime::zeroTime, {3.0f}));
    set[1].push_back(feature(true, RealTime(1, 0), {4.0f}));

    // Output 2 has no entry in the set, which must give no text at all.
    std::string noText;
    base::core::StdStringOutputStream stream(noText);
    vamp::host::writeFeatures(stream, 22050, 44100, 2, set);
    EXPECT_EQ(noText, "");

    std::string text;
    base::core::StdStringOutputStream out(text);
    // The untimed feature gets frame 22050 at 44100 Hz, which is 0.5 s.
    vamp::host::writeFeatures(out, 22050, 44100, 1, set);
    EXPECT_EQ(text, " 2.000000000:2.0 \n 0.500000000:3.0 \n 1.000000000:4.0 \n");
}

} // namespace
