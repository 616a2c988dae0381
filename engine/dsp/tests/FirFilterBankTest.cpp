/*
 * Checks both ways of running FirFilterBank: the ring form, which writes the valid outputs of one
 * window at a 16-bit position, and the block form, which takes the neighbouring blocks as optional
 * pointers. A bank is designed once with designBands() and then fed fixed pseudo-random noise, a
 * sine or a constant. The results are compared with the delayed input, with the energy expected in
 * each band, or with a direct convolution using kernels recomputed here in double precision.
 * filter() drives the ring form with overlapping windows so that its output reads as one
 * continuous signal.
 */
#include "engine/dsp/FirFilterBank.h"

#include "gtest/gtest.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using engine::FirFilterBank;

constexpr uint32_t N = FirFilterBank::kBlockSize;
constexpr uint32_t kRing = FirFilterBank::kRingSize;

// Band b lies between entries b - 1 and b, so band 22 runs from 9500 to 12000 and the top band,
// 23, starts at 12000.
const float kSubbandCrossovers[] = {100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270, 1480,  1720,
                                    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 20000};

// Runs `signal` through the bank hop by hop. The signal is preceded by L - 1
// zeros, so ring position t holds band output t: sum_i h[i] x[t - i].
std::vector<std::vector<float>> filter(FirFilterBank& bank, const std::vector<float>& signal, uint32_t hops)
{
    // The bank must already be designed, since the kernel length sets the padding and the hop.
    const uint32_t L = bank.kernelLength();
    // Only these outputs of a window have all L of their inputs inside it. Windows therefore
    // advance by valid and overlap by L - 1; N = 8192 and L = 4097 give a hop of 4096.
    const uint32_t valid = N - L + 1;
    std::vector<float> padded(L - 1 + static_cast<size_t>(hops) * valid + N, 0.0f);
    std::copy(signal.begin(), signal.end(), padded.begin() + (L - 1));
    std::vector<std::vector<float>> rings(bank.bands(), std::vector<float>(kRing, 0.0f));
    std::vector<float*> outputs;
    for (auto& r : rings)
        outputs.push_back(r.data());
    // The cast wraps the position at 65536. Hops * valid must stay within the ring, or later hops
    // would overwrite the first outputs before they are compared.
    for (uint32_t h = 0; h < hops; ++h)
        bank.process(padded.data() + static_cast<size_t>(h) * valid, outputs.data(), static_cast<uint16_t>(h * valid));
    return rings;
}

std::vector<float> noise(size_t n)
{
    std::vector<float> v(n);
    uint32_t s = 777;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // s >> 8 has 24 bits, which a float holds exactly; scaling by 2^-23 gives 0 to just under
        // 2, and subtracting 1 gives the range [-1, 1).
        x = static_cast<float>(s >> 8) * 0x1p-23f - 1.0f;
    }
    return v;
}

// Neighbouring kernels are differences of low-passes, so in the sum all low-pass terms cancel.
// What remains is a single 1 at the kernel's centre, which is a pure delay of 2048 samples for
// 4097 taps.
TEST(FirFilterBank, TwentyFourBandsSumToTheDelayedInput)
{
    FirFilterBank bank;
    bank.designBands(24, 2, 4097, 2048, kSubbandCrossovers, 48000.0f);
    EXPECT_EQ(bank.bands(), 24u);
    EXPECT_EQ(bank.kernelLength(), 4097u);
    EXPECT_EQ(bank.channels(), 2);
    EXPECT_EQ(bank.lookAhead(), 2048);
    EXPECT_EQ(bank.fftOrder(), 13);

    const auto x = noise(3 * 4096);
    const auto rings = filter(bank, x, 3);
    double worst = 0.0;
    for (size_t t = 0; t < x.size(); ++t) {
        // Summed in double so that adding 24 bands brings in no float rounding of its own.
        double sum = 0.0;
        for (const auto& r : rings)
            sum += static_cast<double>(r[t]);
        const double expected = t >= 2048 ? static_cast<double>(x[t - 2048]) : 0.0;
        worst = std::max(worst, std::fabs(sum - expected));
    }
    EXPECT_LT(worst, 1e-5); // about 6e-7 here
}

TEST(FirFilterBank, TwoBandsSumToTheDelayedInput)
{
    FirFilterBank bank;
    const float crossover = 3000.0f;
    bank.designBands(2, 0, 257, 128, &crossover, 44100.0f);
    // Two hops of N - 256 valid outputs cover this signal exactly.
    const auto x = noise(2 * (N - 256));
    const auto rings = filter(bank, x, 2);
    for (size_t t = 128; t < x.size(); ++t)
        ASSERT_NEAR(rings[0][t] + rings[1][t], x[t - 128], 1e-5) << t;
}

// The sine at 5375 Hz is midway between the band's edges at 4750 and 6000 Hz, well clear of the
// transitions on both sides.
TEST(FirFilterBank, ASineLandsInItsBand)
{
    FirFilterBank bank;
    bank.designBands(24, 1, 4097, 2048, kSubbandCrossovers, 48000.0f);
    // Band 22 lies between crossovers 9500 and 12000, i.e. between 4750 Hz and
    // 6000 Hz (a crossover's kernel reaches half amplitude at half of it).
    const double nu = 5375.0 / 48000.0;
    std::vector<float> x(3 * 4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * nu * static_cast<double>(i)));
    const auto rings = filter(bank, x, 3);
    std::vector<double> energy(24, 0.0);
    // By t = 4097 all 4097 taps lie on the sine. Earlier outputs still include the leading zeros,
    // and that sudden start would spread energy into other bands.
    for (size_t b = 0; b < 24; ++b)
        for (size_t t = 4097; t < x.size(); ++t) // past the kernels' start-up
            energy[b] += static_cast<double>(rings[b][t]) * static_cast<double>(rings[b][t]);
    double total = 0.0;
    for (double e : energy)
        total += e;
    EXPECT_GT(energy[22] / total, 0.999); // about 1 - 4e-8 here
    for (size_t b = 0; b < 24; ++b)
        if (b != 22) {
            EXPECT_LT(energy[b] / total, 1e-4) << b;
        }
}

TEST(FirFilterBank, DcGoesToTheLowestBand)
{
    FirFilterBank bank;
    const float crossovers[] = {1000.0f, 4000.0f};
    bank.designBands(3, 0, 1025, 512, crossovers, 48000.0f);
    const std::vector<float> x(2 * (N - 1024), 0.5f);
    const auto rings = filter(bank, x, 2);
    // From t = 1024 all 1025 taps see the constant. The tolerance is wider than in the sum tests
    // because a cut and windowed low-pass has a sum only close to 1, so a little of the constant
    // moves between bands.
    for (size_t t = 1024; t < x.size(); t += 97) {
        EXPECT_NEAR(rings[0][t], 0.5f, 2e-3) << t;
        EXPECT_NEAR(rings[1][t], 0.0f, 2e-3) << t;
        EXPECT_NEAR(rings[2][t], 0.0f, 2e-3) << t;
    }
}

// Each band is the linear convolution of the input with its windowed kernel,
// the kernels computed here from their definition.
TEST(FirFilterBank, BandsAreTheLinearConvolutionWithTheDesignedKernels)
{
    const uint32_t L = 33;
    const float crossovers[] = {2000.0f, 6000.0f};
    const float rate = 32000.0f;
    FirFilterBank bank;
    bank.designBands(3, 0, L, 16, crossovers, rate);

    // Ideal low-pass f * sinc(f * u), with the limit 1 at u = 0, where the quotient would be 0 /
    // 0. It passes up to f / 2 cycles per sample: 2000 / 32000 = 0.0625 puts the edge at 1000 Hz.
    auto lp = [&](int k, double u) {
        const double f = static_cast<double>(crossovers[k] / rate);
        const double x = f * u;
        return f * (x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x));
    };
    std::vector<std::vector<double>> h(3, std::vector<double>(L));
    for (uint32_t j = 0; j < L; ++j) {
        const double u = static_cast<double>(j) - 16.0;
        // Hamming window: 0.08 at both ends and 1 at j = 16, so it leaves the centre tap
        // unchanged.
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * j / (L - 1));
        h[0][j] = lp(0, u) * w;
        h[1][j] = (lp(1, u) - lp(0, u)) * w;
        // The top band is a unit impulse minus the highest low-pass. The impulse has to be at the
        // centre, L / 2 = 16, or the bands would no longer add up to a delay.
        h[2][j] = (-lp(1, u) + (j == L / 2 ? 1.0 : 0.0)) * w;
    }
    const auto x = noise(2 * (N - L + 1));
    const auto rings = filter(bank, x, 2);
    for (size_t b = 0; b < 3; ++b)
        for (size_t t = 0; t < x.size(); t += 13) {
            double y = 0.0;
            // Stopping at i = t stands for the zeros that filter() puts before the signal.
            for (uint32_t i = 0; i < L && i <= t; ++i)
                y += h[b][i] * static_cast<double>(x[t - i]);
            ASSERT_NEAR(rings[b][t], y, 1e-5) << "band " << b << " t " << t;
        }
}

TEST(FirFilterBank, RingsWrapAfterTheirLastPosition)
{
    FirFilterBank bank;
    const float crossover = 1000.0f;
    bank.designBands(2, 0, 257, 128, &crossover, 48000.0f);
    const auto x = noise(N);
    // The value 9 marks positions that process() must leave alone.
    std::vector<std::vector<float>> atEnd(2, std::vector<float>(kRing, 9.0f)),
        atStart(2, std::vector<float>(kRing, 9.0f));
    float* endOut[] = {atEnd[0].data(), atEnd[1].data()};
    float* startOut[] = {atStart[0].data(), atStart[1].data()};
    // Output 0 goes to position 65535 and output j to j - 1, so the last one lands at valid - 2.
    // The marks at valid - 1 and 65534 lie just outside the written range.
    bank.process(x.data(), endOut, 65535);
    bank.process(x.data(), startOut, 0);
    const uint32_t valid = N - 257 + 1;
    for (size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(atEnd[b][65535], atStart[b][0]);
        for (uint32_t j = 1; j < valid; ++j)
            ASSERT_EQ(atEnd[b][j - 1], atStart[b][j]) << j;
        EXPECT_EQ(atEnd[b][valid - 1], 9.0f); // nothing beyond the valid outputs
        EXPECT_EQ(atEnd[b][65534], 9.0f);
    }
}

TEST(FirFilterBank, RefusesBadDesignsAndDoesNothingUndesigned)
{
    FirFilterBank bank;
    std::vector<float> ring(kRing, 3.0f);
    float* out[] = {ring.data(), ring.data()};
    const std::vector<float> x(N, 1.0f);
    // Before any design both forms return without writing, so the ring keeps its 3s.
    bank.process(x.data(), out, 0);
    bank.process(x.data(), out, nullptr, nullptr, 100);
    EXPECT_EQ(ring, std::vector<float>(kRing, 3.0f));

    const float crossover = 1000.0f;
    EXPECT_THROW(bank.designBands(1, 0, 257, 128, &crossover, 48000.0f), std::invalid_argument);
    EXPECT_THROW(bank.designBands(2, 0, 0, 0, &crossover, 48000.0f), std::invalid_argument);
    // A kernel of N + 1 taps would leave N - (N + 1) + 1 = 0 valid outputs per window.
    EXPECT_THROW(bank.designBands(2, 0, N + 1, 0, &crossover, 48000.0f), std::invalid_argument);
    EXPECT_THROW(bank.designBands(2, 0, 257, 128, nullptr, 48000.0f), std::invalid_argument);
    EXPECT_THROW(bank.designBands(2, 0, 257, -1, &crossover, 48000.0f), std::invalid_argument);
    EXPECT_THROW(bank.designBands(2, 0, 257, 257, &crossover, 48000.0f), std::invalid_argument);
    EXPECT_THROW(bank.designBands(2, 0, 257, 128, &crossover, 0.0f), std::invalid_argument);
    // A refused design leaves the bank undesigned, which is why the valid call below still
    // succeeds. After that one, a further design is refused and the first stays in force.
    EXPECT_EQ(bank.bands(), 0u);
    bank.designBands(2, 0, 257, 128, &crossover, 48000.0f);
    EXPECT_THROW(bank.designBands(2, 0, 257, 128, &crossover, 48000.0f), std::logic_error);
    EXPECT_EQ(bank.kernelLength(), 257u);
}

// --- block form -------------------------------------------------------------------

// The kernels of the five-band split at 200, 800, 2000 and 5000 Hz, from
// their definition, in double precision.
std::vector<std::vector<double>> fiveBandKernels(float rate)
{
    const float crossovers[] = {200.0f, 800.0f, 2000.0f, 5000.0f};
    auto lp = [&](int k, double m) {
        const double f = static_cast<double>(crossovers[k] / rate);
        const double x = f * m;
        return f * (x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x));
    };
    std::vector<std::vector<double>> h(5, std::vector<double>(257));
    for (int k = 0; k < 257; ++k) {
        const double m = k - 128;
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / 256.0);
        h[0][k] = lp(0, m) * w;
        // Each middle band is the low-pass at its upper crossover minus the one at its lower, so j
        // = 1 covers 200 to 800.
        for (int j = 1; j <= 3; ++j)
            h[j][k] = (lp(j, m) - lp(j - 1, m)) * w;
        h[4][k] = (-lp(3, m) + (k == 128 ? 1.0 : 0.0)) * w;
    }
    return h;
}

// One run of the block form: length is the block size in samples, older and newer tell whether
// that neighbour is passed or given as null, and lookAhead is how many samples past the current
// one the kernel may reach.
struct BlockCase {
    uint32_t length;
    bool older;
    bool newer;
    int32_t lookAhead;
};

// band_k[n] = sum_i h_k[i] x[n + lookAhead - i] over older | block | newer,
// zeros beyond them, compared at every sample of the block.
TEST(FirFilterBankBlockForm, EqualsTheDirectConvolution)
{
    const float rate = 44100.0f;
    const float crossovers[] = {200.0f, 800.0f, 2000.0f, 5000.0f};
    const auto h = fiveBandKernels(rate);
    // The lengths sit around the limits. With 1 and 255 the older block is shorter than the 256
    // samples of history the kernel reaches back, so zeros count beyond it. For N = 8192, 7936 is
    // what one window yields with 257 taps, and 7937 is one sample more.
    const BlockCase cases[] = {{1, false, false, 0},    {1, true, true, 0},        {255, false, false, 0},
                               {255, true, true, 0},    {7936, false, false, 0},   {7936, true, false, 0},
                               {7937, true, true, 0},   {7937, false, true, 0},    {65536, false, false, 0},
                               {65536, true, true, 0},  {1, true, true, 128},      {255, true, true, 128},
                               {7937, true, true, 128}, {65536, false, true, 128}, {65536, true, false, 128}};
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " older " << c.older << " newer " << c.newer
                                        << " look-ahead " << c.lookAhead);
        FirFilterBank bank;
        bank.designBands(5, 1, 257, c.lookAhead, crossovers, rate);
        const size_t n = c.length;
        const auto x = noise(3 * n); // older | block | newer
        const float* older = c.older ? x.data() : nullptr;
        const float* block = x.data() + n;
        const float* newer = c.newer ? x.data() + 2 * n : nullptr;
        // Gives the expected input at any position: index -n is the first sample of older and 2n -
        // 1 the last of newer. A neighbour passed as null reads as zeros, just like everything
        // outside the three blocks.
        auto input = [&](int64_t j) -> double { // j relative to the block's start
            if (j < -static_cast<int64_t>(n) || j >= 2 * static_cast<int64_t>(n))
                return 0.0;
            if ((j < 0 && !older) || (j >= static_cast<int64_t>(n) && !newer))
                return 0.0;
            return static_cast<double>(x[static_cast<size_t>(j + static_cast<int64_t>(n))]);
        };
        // Filled with 7 so that a sample process() fails to write shows up as a large error.
        std::vector<std::vector<float>> bands(5, std::vector<float>(n, 7.0f));
        float* outputs[] = {bands[0].data(), bands[1].data(), bands[2].data(), bands[3].data(), bands[4].data()};
        bank.process(block, outputs, older, newer, c.length);
        double worst = 0.0;
        for (size_t k = 0; k < 5; ++k)
            for (size_t t = 0; t < n; ++t) {
                double y = 0.0;
                // With lookAhead 128 the centre tap, i = 128, falls on input(t), so the bands line
                // up with the block instead of lagging it by 128 samples.
                for (int i = 0; i < 257; ++i)
                    y += h[k][static_cast<size_t>(i)] * input(static_cast<int64_t>(t) + c.lookAhead - i);
                worst = std::max(worst, std::fabs(y - static_cast<double>(bands[k][t])));
            }
        EXPECT_LT(worst, 1e-5);
    }
}

// Without look-ahead the samples after the block do not change a bit of the
// output; with it they do.
TEST(FirFilterBankBlockForm, TheNewerBlockMattersOnlyWithLookAhead)
{
    const float crossovers[] = {200.0f, 800.0f, 2000.0f, 5000.0f};
    const uint32_t n = 9000;
    const auto x = noise(3 * n);
    for (int32_t lookAhead : {0, 128}) {
        // A new bank for each look-ahead, since a bank accepts only one design.
        FirFilterBank bank;
        bank.designBands(5, 1, 257, lookAhead, crossovers, 48000.0f);
        std::vector<std::vector<float>> with(5, std::vector<float>(n)), without(5, std::vector<float>(n));
        float* withOut[] = {with[0].data(), with[1].data(), with[2].data(), with[3].data(), with[4].data()};
        float* withoutOut[] = {without[0].data(), without[1].data(), without[2].data(), without[3].data(),
                               without[4].data()};
        bank.process(x.data() + n, withOut, x.data(), x.data() + 2 * n, n);
        // Both calls use the same bank, so the equality below also requires that the first call
        // leaves nothing behind that affects the second; history enters only through older.
        bank.process(x.data() + n, withoutOut, x.data(), nullptr, n);
        // With look-ahead 128 the last sample, n - 1, reaches 128 samples into newer, the furthest
        // of all, so that is the one tested for a difference.
        if (lookAhead == 0)
            EXPECT_EQ(with, without);
        else
            EXPECT_NE(with[4][n - 1], without[4][n - 1]);
    }
}

} // namespace
