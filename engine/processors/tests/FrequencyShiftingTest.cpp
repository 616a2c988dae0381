// The quadrature oscillator and the half-band lowpass of the frequency
// shifter; the filter's response measured on white noise against the one
// its coefficients give.
#include "engine/processors/FrequencyShifting.h"

#include "engine/dsp/AudioBuffer.h"
#include "platform/signal/RealFft.h"

#include "base/core/object/Assert.h"

#include "gtest/gtest.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace engine;

// No sample is zero here, so a lost sign would show. The comparison is exact, yet a negative
// sample times zero gives -0, which equals +0 and passes.
TEST(QuadratureOscillator, AFreshOneWithoutShiftGivesZeroAndMinusTheInput)
{
    QuadratureOscillator oscillator;
    oscillator.setShift(0.0);
    AudioBufferPtr in = AudioBuffer::create(8, 2);
    AudioBufferPtr out1 = AudioBuffer::create(8, 2);
    AudioBufferPtr out2 = AudioBuffer::create(8, 2);
    // Mode 2 marks two channels with a value per frame, and modulate has to hand it on to its
    // output.
    in->mode = 2;
    for (int32_t i = 0; i < 16; ++i)
        in->samples()[i] = static_cast<float>(i) - 3.5f;
    oscillator.modulate(*in, *out1, *out2, 8);
    EXPECT_EQ(out1->mode, 2);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(out1->samples()[i], 0.0f) << i;
        EXPECT_EQ(out2->samples()[i], -in->samples()[i]) << i;
    }
}

// One million blocks of 4 frames are 4 million frames in all, enough for a small rounding error
// per step to add up to a visible drift. The sample values play no part: the check is on the
// length of the state (real, imaginary) afterwards.
TEST(QuadratureOscillator, RenormalisingPerBlockKeepsTheLengthOne)
{
    QuadratureOscillator oscillator;
    AudioBufferPtr a = AudioBuffer::create(4, 1);
    AudioBufferPtr b = AudioBuffer::create(4, 1);
    for (int block = 0; block < 1000000; ++block) {
        oscillator.setShift(0.7);
        oscillator.modulateInPlace(*a, *b, 4);
    }
    const double length = std::hypot(oscillator.real(0), oscillator.imaginary(0));
    EXPECT_NEAR(length, 1.0, 1e-6);
}

TEST(QuadratureOscillator, AShiftTurnsDirectCurrentIntoASine)
{
    constexpr int32_t kOrder = 12;
    constexpr int32_t kN = 1 << kOrder;
    QuadratureOscillator oscillator;
    // Shifts are in radians per frame: 2 pi 1000 / 48000 = 0.1309, one turn in 48 frames. The
    // second argument leaves channel 1 unshifted.
    oscillator.setShifts(2.0 * std::numbers::pi * 1000.0 / 48000.0, 0.0);
    AudioBufferPtr in = AudioBuffer::create(kN, 2);
    AudioBufferPtr out1 = AudioBuffer::create(kN, 2);
    AudioBufferPtr out2 = AudioBuffer::create(kN, 2);
    in->mode = 0; // a constant (1, 1)
    // With mode 0 the first frame stands for the whole block, so nothing more is written, while
    // out1 must still hold kN different frames.
    in->samples()[0] = 1.0f;
    in->samples()[1] = 1.0f;
    oscillator.modulate(*in, *out1, *out2, kN);
    std::vector<float> left(kN);
    for (int32_t i = 0; i < kN; ++i) {
        left[static_cast<size_t>(i)] = out1->samples()[2 * i];
        EXPECT_EQ(out1->samples()[2 * i + 1], 0.0f) << "channel 1 has no shift: re stays 0";
    }
    platform::signal::RealFft fft(kOrder, platform::signal::RealFft::Planning::Estimate);
    std::vector<float> spectrum(static_cast<size_t>(fft.spectrumFloats()));
    fft.forward(left.data(), spectrum.data());
    int32_t peak = 0;
    float peakPower = 0.0f;
    // Bins lie as (re, im) pairs and run from 0 to kN / 2 inclusive, so the last read is at index
    // 4097.
    for (int32_t k = 0; k <= kN / 2; ++k) {
        const float power = spectrum[2 * static_cast<size_t>(k)] * spectrum[2 * static_cast<size_t>(k)] +
                            spectrum[2 * static_cast<size_t>(k) + 1] * spectrum[2 * static_cast<size_t>(k) + 1];
        // Strictly greater keeps the lowest bin on a tie. A silent spectrum leaves the peak at 0,
        // which fails the check below.
        if (power > peakPower) {
            peakPower = power;
            peak = k;
        }
    }
    // A bin is 48000 / 4096 = 11.72 Hz wide. 1000 Hz falls at bin 85.33, so a peak at 85 reads
    // 996.1 Hz and is within one bin.
    EXPECT_NEAR(peak * 48000.0 / kN, 1000.0, 48000.0 / kN);
}

// Interleaved stereo: channel 0 the signal, channel 1 silence.
std::vector<float> stereo(const std::vector<float>& mono)
{
    std::vector<float> data(mono.size() * 2, 0.0f);
    for (size_t i = 0; i < mono.size(); ++i)
        data[2 * i] = mono[i];
    return data;
}

// At zero frequency both branches give 1 and add to 0.5 (1 + 1) = 1. At half the rate the
// allpasses again give 1, but the one-sample delay turns branch B's sign, so the sum is 0.
TEST(HalfbandLowpass, PassesDirectCurrentAndStopsHalfTheRate)
{
    HalfbandLowpass dc(256);
    HalfbandLowpass nyquist(256);
    std::vector<float> ones(512, 1.0f);
    std::vector<float> alternating(512);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = (i / 2) % 2 == 0 ? 1.0f : -1.0f; // frame parity, both channels
    // The filters keep their history from block to block. The 256 frames of a block are even in
    // number, so the alternation continues without a break, and just the last frame is checked,
    // after the start-up has died away.
    for (int block = 0; block < 40; ++block) {
        // process overwrites its data, so each block starts from a new copy.
        std::vector<float> a = ones;
        dc.process(a.data(), 256);
        std::vector<float> b = alternating;
        nyquist.process(b.data(), 256);
        if (block == 39) {
            EXPECT_NEAR(a[510], 1.0f, 1e-5f);
            EXPECT_NEAR(a[511], 1.0f, 1e-5f);
            EXPECT_NEAR(b[510], 0.0f, 1e-5f);
            EXPECT_NEAR(b[511], 0.0f, 1e-5f);
        }
    }
}

// The response its coefficients give: 0.5 (A(z^2) + z^-1 B(z^2)), each
// branch a chain of allpasses (a + z^-2) / (1 + a z^-2).
std::complex<double> designedResponse(double w)
{
    // z^-2 on the unit circle, with w in radians per sample.
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    std::complex<double> a = 1.0;
    std::complex<double> b = 1.0;
    for (size_t i = 0; i < HalfbandLowpass::kSections; ++i) {
        const auto ca = static_cast<double>(HalfbandLowpass::kBranchA[i]);
        const auto cb = static_cast<double>(HalfbandLowpass::kBranchB[i]);
        // With a real coefficient each section has magnitude 1 here. The magnitude of the response
        // therefore comes from the phase difference of the two branches alone.
        a *= (ca + z2) / (1.0 + ca * z2);
        b *= (cb + z2) / (1.0 + cb * z2);
    }
    return 0.5 * (a + std::polar(1.0, -w) * b);
}

TEST(HalfbandLowpass, ItsResponseOnWhiteNoiseIsTheDesignedOne)
{
    constexpr int32_t kOrder = 12;
    constexpr int32_t kN = 1 << kOrder;
    constexpr int32_t kSegments = 64;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // One segment more than is averaged: segment 0 lets the filter settle and is not measured.
    std::vector<float> noise(static_cast<size_t>(kN) * (kSegments + 1));
    for (float& v : noise)
        v = uniform(random);
    HalfbandLowpass filter(static_cast<uint32_t>(noise.size()));
    std::vector<float> data = stereo(noise);
    filter.process(data.data(), static_cast<uint32_t>(noise.size()));

    // H = sum Y X* / sum |X|^2 over Hann-windowed segments after the first.
    platform::signal::RealFft fft(kOrder, platform::signal::RealFft::Planning::Estimate);
    std::vector<std::complex<double>> cross(kN / 2 + 1);
    std::vector<double> power(kN / 2 + 1);
    std::vector<float> x(kN);
    std::vector<float> y(kN);
    std::vector<float> sx(static_cast<size_t>(fft.spectrumFloats()));
    std::vector<float> sy(static_cast<size_t>(fft.spectrumFloats()));
    for (int32_t s = 1; s <= kSegments; ++s) {
        for (int32_t i = 0; i < kN; ++i) {
            // Input and output get the same window, so its scale cancels in the quotient.
            const float w = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kN);
            const size_t n = static_cast<size_t>(s) * kN + static_cast<size_t>(i);
            x[static_cast<size_t>(i)] = w * noise[n];
            y[static_cast<size_t>(i)] = w * data[2 * n];
        }
        fft.forward(x.data(), sx.data());
        fft.forward(y.data(), sy.data());
        for (size_t k = 0; k < cross.size(); ++k) {
            const std::complex<double> xk(static_cast<double>(sx[2 * k]), static_cast<double>(sx[2 * k + 1]));
            const std::complex<double> yk(static_cast<double>(sy[2 * k]), static_cast<double>(sy[2 * k + 1]));
            // The sums are kept apart and divided once at the end, so a bin where one segment has
            // little power does not blow up the estimate.
            cross[k] += yk * std::conj(xk);
            power[k] += std::norm(xk);
        }
    }
    // Near a quarter of the rate the group delay grows to hundreds of
    // samples, more than a windowed estimate resolves: those bins are left out.
    double worst = 0.0;
    for (size_t k = 1; k + 1 < cross.size(); ++k) {
        // 0.015 of 4096 is 61.44, so bins 963 to 1085 around 1024 are skipped.
        if (std::abs(static_cast<double>(k) / kN - 0.25) < 0.015)
            continue;
        const double measured = std::abs(cross[k] / power[k]);
        // Bin k is at pi k / 2048 radians per sample, so bin 1024 is at pi / 2. Magnitudes are
        // compared, not phases.
        const double designed = std::abs(designedResponse(std::numbers::pi * static_cast<double>(k) / (kN / 2)));
        worst = std::max(worst, std::abs(measured - designed));
    }
    EXPECT_LT(worst, 0.02);
    // At pi / 2 each section gives -1, so two branches of equal length agree and the sum is 0.5 |1
    // - j| = sqrt(0.5), whatever the coefficients.
    EXPECT_NEAR(std::abs(designedResponse(std::numbers::pi / 2)), std::sqrt(0.5), 1e-3) << "half power at rate / 4";
}

TEST(HalfbandLowpass, MoreFramesThanItsCapacityArePiecesOfIt)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(4000);
    for (float& v : signal)
        v = uniform(random);
    HalfbandLowpass whole(2000);
    HalfbandLowpass pieces(512);
    std::vector<float> a = signal;
    std::vector<float> b = signal;
    whole.process(a.data(), 2000);
    {
        // Assertions are off just for the call that exceeds the capacity of 512, and the earlier
        // setting is put back after it.
        const bool enabled = base::core::assertionsEnabled.exchange(false);
        pieces.process(b.data(), 2000);
        base::core::assertionsEnabled = enabled;
    }
    // Exact equality: 2000 frames are three pieces of 512 and one of 464, and the state must pass
    // from piece to piece unchanged.
    EXPECT_EQ(a, b);
}

} // namespace
