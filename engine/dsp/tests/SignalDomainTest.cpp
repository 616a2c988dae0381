// Numeric domain conversion against a double-precision reference written
// from the domains' formulas (not from the buffer steps), on per-sample and
// constant buffers of every channel count, in place and between buffers;
// and the single-value converter's dispatch to its shaping curves.
#include "engine/dsp/SignalDomain.h"

#include "gtest/gtest.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
using engine::convertSignalDomain;

constexpr float kRate = 48000.0f;
constexpr uint32_t kUnknownDomain = 9;

// The linear value of x in domain `code`.
double toLinear(uint32_t code, double x, double rate)
{
    switch (code) {
    case 1: return std::pow(10.0, x / 20.0);
    case 2: return 440.0 * std::pow(2.0, (x - 69.0) / 12.0);
    case 3: return std::pow(10.0, x);
    case 4: return 1.0 / x;
    case 5: return x * x * x;
    case 6: return std::pow(2.0, x / 12.0);
    case 7: return std::exp(x);
    case 8: return std::log(0.001) / (rate * std::log(x));
    default: return x;
    }
}

// The value of linear v in domain `code`.
double fromLinear(uint32_t code, double v, double rate)
{
    switch (code) {
    case 1: return 20.0 * std::log10(std::max(v, 1e-15));
    case 2: return 69.0 + 12.0 * std::log2(v / 440.0);
    case 3: return std::log10(v);
    case 4: return 1.0 / v;
    case 5: return std::cbrt(v);
    case 6: return 12.0 * std::log2(v);
    case 7: return std::log(v);
    case 8: return std::exp(std::log(0.001) / (v * rate));
    default: return v;
    }
}

// Sensible inputs of each domain.
std::vector<float> inputsOf(uint32_t code)
{
    switch (code) {
    case 1: return {-60.0f, -6.0206f, 0.0f, 12.0f};
    case 2: return {0.0f, 60.0f, 69.0f, 127.0f};
    case 3: return {-2.0f, 0.0f, 1.0f, 3.0f};
    case 4: return {0.5f, 2.0f, 100.0f, -4.0f};
    case 5: return {-2.0f, 0.5f, 3.0f, 10.0f};
    case 6: return {-12.0f, 0.0f, 7.0f, 24.0f};
    case 7: return {-1.0f, 0.0f, 2.0f, 5.0f};
    case 8: return {0.99f, 0.999856f, 0.9999f, 0.5f};
    default: return {0.001f, 0.5f, 1.0f, 440.0f};
    }
}

// The relative error allowed: the reciprocal estimates carry about 12 bits.
double toleranceOf(uint32_t from, uint32_t to) { return from == 4 || from == 8 || to == 4 || to == 8 ? 1e-3 : 2e-5; }

// A per-sample buffer whose frame j holds values[j] on every channel, or a
// constant one holding values[0].
AudioBufferPtr bufferOf(const std::vector<float>& values, uint32_t channels, bool constant)
{
    AudioBufferPtr b = AudioBuffer::create(static_cast<int32_t>(values.size()), static_cast<int32_t>(channels));
    if (constant) {
        std::vector<float> frame(channels, values[0]);
        AudioBuffer::setConstantFrame(*b, frame.data());
        return b;
    }
    b->mode = static_cast<int32_t>(channels);
    for (size_t j = 0; j < values.size(); ++j)
        for (uint32_t c = 0; c < channels; ++c)
            b->samples()[j * channels + c] = values[j];
    return b;
}

void expectNear(double expected, float actual, double relative, const std::string& what)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    EXPECT_NEAR(actual, expected, relative * std::fabs(expected) + 1e-5) << what;
}

struct Direction {
    uint32_t from;
    uint32_t to;
};

// Every domain to linear and linear to every domain, per-sample and constant,
// every channel count, in place and into another buffer.
TEST(SignalDomain, EveryDomainToAndFromLinearMatchesItsFormula)
{
    std::vector<Direction> directions;
    for (uint32_t code = 1; code <= 8; ++code) {
        directions.push_back({code, 0});
        directions.push_back({0, code});
    }
    for (const Direction& d : directions) {
        const std::vector<float> in = inputsOf(d.from);
        for (uint32_t channels : {1u, 2u, 4u, 8u}) {
            for (bool constant : {false, true}) {
                for (bool inPlace : {false, true}) {
                    const std::string what = "from " + std::to_string(d.from) + " to " + std::to_string(d.to) + ", " +
                                             std::to_string(channels) + " channels" + (constant ? ", constant" : "") +
                                             (inPlace ? ", in place" : "");
                    AudioBufferPtr src = bufferOf(in, channels, constant);
                    AudioBufferPtr other =
                        AudioBuffer::create(static_cast<int32_t>(in.size()), static_cast<int32_t>(channels));
                    AudioBuffer& dst = inPlace ? *src : *other;
                    convertSignalDomain(d.from, d.to, dst, *src, static_cast<uint32_t>(in.size()), kRate);
                    ASSERT_EQ(dst.mode, constant ? 0 : static_cast<int32_t>(channels)) << what;
                    const size_t floats = constant ? 8 : in.size() * channels;
                    for (size_t k = 0; k < floats; ++k) {
                        const float x = constant ? in[0] : in[k / channels];
                        const double rate = static_cast<double>(kRate);
                        const double expected = fromLinear(d.to, toLinear(d.from, static_cast<double>(x), rate), rate);
                        expectNear(expected, dst.samples()[k], toleranceOf(d.from, d.to),
                                   what + ", float " + std::to_string(k));
                    }
                }
            }
        }
    }
}

// The values the domains are known by.
TEST(SignalDomain, KnownValues)
{
    struct Case {
        uint32_t from;
        uint32_t to;
        float in;
        double out;
        double tolerance;
    };
    const Case cases[] = {
        {1, 0, 0.0f, 1.0, 1e-6},      {1, 0, -6.0206f, 0.5, 1e-5},
        {0, 1, 0.0f, -300.0, 1e-3},   {0, 1, -1.0f, -300.0, 1e-3},
        {2, 0, 69.0f, 440.0, 1e-2},   {0, 2, 440.0f, 69.0, 1e-3},
        {0, 8, 1.0f, 0.999856, 1e-6}, {8, 0, 0.999856f, 1.0, 2e-3},
        {1, 2, 20.0f, 3.4868, 1e-3}, // 10 (linear) as a note number
    };
    for (const Case& c : cases) {
        AudioBufferPtr b = bufferOf({c.in}, 1, false);
        convertSignalDomain(c.from, c.to, *b, *b, 1, kRate);
        EXPECT_NEAR(b->samples()[0], c.out, c.tolerance) << c.from << " to " << c.to << " of " << c.in;
    }
}

// A pitch round trip comes back to its note.
TEST(SignalDomain, PitchRoundTrip)
{
    AudioBufferPtr b = bufferOf({21.0f, 60.0f, 69.0f, 108.0f}, 2, false);
    convertSignalDomain(2, 0, *b, *b, 4, kRate);
    EXPECT_NEAR(b->samples()[4], 440.0f, 0.01f);
    convertSignalDomain(0, 2, *b, *b, 4, kRate);
    const float notes[] = {21.0f, 60.0f, 69.0f, 108.0f};
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(b->samples()[k], notes[k / 2], 1e-3f) << k;
}

// A constant buffer stays constant, with every one of its 8 lanes converted
// and in the normalised pattern.
TEST(SignalDomain, AConstantBufferStaysConstantWithItsWholeFirstGroupConverted)
{
    const float frame[2] = {0.0f, -6.0206f};
    AudioBufferPtr b = AudioBuffer::create(64, 2);
    AudioBuffer::setConstantFrame(*b, frame);
    convertSignalDomain(1, 0, *b, *b, 64, kRate);
    EXPECT_TRUE(b->isConstant());
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(b->samples()[k], k % 2 == 0 ? 1.0f : 0.5f, 1e-5f) << k;
}

// Equal domains, and domains the enumeration lacks (which count as linear):
// nothing in place, an exact copy into another buffer.
TEST(SignalDomain, EqualDomainsCopyOrLeaveAlone)
{
    const std::vector<float> in = {-1.0f, 0.0f, std::nanf(""), 3.5f};
    const Direction directions[] = {{1, 1}, {0, 0}, {8, 8}, {0, kUnknownDomain}, {kUnknownDomain, 0}, {12, 40}};
    for (const Direction& d : directions) {
        AudioBufferPtr src = bufferOf(in, 1, false);
        convertSignalDomain(d.from, d.to, *src, *src, 4, kRate);
        AudioBufferPtr dst = AudioBuffer::create(4, 1);
        dst->samples()[0] = 99.0f;
        convertSignalDomain(d.from, d.to, *dst, *src, 4, kRate);
        EXPECT_EQ(dst->mode, 1) << d.from << " to " << d.to;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(std::bit_cast<uint32_t>(src->samples()[k]), std::bit_cast<uint32_t>(in[k]))
                << d.from << " to " << d.to << " in place, float " << k;
            EXPECT_EQ(std::bit_cast<uint32_t>(dst->samples()[k]), std::bit_cast<uint32_t>(in[k]))
                << d.from << " to " << d.to << ", float " << k;
        }
    }
    // An unknown target from a real domain stops at linear.
    AudioBufferPtr b = bufferOf({0.0f}, 1, false);
    convertSignalDomain(1, kUnknownDomain, *b, *b, 1, kRate);
    EXPECT_NEAR(b->samples()[0], 1.0f, 1e-6f);
}

// Each shaping code reaches its own curve with float arguments; others pass
// the value through.
TEST(NumericDomainConverter, ShapingCodesReachTheirCurves)
{
    struct Curves final : engine::NumericDomainConverter::Shaping {
        float shape2(float v, float p) const noexcept override { return v + p + 2.0f; }
        float shape3(float v, float p) const noexcept override { return v + p + 3.0f; }
        float shape4(float v, float p) const noexcept override { return v + p + 4.0f; }
        float shape10(float v, float p) const noexcept override { return v + p + 10.0f; }
        float shape12(float v, float p) const noexcept override { return v + p + 12.0f; }
    } curves;
    const engine::NumericDomainConverter converter(curves);
    for (int32_t code : {2, 3, 4, 10, 12})
        EXPECT_EQ(converter.convert(code, 0.5, 0.25), 0.75 + code) << code;
    // The value is taken as float before the curve sees it.
    EXPECT_EQ(converter.convert(2, 0.1, 0.0), static_cast<double>(0.1f + 2.0f));
    for (int32_t code : {-1, 0, 1, 5, 6, 7, 8, 9, 11, 13})
        EXPECT_EQ(converter.convert(code, 0.1, 7.0), 0.1) << code;
}

} // namespace
