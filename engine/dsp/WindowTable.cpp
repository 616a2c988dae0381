/*
 * Computes 35 FFT window shapes and lays them out in one large float array for lookup. An id goes
 * first to the cosine-sum coefficients; a term count of 0 sends it on to shapeValue, which holds
 * the closed formulas and gives 0 for an id it does not know. windowValue evaluates a single point
 * that way, while buildWindowTable fills the array from the same sums but takes their cosines from
 * a precomputed circle. createWindowTable passes that builder to publishTable with gTable, the
 * pointer that all readers share; windowTable loads it and windowFor adds the offset of a type and
 * order.
 */
#include "engine/dsp/WindowTable.h"

#include "engine/dsp/StartupTables.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace engine {

namespace {

constexpr double kPi = std::numbers::pi;

// The ids that shapeValue computes by formula; their rows in kCosineTerms have a count of 0. Id 1
// has neither terms nor a formula and comes out as 0 at all points.
enum WindowId : int32_t {
    kRectangular = 0,
    kBartlett = 2,
    kWelch = 3,
    kHanning = 4,
    kHamming = 5,
    kKaiser3 = 9,
    kKaiser4 = 14,
    kKaiser5 = 16,
};

// Cosine-sum coefficients by id; a count of 0 for the types with a formula
// of their own.
struct CosineTerms {
    // Terms in use at the front of c, at most 11 (id 34 fills them all).
    int32_t count;
    double c[11];
};

// Indexed by id, so the order of the rows matters. The signs are part of the coefficients and the
// terms are simply added: id 6 gives 0.375 - 0.5 + 0.125 = 0 at k = 0 and 0.375 + 0.5 + 0.125 = 1
// at k = n / 2. Rows that begin with 1.0 peak well above 1; id 24 reaches 4.16344.
constexpr CosineTerms kCosineTerms[kWindowTypes] = {
    {0, {}},                                                                              // 0 Rectangular
    {0, {}},                                                                              // 1 none
    {0, {}},                                                                              // 2 Bartlett
    {0, {}},                                                                              // 3 Welch
    {0, {}},                                                                              // 4 Hanning
    {0, {}},                                                                              // 5 Hamming
    {3, {0.375, -0.5, 0.125}},                                                            // 6 Nuttall3
    {4, {0.3125, -0.46875, 0.1875, -0.03125}},                                            // 7 Nuttall4
    {3, {0.40897, -0.5, 0.09103}},                                                        // 8 Nuttall3a
    {0, {}},                                                                              // 9 Kaiser3
    {3, {0.4243801, -0.4973406, 0.0782793}},                                              // 10 Nuttall3b
    {4, {0.338946, -0.481973, 0.161054, -0.018027}},                                      // 11 Nuttall4a
    {4, {0.35875, -0.48829, 0.14128, -0.01168}},                                          // 12 BlackmannHarris
    {4, {0.355768, -0.487396, 0.144232, -0.012604}},                                      // 13 Nuttall4b
    {0, {}},                                                                              // 14 Kaiser4
    {4, {0.3635819, -0.4891775, 0.1365995, -0.0106411}},                                  // 15 Nuttall4c
    {0, {}},                                                                              // 16 Kaiser5
    {3, {0.26526, -0.5, 0.23474}},                                                        // 17 SFT3F
    {3, {0.28235, -0.52105, 0.19659}},                                                    // 18 SFT3M
    {3, {0.2810639, -0.5208972, 0.1980399}},                                              // 19 FTNI
    {4, {0.21706, -0.42103, 0.28294, -0.07897}},                                          // 20 SFT4F
    {5, {0.1881, -0.36923, 0.28702, -0.13077, 0.02488}},                                  // 21 SFT5F
    {4, {0.241906, -0.460841, 0.255381, -0.041872}},                                      // 22 SFT4M
    {4, {1.0, -1.912510941, 1.079173272, -0.1832630879}},                                 // 23 FTHP
    {4, {1.0, -1.90796, 1.07349, -0.18199}},                                              // 24 HFT70
    {5, {1.0, -1.93, 1.29, -0.388, 0.028}},                                               // 25 FTSRS
    {5, {0.209671, -0.407331, 0.281225, -0.092669, 0.0091036}},                           // 26 SFT5M
    {5, {1.0, -1.942604, 1.340318, -0.440811, 0.043097}},                                 // 27 HFT90D
    {5, {1.0, -1.9383379, 1.3045202, -0.402827, 0.0350665}},                              // 28 HFT95
    {6, {1.0, -1.9575375, 1.4780705, -0.6367431, 0.1228389, -0.0066288}},                 // 29 HFT116D
    {7, {1.0, -1.96760033, 1.57983607, -0.81123644, 0.22583558, -0.02773848, 0.0009036}}, // 30 HFT144D
    {8, {1.0, -1.97441842, 1.65409888, -0.95788186, 0.3367342, -0.06364621, 0.00521942, -0.00010599}}, // 31 HFT169D
    {9,
     {1.0, -1.97928042, 1.710288951, -1.081629853, 0.448734314, -0.112376628, 0.015122992, -0.000871252,
      0.000011896}}, // 32 HFT196D
    {10,
     {1.0, -1.98298997309, 1.75556083063, -1.19037717712, 0.56155440797, -0.17296769663, 0.03233247087, -0.00324954578,
      0.0001380104, -0.00000132725}}, // 33 HFT223D
    {11,
     {1.0, -1.985844164102, 1.791176438506, -1.282075284005, 0.667777530266, -0.240160796576, 0.056656381764,
      -0.008134974479, 0.00062454465, -0.000019808998, 0.000000132974}}, // 34 HFT248D
};

// Serves ids outside the table. It has static storage, so the reference that cosineTerms returns
// stays valid.
constexpr CosineTerms kNoTerms{0, {}};

const CosineTerms& cosineTerms(int32_t type) noexcept
{
    return type >= 0 && type < kWindowTypes ? kCosineTerms[type] : kNoTerms;
}

// 0.0 means that the id is no Kaiser window; shapeValue then returns 0.
double kaiserAlpha(int32_t type) noexcept
{
    switch (type) {
    case kKaiser3: return 3.0;
    case kKaiser4: return 4.0;
    case kKaiser5: return 5.0;
    default: return 0.0;
    }
}

// Every window but the cosine sums, in double.
double shapeValue(int32_t type, int32_t k, int32_t n) noexcept
{
    // l is 0 at k = 0, 1 at the centre and below 2 for k < n. With n = 4 Bartlett gives 0, 0.5, 1,
    // 0.5 and Welch 0, 0.75, 1, 0.75. n must not be 0.
    const double l = 2.0 * k / n;
    switch (type) {
    case kRectangular: return 1.0;
    case kBartlett: return l <= 1.0 ? l : 2.0 - l;
    case kWelch: return 1.0 - (l - 1.0) * (l - 1.0);
    // The squared half-angle cosine equals 0.5 - 0.5 cos(2 pi k / n) and, being a square, cannot
    // round to below zero.
    case kHanning: {
        const double c = std::cos((2.0 * kPi * k / n - kPi) * 0.5);
        return c * c;
    }
    case kHamming: return 0.54 - 0.46 * std::cos(2.0 * kPi * k / n);
    default: break;
    }
    const double alpha = kaiserAlpha(type);
    if (alpha == 0.0)
        return 0.0;
    // r is 1 at the centre, where the quotient becomes 1. A k outside 0 ... n makes r negative,
    // and its square root would be NaN without the clamp.
    const double r = 1.0 - (l - 1.0) * (l - 1.0);
    return besselI0(kPi * alpha * std::sqrt(r < 0.0 ? 0.0 : r)) / besselI0(kPi * alpha);
}

std::atomic<float*> gTable{nullptr};

} // namespace

double windowValue(int32_t type, int32_t k, int32_t n) noexcept
{
    const CosineTerms& terms = cosineTerms(type);
    if (terms.count == 0)
        return shapeValue(type, k, n);
    // Id 6 with k = 1 and n = 4: m = pi / 2, so the sum is 0.375 - 0.5 * 0 + 0.125 * (-1) = 0.25.
    const double m = 2.0 * kPi * k / n;
    double sum = 0.0;
    for (int32_t j = 0; j < terms.count; ++j)
        sum += terms.c[j] * std::cos(static_cast<double>(j) * m);
    return sum;
}

// table needs room for 35 * 524260 = 18349100 floats.
void buildWindowTable(float* table) noexcept
{
    // cos(2 pi i / 65536) once: cos(j M) at point k of n is the entry
    // (j k mod n) 65536 / n, so the cosine sums need no trigonometry.
    constexpr int32_t kLongest = 1 << kWindowMaxOrder;
    std::vector<double> cosines(kLongest);
    for (int32_t i = 0; i < kLongest; ++i)
        cosines[static_cast<size_t>(i)] = std::cos(2.0 * kPi * i / kLongest);

    for (int32_t type = 0; type < kWindowTypes; ++type) {
        float* block = table + static_cast<size_t>(type) * kWindowBlockFloats;
        const CosineTerms& terms = cosineTerms(type);
        // The windows lie end to end and stop at float 131068, which is fftSizeOffset(1). The zero
        // fill after this loop starts there, so the whole block is written whatever the memory
        // held.
        for (int32_t order = kWindowMinOrder; order <= kWindowMaxOrder; ++order) {
            const int32_t n = 1 << order;
            // Distance on the 65536-point circle between neighbouring points of this window: 1 for
            // order 16, 16384 for order 2.
            const int32_t step = kLongest / n;
            float* window = block + fftSizeOffset(order);
            for (int32_t k = 0; k < n; ++k) {
                double value;
                if (terms.count == 0) {
                    value = shapeValue(type, k, n);
                } else {
                    value = 0.0;
                    for (int32_t j = 0; j < terms.count; ++j) {
                        // n is a power of two, so the mask is the remainder mod n and index * step
                        // stays below kLongest. With n = 4, k = 3 and j = 3, 9 & 3 = 1, and entry
                        // 16384 is the cosine of a quarter turn.
                        const int64_t index = (int64_t{j} * k) & (n - 1);
                        value += terms.c[j] * cosines[static_cast<size_t>(index * step)];
                    }
                }
                window[k] = static_cast<float>(value);
            }
        }
        // The floats past the windows stay zero.
        for (int32_t i = fftSizeOffset(kWindowMinOrder - 1); i < kWindowBlockFloats; ++i)
            block[i] = 0.0f;
    }
}

bool createWindowTable()
{
    return publishTable(gTable, static_cast<size_t>(kWindowTypes) * kWindowBlockFloats, buildWindowTable);
}

void destroyWindowTable() noexcept { releaseTable(gTable); }

// The acquire load makes the floats written before a release store of the pointer visible to the
// thread that reads it.
const float* windowTable() noexcept VANTOR_NONBLOCKING { return gTable.load(std::memory_order_acquire); }

const float* windowFor(int32_t type, int32_t order) noexcept VANTOR_NONBLOCKING
{
    const float* table = windowTable();
    if (table == nullptr || type < 0 || type >= kWindowTypes || order < kWindowMinOrder || order > kWindowMaxOrder)
        return nullptr;
    // Type 6 and order 10 start at 6 * 524260 + 129024 = 3274584; the caller may read 2^order
    // floats from there.
    return table + static_cast<size_t>(type) * kWindowBlockFloats + fftSizeOffset(order);
}

} // namespace engine
