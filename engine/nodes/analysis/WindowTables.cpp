/*
 * Computes analysis windows and caches them by window value and FFT order. A request clamps the
 * order, looks up its slot under a lock and, when the slot is empty, has makeTable fill it from a
 * cosine sum, a Kaiser formula, Bartlett, Welch or plain ones. The samples are computed in double
 * and stored as float. Callers get a raw pointer into the cache, which keeps ownership.
 */
#include "engine/nodes/analysis/WindowTables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

namespace zrv::core {

namespace {

// Cosine sums w(z) = sum c_k cos(k z), z = 2 pi j / N, by window value.
struct CosineSum {
    int32_t window;
    std::vector<double> c;
};

const std::vector<CosineSum>& cosineSums()
{
    // Built on the first call; the language makes that initialisation thread-safe, and later calls
    // share the same list.
    static const std::vector<CosineSum> sums = {
        {4, {0.5, -0.5}},                                                                       // Hanning
        {5, {0.54, -0.46}},                                                                     // Hamming
        {6, {0.375, -0.5, 0.125}},                                                              // Nuttall3
        {7, {0.3125, -0.46875, 0.1875, -0.03125}},                                              // Nuttall4
        {8, {0.40897, -0.5, 0.09103}},                                                          // Nuttall3a
        {10, {0.4243801, -0.4973406, 0.0782793}},                                               // Nuttall3b
        {11, {0.338946, -0.481973, 0.161054, -0.018027}},                                       // Nuttall4a
        {12, {0.35875, -0.48829, 0.14128, -0.01168}},                                           // Blackman-Harris
        {13, {0.355768, -0.487396, 0.144232, -0.012604}},                                       // Nuttall4b
        {15, {0.3635819, -0.4891775, 0.1365995, -0.0106411}},                                   // Nuttall4c
        {17, {0.26526, -0.5, 0.23474}},                                                         // SFT3F
        {18, {0.28235, -0.52105, 0.19659}},                                                     // SFT3M
        {19, {0.2810639, -0.5208972, 0.1980399}},                                               // FTNI
        {20, {0.21706, -0.42103, 0.28294, -0.07897}},                                           // SFT4F
        {21, {0.1881, -0.36923, 0.28702, -0.13077, 0.02488}},                                   // SFT5F
        {22, {0.241906, -0.460841, 0.255381, -0.041872}},                                       // SFT4M
        {23, {1.0, -1.912510941, 1.079173272, -0.1832630879}},                                  // FTHP
        {24, {1.0, -1.90796, 1.07349, -0.18199}},                                               // HFT70
        {25, {1.0, -1.93, 1.29, -0.388, 0.028}},                                                // FTSRS
        {26, {0.209671, -0.407331, 0.281225, -0.092669, 0.0091036}},                            // SFT5M
        {27, {1.0, -1.942604, 1.340318, -0.440811, 0.043097}},                                  // HFT90D
        {28, {1.0, -1.9383379, 1.3045202, -0.4028270, 0.0350665}},                              // HFT95
        {29, {1.0, -1.9575375, 1.4780705, -0.6367431, 0.1228389, -0.0066288}},                  // HFT116D
        {30, {1.0, -1.96760033, 1.57983607, -0.81123644, 0.22583558, -0.02773848, 0.00090360}}, // HFT144D
        {31, {1.0, -1.97441842, 1.65409888, -0.95788186, 0.33673420, -0.06364621, 0.00521942, -0.00010599}},
        {32,
         {1.0, -1.979280420, 1.710288951, -1.081629853, 0.448734314, -0.112376628, 0.015122992, -0.000871252,
          0.000011896}},
        {33,
         {1.0, -1.98298997309, 1.75556083063, -1.19037717712, 0.56155440797, -0.17296769663, 0.03233247087,
          -0.00324954578, 0.00013801040, -0.00000132725}},
        {34,
         {1.0, -1.985844164102, 1.791176438506, -1.282075284005, 0.667777530266, -0.240160796576, 0.056656381764,
          -0.008134974479, 0.000624544650, -0.000019808998, 0.000000132974}},
    };
    return sums;
}

// Kaiser windows of alpha 3, 4 and 5 (values 9, 14, 16).
double kaiserAlpha(int32_t window)
{
    // 0.0 means "not a Kaiser window"; makeTable tests for alpha > 0.0 before it uses the Bessel
    // functions.
    switch (window) {
    case 9: return 3.0;
    case 14: return 4.0;
    case 16: return 5.0;
    default: return 0.0;
    }
}

// Cosine sums are tried first, then Kaiser, then Bartlett and Welch. A value that matches none
// keeps w = 1.0, which yields the rectangular window.
std::unique_ptr<float[]> makeTable(int32_t window, int32_t order)
{
    const int32_t n = 1 << order;
    auto table = std::make_unique<float[]>(static_cast<size_t>(n));
    const double pi = std::numbers::pi;
    const auto& sums = cosineSums();
    const auto sum = std::find_if(sums.begin(), sums.end(), [&](const CosineSum& s) { return s.window == window; });
    const double alpha = kaiserAlpha(window);
    for (int32_t j = 0; j < n; ++j) {
        // Dividing by n rather than n - 1 makes the window periodic: for n = 64 the centre is j =
        // 32 and the last sample sits at 63/64, not back at the start value.
        const double x = static_cast<double>(j) / n; // 0 .. 1
        double w = 1.0;
        if (sum != sums.end()) {
            w = 0.0;
            // For Hanning at x = 0.5 this gives 0.5 - 0.5 x cos(pi) = 1.0, and at x = 0 it gives
            // 0.5 - 0.5 = 0.
            for (size_t k = 0; k < sum->c.size(); ++k)
                w += sum->c[k] * std::cos(static_cast<double>(k) * 2.0 * pi * x);
        } else if (alpha > 0.0) {
            const double t = 2.0 * x - 1.0;
            // The max keeps rounding from handing sqrt a negative number near the edges. Dividing
            // by the value at t = 0 makes the centre exactly 1.
            w = std::cyl_bessel_i(0.0, pi * alpha * std::sqrt(std::max(0.0, 1.0 - t * t))) /
                std::cyl_bessel_i(0.0, pi * alpha);
        } else if (window == 2) { // Bartlett
            // At x = 0.25 Bartlett gives 0.5, where Welch below gives 0.75.
            w = 1.0 - std::fabs(2.0 * x - 1.0);
        } else if (window == 3) { // Welch
            w = 1.0 - (2.0 * x - 1.0) * (2.0 * x - 1.0);
        }
        table[static_cast<size_t>(j)] = static_cast<float>(w);
    }
    return table;
}

} // namespace

const float* windowTable(int32_t window, int32_t order)
{
    static std::mutex lock;
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<float[]>> tables;
    // Clamped before the key is formed, so orders 3 and 6 share one table.
    order = std::clamp(order, kMinimumWindowOrder, kMaximumWindowOrder);
    // Held through the build as well, so a second caller for the same key waits and then finds the
    // finished table.
    const std::scoped_lock guard(lock);
    // Growing the map does not move the arrays, so pointers handed out earlier stay valid. If
    // makeTable throws, the slot stays null and the next call tries again.
    std::unique_ptr<float[]>& slot = tables[{window, order}];
    if (!slot)
        slot = makeTable(window, order);
    return slot.get();
}

} // namespace zrv::core
