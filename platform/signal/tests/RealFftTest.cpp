/*
 * Checks the real FFT against a directly summed transform, against its own inverse and against
 * circular convolution. The signals come from a seeded generator, so every run sees the same
 * samples. A spectrum of n samples is n/2 + 1 interleaved pairs of real and imaginary parts, which
 * is why the arrays hold n + 2 floats. Comparisons with independently computed values have a
 * tolerance, while repeated forward runs of one transform must agree exactly.
 */
#include "platform/signal/RealFft.h"

#include "gtest/gtest.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using platform::signal::multiplySpectra;
using platform::signal::RealFft;

// Pseudo-random samples in [-1, 1). The upper 24 bits of the state fit a float exactly: 0 becomes
// -1 and 0xFFFFFF becomes 1 - 2^-23, with no rounding on the way.
std::vector<float> testSignal(int n, unsigned salt)
{
    std::vector<float> x(static_cast<size_t>(n));
    // The 1 added to the salt keeps salt 0 from starting at state 0.
    uint32_t s = 0x9E3779B9u * (salt + 1);
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 8) * 0x1p-23f - 1.0f;
    }
    return x;
}

// The defining sum in double precision, quadratic in the size, for bins 0 to n/2; the upper bins
// of a real signal are conjugates of these and are left out.
std::vector<float> directDft(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<float> out(n + 2);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (size_t j = 0; j < n; ++j) {
            // Taking k * j modulo n drops whole turns, so the angle stays below one turn and keeps
            // its precision for high bins.
            const double phase = -2.0 * std::numbers::pi * static_cast<double>((k * j) % n) / static_cast<double>(n);
            acc += static_cast<double>(x[j]) * std::polar(1.0, phase);
        }
        out[2 * k] = static_cast<float>(acc.real());
        out[2 * k + 1] = static_cast<float>(acc.imag());
    }
    return out;
}

double maxAbsDiff(const float* a, const float* b, size_t n)
{
    double m = 0.0;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return m;
}

TEST(RealFft, ForwardMatchesTheDirectTransform)
{
    for (int order : {1, 3, 10}) {
        RealFft fft(order, RealFft::Planning::Estimate);
        const auto x = testSignal(fft.size(), static_cast<unsigned>(order));
        std::vector<float> spectrum(static_cast<size_t>(fft.spectrumFloats()));
        fft.forward(x.data(), spectrum.data());
        const auto expected = directDft(x);
        // Each bin sums n samples of magnitude up to 1, so the permitted error grows with the
        // size.
        EXPECT_LT(maxAbsDiff(spectrum.data(), expected.data(), spectrum.size()), 2e-6 * fft.size()) << order;
        // For a real signal the first and last bins have no imaginary part, and the transform must
        // store exactly 0 there.
        EXPECT_EQ(spectrum[1], 0.0f);
        EXPECT_EQ(spectrum[static_cast<size_t>(fft.size()) + 1], 0.0f);
    }
}

TEST(RealFft, InverseIsScaledAndKeepsItsInput)
{
    RealFft fft(13);
    const auto x = testSignal(fft.size(), 7);
    std::vector<float> spectrum(static_cast<size_t>(fft.spectrumFloats()));
    fft.forward(x.data(), spectrum.data());
    // The copy shows whether the inverse used its input as scratch space.
    const auto spectrumBefore = spectrum;
    std::vector<float> y(x.size());
    fft.inverse(spectrum.data(), y.data());
    EXPECT_LT(maxAbsDiff(x.data(), y.data(), x.size()), 1e-6);
    EXPECT_EQ(spectrum, spectrumBefore);

    // A second inverse from the same spectrum gives the same samples.
    std::vector<float> again(x.size());
    fft.inverse(spectrum.data(), again.data());
    EXPECT_EQ(again, y);

    // In place: the spectrum array receives the samples.
    fft.inverse(spectrum.data(), spectrum.data());
    // The samples fill only the first n of the n + 2 floats, so the last two are not compared.
    EXPECT_LT(maxAbsDiff(x.data(), spectrum.data(), x.size()), 1e-6);
}

TEST(RealFft, MisalignedAndOverlappingArraysGiveTheSameResults)
{
    RealFft fft(8, RealFft::Planning::Estimate);
    const size_t n = static_cast<size_t>(fft.size());
    const auto x = testSignal(fft.size(), 3);
    std::vector<float> reference(n + 2);
    fft.forward(x.data(), reference.data());

    std::vector<float> shiftedIn(n + 1);
    // One float past the start of the vector breaks any alignment wider than a float, for the
    // input here and for the output below.
    std::copy(x.begin(), x.end(), shiftedIn.begin() + 1);
    std::vector<float> shiftedOut(n + 3);
    fft.forward(shiftedIn.data() + 1, shiftedOut.data() + 1);
    EXPECT_EQ(std::vector<float>(shiftedOut.begin() + 1, shiftedOut.end()), reference);

    std::vector<float> inPlace(n + 2);
    std::copy(x.begin(), x.end(), inPlace.begin());
    fft.forward(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, reference);

    std::vector<float> back(n + 1);
    fft.inverse(reference.data(), back.data() + 1);
    EXPECT_LT(maxAbsDiff(back.data() + 1, x.data(), n), 1e-6);
}

TEST(RealFft, InverseOfProductIsMultiplyThenInverse)
{
    RealFft fft(9, RealFft::Planning::Estimate);
    const size_t n = static_cast<size_t>(fft.size());
    std::vector<float> a(n + 2), b(n + 2);
    fft.forward(testSignal(fft.size(), 1).data(), a.data());
    fft.forward(testSignal(fft.size(), 2).data(), b.data());

    std::vector<float> product(n + 2), viaProduct(n), fused(n);
    // The last argument counts complex bins, not floats.
    multiplySpectra(a.data(), b.data(), product.data(), fft.size() / 2 + 1);
    fft.inverse(product.data(), viaProduct.data());
    fft.inverseOfProduct(a.data(), b.data(), fused.data());
    EXPECT_LT(maxAbsDiff(viaProduct.data(), fused.data(), n), 1e-5);

    // The product of two transforms is the transform of the circular convolution.
    const auto xa = testSignal(fft.size(), 1);
    // Adding n before subtracting j keeps the unsigned index from wrapping: i = 0 and j = 1 reads
    // xb[n - 1].
    const auto xb = testSignal(fft.size(), 2);
    for (size_t i : {size_t(0), size_t(17), n - 1}) {
        double acc = 0.0;
        for (size_t j = 0; j < n; ++j)
            acc += static_cast<double>(xa[j]) * static_cast<double>(xb[(i + n - j) % n]);
        EXPECT_NEAR(fused[i], acc, 1e-4) << i;
    }
}

TEST(RealFft, MultiplySpectraInPlace)
{
    // The second bin is (1 + 2i)(3 - i) = 5 + 5i and the third (-1 + 0.5i)(2 + 2i) = -3 - i. All
    // values are exact in float, so equality can be demanded.
    std::vector<float> a = {2, 0, 1, 2, -1, 0.5f, 3, 0};
    const std::vector<float> b = {0.5f, 0, 3, -1, 2, 2, -1, 0};
    multiplySpectra(a.data(), b.data(), a.data(), 4);
    const std::vector<float> expected = {1, 0, 5, 5, -3, -1, -3, 0};
    EXPECT_EQ(a, expected);
}

TEST(RealFft, RefusesOrdersOutsideItsRange)
{
    EXPECT_THROW(RealFft(0), std::invalid_argument);
    EXPECT_THROW(RealFft(25), std::invalid_argument);
}

} // namespace
