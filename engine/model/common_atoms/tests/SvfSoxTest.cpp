// The state-variable filter's one-sub-step types against sox, which the
// test runs itself: the types are exactly sox's bilinear biquads (lowpass
// -2, highpass -2, bandpass -c, bandreject, allpass and equalizer with
// k = 1 / (Q sqrt(G))); the shelves, with k = 1 and no gain in the prewarp,
// are not sox's shelves and go through sox's biquad with coefficients from
// their closed form. Noise at -20 dBFS (sox clips at full scale), filtered
// by sox and by the one-channel kernels at factor 1: the normalised RMS
// difference stays within 1e-3 with the hardware estimates and 1e-5 with
// exact reciprocals. Without sox on PATH the test skips.
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include "engine/dsp/AudioBuffer.h"

#include "testing/reference_tools/ReferenceTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace svf = zrv::common_atoms::svf;
using engine::AudioBuffer;
using reference_tools::findOnPath;
using reference_tools::readFloats;
using reference_tools::runSox;
using svf::Mix;

constexpr double kRate = 48000.0;
constexpr double kCutoff = 1000.0;

// The one-channel kernel of M at one sub-step, plain, over the whole signal.
template <Mix M, svf::Reciprocals R>
std::vector<float> filterWithKernel(const std::vector<float>& x, float gain, float q)
{
    const auto frames = static_cast<int32_t>(x.size());
    engine::AudioBufferPtr in = AudioBuffer::create(frames, 1);
    engine::AudioBufferPtr out = AudioBuffer::create(frames, 1);
    std::memcpy(in->samples(), x.data(), x.size() * sizeof(float));
    in->mode = 1;
    auto constant = [](float v) {
        engine::AudioBufferPtr b = AudioBuffer::create(8, 1);
        const float frame[1] = {v};
        AudioBuffer::setConstantFrame(*b, frame);
        return b;
    };
    const engine::AudioBufferPtr cutoff = constant(static_cast<float>(kCutoff));
    const engine::AudioBufferPtr g = constant(gain);
    const engine::AudioBufferPtr resonance = constant(q);
    alignas(32) float state[svf::kStateFloats] = {};
    svf::filterChannels<1, M, 1, false, R>(
        {in.get(),
         out.get(),
         {cutoff.get(), g.get(), resonance.get(), 1.0 / kRate, svf::kResonanceQ, 1.0f},
         state,
         frames});
    return {out->samples(), out->samples() + frames};
}

template <Mix M>
std::vector<float> filterWithKernel(const std::vector<float>& x, float gain, float q, bool exact)
{
    return exact ? filterWithKernel<M, svf::Reciprocals::exact>(x, gain, q)
                 : filterWithKernel<M, svf::Reciprocals::estimated>(x, gain, q);
}

// The bilinear biquad of (n2 s^2 + n1 s + n0) / (s^2 + s + 1), s prewarped
// to the cutoff: sox's biquad arguments b0 b1 b2 a0 a1 a2.
std::vector<std::string> shelfBiquad(double n2, double n1, double n0)
{
    const double g = std::tan(3.14159265358979323846 * kCutoff / kRate);
    const double g2 = g * g;
    const double coefficients[6] = {n2 + n1 * g + n0 * g2, 2.0 * (n0 * g2 - n2), n2 - n1 * g + n0 * g2,
                                    1.0 + g + g2,          2.0 * (g2 - 1.0),     1.0 - g + g2};
    std::vector<std::string> args{"biquad"};
    for (double c : coefficients) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", c);
        args.emplace_back(text);
    }
    return args;
}

double normalisedRmsDifference(const std::vector<float>& ours, const std::vector<float>& reference)
{
    double difference = 0.0, power = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = static_cast<double>(ours[i]) - static_cast<double>(reference[i]);
        difference += d * d;
        power += static_cast<double>(reference[i]) * static_cast<double>(reference[i]);
    }
    return std::sqrt(difference / power);
}

class SvfSox : public ::testing::Test {
protected:
    void SetUp() override
    {
        sox = findOnPath("sox");
        if (!sox)
            GTEST_SKIP() << "sox is not on PATH: the comparison with sox's biquads is skipped";
        std::string pattern = (fs::path(::testing::TempDir()) / "svf-sox-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ASSERT_TRUE(runSox(*sox, {"-R", "-n", "-r", "48000", "-c", "1", "-t", "f32", (folder / "noise.f32").string(),
                                  "synth", "4", "whitenoise", "gain", "-20"}));
        noise = readFloats(folder / "noise.f32");
        ASSERT_EQ(noise.size(), 4u * 48000u);
    }
    void TearDown() override
    {
        if (!folder.empty()) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
    // sox's filtering of the noise by one effect.
    std::vector<float> soxFiltered(const std::vector<std::string>& effect)
    {
        const fs::path out = folder / "filtered.f32";
        std::vector<std::string> args{
            "-D", "-t",  "f32", "-r",    "48000", "-c", "1",         (folder / "noise.f32").string(),
            "-t", "f32", "-r",  "48000", "-c",    "1",  out.string()};
        args.insert(args.end(), effect.begin(), effect.end());
        EXPECT_TRUE(runSox(*sox, args));
        std::vector<float> v = readFloats(out);
        EXPECT_EQ(v.size(), noise.size());
        v.resize(noise.size());
        return v;
    }

    std::optional<fs::path> sox;
    fs::path folder;
    std::vector<float> noise;
};

TEST_F(SvfSox, OneSubStepTypesMatchSoxsBiquads)
{
    for (float q : {0.707f, 4.0f}) {
        char qText[16];
        std::snprintf(qText, sizeof qText, "%gq", static_cast<double>(q));
        const std::string f = "1000";
        struct Case {
            const char* name;
            std::vector<std::string> effect;
            std::vector<float> (*kernel)(const std::vector<float>&, float, float, bool);
            float gain;
        };
        const float up = static_cast<float>(std::pow(10.0, 12.0 / 20.0));
        const float down = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
        const double upD = static_cast<double>(up), downD = static_cast<double>(down);
        const std::vector<Case> cases = {
            {"lowpass12", {"lowpass", "-2", f, qText}, &filterWithKernel<Mix::lowpass12>, 1.0f},
            {"highpass12", {"highpass", "-2", f, qText}, &filterWithKernel<Mix::highpass12>, 1.0f},
            {"bandpass", {"bandpass", "-c", f, qText}, &filterWithKernel<Mix::bandpass>, 1.0f},
            {"notch", {"bandreject", f, qText}, &filterWithKernel<Mix::notch>, 1.0f},
            {"allpass", {"allpass", f, qText}, &filterWithKernel<Mix::allpass>, 1.0f},
            {"bell +12 dB", {"equalizer", f, qText, "12"}, &filterWithKernel<Mix::bell>, up},
            {"bell -12 dB", {"equalizer", f, qText, "-12"}, &filterWithKernel<Mix::bell>, down},
            // loshelf (s^2 + G s + G) / (s^2 + s + 1), hishelf (G s^2 + G s + 1) / (s^2 + s + 1)
            {"loshelf +12 dB", shelfBiquad(1.0, upD, upD), &filterWithKernel<Mix::loshelf>, up},
            {"loshelf -12 dB", shelfBiquad(1.0, downD, downD), &filterWithKernel<Mix::loshelf>, down},
            {"hishelf +12 dB", shelfBiquad(upD, upD, 1.0), &filterWithKernel<Mix::hishelf>, up},
            {"hishelf -12 dB", shelfBiquad(downD, downD, 1.0), &filterWithKernel<Mix::hishelf>, down},
        };
        for (const Case& c : cases) {
            const std::vector<float> reference = soxFiltered(c.effect);
            const double estimated = normalisedRmsDifference(c.kernel(noise, c.gain, q, false), reference);
            const double exact = normalisedRmsDifference(c.kernel(noise, c.gain, q, true), reference);
            EXPECT_LE(estimated, 1e-3) << c.name << ", Q " << q;
            EXPECT_LE(exact, 1e-5) << c.name << ", Q " << q;
            char figures[64];
            std::snprintf(figures, sizeof figures, "%.2e / %.2e", estimated, exact);
            RecordProperty(std::string(c.name) + " Q " + qText, figures);
        }
    }
}

} // namespace
