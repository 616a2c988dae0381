// The biquad chain (the coefficient atom's processor feeding the IIR
// filter) against sox's own biquads of the same noise, both written by sox
// at test time (tools/make_filter_signals.sh): the plain-Q cookbook types
// agree within 1e-4 of the signal's RMS.
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/reference_tools/ReferenceTools.h"

#include "engine/processors/BiquadProcessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::common_atoms::BiquadCoefficientAtomProcessor;

// A raw 32-bit float file of the fixture.
std::vector<float> readSignal(const std::string& name)
{
    std::vector<float> samples = reference_tools::readFloats(std::string(FILTER_SIGNALS_DIR) + "/" + name);
    EXPECT_FALSE(samples.empty()) << name;
    return samples;
}

// The chain's output of x for a biquad_filter_type ordinal and its three
// controls, in blocks of 256.
std::vector<float> filterChain(const std::vector<float>& x, int32_t ordinal, float frequency, float gain, float q)
{
    AtomBench bench(256, 48000.0);
    auto coefficients = DescriptionBuilder().in(24).in(0, 3).out(26).make<BiquadCoefficientAtomProcessor>();
    auto iir = DescriptionBuilder().in(0).in(26).in(25).out(0).make<IIRProcessor>();
    EventOutport& type = bench.events(24);
    AudioOutport* controls[3] = {&bench.audio(1), &bench.audio(1), &bench.audio(1)};
    AudioOutport& in = bench.audio(1);
    bench.connect(*coefficients, 0, type);
    for (uint32_t k = 0; k < 3; ++k)
        bench.connect(*coefficients, k + 1, *controls[k]);
    bench.connect(*iir, 0, in);
    bench.connect(*iir, 1, coefficients->getOutport(0));
    pushInt(type, at(0), ordinal);
    setConstant(*controls[0], {frequency});
    setConstant(*controls[1], {gain});
    setConstant(*controls[2], {q});
    std::vector<float> y;
    const auto total = static_cast<int32_t>(x.size());
    for (int32_t start = 0; start < total; start += 256) {
        const int32_t frames = std::min(256, total - start);
        setFrames(in, frames, [&](int32_t i, uint32_t) { return x[static_cast<size_t>(start + i)]; });
        EXPECT_TRUE(bench.run(*coefficients, frames));
        EXPECT_TRUE(bench.run(*iir, frames));
        bench.beginBlock();
        const AudioBuffer& out = *resolve(iir->getOutport(0));
        for (int32_t i = 0; i < frames; ++i)
            y.push_back(sampleAt(out, i, 0));
    }
    return y;
}

// RMS of the difference over RMS of the reference.
double normalisedError(const std::vector<float>& y, const std::vector<float>& reference)
{
    double difference = 0.0;
    double energy = 0.0;
    for (size_t n = 0; n < reference.size(); ++n) {
        const double r = static_cast<double>(reference[n]);
        difference += std::pow(static_cast<double>(y[n]) - r, 2.0);
        energy += r * r;
    }
    return std::sqrt(difference / energy);
}

TEST(BiquadSox, CookbookTypesAgreeWithSoxOnNoise)
{
    struct Case {
        const char* file;
        int32_t ordinal;
        float frequency;
        float gain; // linear
        float q;
    };
    const Case cases[] = {
        {"lowpass.f32", 0, 1000.0f, 1.0f, 0.707f},
        {"highpass.f32", 1, 1000.0f, 1.0f, 0.707f},
        {"equalizer.f32", 3, 2000.0f, static_cast<float>(std::pow(10.0, 6.0 / 20.0)), 1.0f}, // peak, +6 dB
    };
    const std::vector<float> noise = readSignal("noise.f32");
    ASSERT_EQ(noise.size(), 48000u);
    for (const Case& c : cases) {
        const std::vector<float> reference = readSignal(c.file);
        ASSERT_EQ(reference.size(), noise.size()) << c.file;
        const std::vector<float> y = filterChain(noise, c.ordinal, c.frequency, c.gain, c.q);
        EXPECT_LT(normalisedError(y, reference), 1e-4) << c.file;
        // And not by accident: the filter changed the noise.
        EXPECT_GT(normalisedError(noise, reference), 0.1) << c.file;
    }
}

} // namespace
