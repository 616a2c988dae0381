/*
 * Builds two families of windowed-sinc kernels at start-up, publishes each through an atomic
 * pointer, and interpolates samples from power-of-two rings with the small one. The create
 * functions must run before the small table's readers, which use the pointer without a null test.
 * For the shared tables this code only fills the sets and picks one for a playback rate; rate and
 * cutoff are matched so that a set's cutoff is the reciprocal of the lowest rate it serves.
 */
#include "engine/dsp/SincTables.h"

#include "engine/dsp/StartupTables.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace engine {

namespace {

constexpr double kPi = std::numbers::pi;

std::atomic<float*> gSmall{nullptr};
std::atomic<float*> gShared{nullptr};

// The quotient is 0/0 at x = 0, so the limit 1 is returned there.
double sinc(double x) noexcept { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// K_N: the Kaiser window (beta 6) at 1024 N points.
std::vector<double> kaiserWindow(int32_t taps)
{
    const int32_t points = kSharedSincPhases * taps;
    std::vector<double> window(static_cast<size_t>(points));
    const double norm = besselI0(6.0);
    for (int32_t i = 0; i < points; ++i) {
        const double x = 2.0 * i / (points - 1) - 1.0;
        // Rounding could take r just below zero near the ends, and the square root would then be
        // NaN. At i = 0, x is -1 and r is 0, so the window starts at 1 / I0(6), about 0.015.
        const double r = 1.0 - x * x;
        window[static_cast<size_t>(i)] = besselI0(6.0 * std::sqrt(r < 0.0 ? 0.0 : r)) / norm;
    }
    return window;
}

void fillSharedSet(float* tables, int32_t h, float cutoff, const std::vector<double>& window) noexcept
{
    const int32_t taps = sharedSincTaps(h);
    const auto band = static_cast<double>(cutoff);
    float* set = tables + static_cast<size_t>(h) * kSharedSincSetFloats;
    for (int32_t p = 0; p < kSharedSincPhases; ++p) {
        float* row = set + p * kSharedSincRowFloats;
        for (int32_t j = 0; j < taps; ++j) {
            // The window is one long curve dealt out over the phases, with the tap order reversed:
            // the last tap of phase 0 takes its first point, tap 0 of phase 1023 its last.
            const double k = window[static_cast<size_t>((taps - 1 - j) * kSharedSincPhases + p)];
            // The band factor narrows the sinc's spectrum and also scales its height, which keeps
            // the gain near 1. With 16 taps, phase 512 puts taps 7 and 8 at +0.5 and -0.5, halfway
            // between them.
            row[j] = static_cast<float>(band * k * sinc(band * (taps / 2 - 1 - j + p / 1024.0)));
        }
        for (int32_t j = taps; j < kSharedSincRowFloats; ++j)
            row[j] = 0.0f;
    }
}

// The cutoff of set h (single precision, as the sets are keyed).
float sharedCutoff(int32_t h) noexcept
{
    if (h == 64)
        return 0.0625f;
    // The reciprocal of the set's rate: set 20 has m = 4 and g = 1, so 16 / (20 x 2) = 0.4 for
    // rate 2.5.
    return 16.0f / (static_cast<float>(16 + h % 16) * static_cast<float>(1 << (h / 16)));
}

} // namespace

void buildSincInterpolationTable(float* table) noexcept
{
    constexpr double kBand = 0.85000002384185791; // 0.85f
    for (int32_t c = 0; c < kSincRows; ++c) {
        float* row = table + c * kSincRowFloats;
        for (int32_t i = 0; i < kSincTaps; ++i) {
            const double f = 7 - i + c / 256.0;
            const double w = 0.42659 + 0.49656 * std::cos(kPi * f / 8) + 0.076849 * std::cos(kPi * f / 4);
            row[i] = static_cast<float>(kBand * w * sinc(kBand * f));
        }
    }
    // A second pass, since a slope needs the finished taps of the next row. The 2^-16 factor lets
    // readers multiply by the integer fraction 0 ... 65535 directly. The last row has no successor
    // and gets zero slopes.
    for (int32_t c = 0; c < kSincRows; ++c) {
        float* row = table + c * kSincRowFloats;
        for (int32_t i = 0; i < kSincTaps; ++i)
            row[kSincTaps + i] = c + 1 < kSincRows ? (row[kSincRowFloats + i] - row[i]) * 0x1p-16f : 0.0f;
    }
}

// Does nothing without tables or for a set out of range. It overwrites published memory in place,
// so no reader may be using the set meanwhile.
void buildSharedSincTables(int32_t h, float cutoff) noexcept
{
    float* tables = gShared.load(std::memory_order_relaxed);
    if (tables == nullptr || h < 0 || h >= kSharedSincSets)
        return;
    fillSharedSet(tables, h, cutoff, kaiserWindow(sharedSincTaps(h)));
}

bool createSincInterpolationTable()
{
    return publishTable(gSmall, size_t{kSincRows} * kSincRowFloats, buildSincInterpolationTable);
}

bool createSharedSincTables()
{
    return publishTable(gShared, size_t{kSharedSincSets} * kSharedSincSetFloats, [](float* tables) {
        // The three windows once, then the sets in the order 16g + m, then 64.
        const std::vector<double> windows[3] = {kaiserWindow(16), kaiserWindow(32), kaiserWindow(64)};
        for (int32_t h = 0; h < kSharedSincSets; ++h) {
            const int32_t taps = sharedSincTaps(h);
            fillSharedSet(tables, h, sharedCutoff(h), windows[taps == 16 ? 0 : taps == 32 ? 1 : 2]);
        }
    });
}

void destroySincInterpolationTable() noexcept { releaseTable(gSmall); }

void destroySharedSincTables() noexcept { releaseTable(gShared); }

// The acquire pairs with the release store in publishTable: whoever sees the pointer also sees the
// filled floats.
const float* sincInterpolationTable() noexcept VANTOR_NONBLOCKING { return gSmall.load(std::memory_order_acquire); }

const float* sharedSincTables() noexcept VANTOR_NONBLOCKING { return gShared.load(std::memory_order_acquire); }

int32_t sharedSincSet(uint64_t rate) noexcept VANTOR_NONBLOCKING
{
    const auto whole = static_cast<uint32_t>(rate >> 32);
    if (whole == 0)
        return 0;
    // g is the octave of the rate and the next four bits below its leading one are the sixteenth
    // within it. Rate 2.5 has whole = 2, g = 1 and bits 0100, giving set 20. Rates below 1 have
    // left already, as g would be -1.
    const int32_t g = 31 - std::countl_zero(whole);
    if (g >= 4)
        return 64;
    return 16 * g + static_cast<int32_t>((rate >> (g + 28)) & 15);
}

void interpolatedSincTaps(float* taps, uint32_t phase) noexcept VANTOR_NONBLOCKING
{
    // Phase 0x80400000 picks row 128 with q = 16384, a quarter of the way to row 129. The low 8
    // bits of the phase are dropped.
    const float* row = sincInterpolationTable() + (phase >> 24) * kSincRowFloats;
    const auto q = static_cast<float>((phase >> 8) & 0xFFFF);
    for (int32_t i = 0; i < kSincTaps; ++i)
        taps[i] = row[i] + q * row[kSincTaps + i];
}

void readSincInterpolatedMono(float* out, uint32_t phase, const float* ring, uint32_t start,
                              uint32_t length) noexcept VANTOR_NONBLOCKING
{
    const uint32_t mask = length - 1;
    float taps[kSincTaps];
    interpolatedSincTaps(taps, phase);
    float lanes[4] = {};
    // Four partial sums run side by side and are joined at the end; another grouping could change
    // the rounding. Each index wraps on its own: with length 16 and start 12, tap 5 reads ring[1].
    for (int32_t i = 0; i < kSincTaps; i += 4)
        for (int32_t k = 0; k < 4; ++k)
            lanes[k] += taps[i + k] * ring[(start + static_cast<uint32_t>(i + k)) & mask];
    *out = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}

void readSincInterpolatedStereo(float* out, uint32_t phase, const float* ring, uint32_t start,
                                uint32_t length) noexcept VANTOR_NONBLOCKING
{
    const uint32_t mask = length - 1;
    float taps[kSincTaps];
    interpolatedSincTaps(taps, phase);
    // Two taps a group of 4 floats: {left, right, left, right}.
    float lanes[4] = {};
    for (int32_t i = 0; i < kSincTaps; i += 2) {
        // A tap spans two floats, hence the doubled step. start must be even for left to stay
        // left. Even taps gather in lanes 0 and 1, odd taps in lanes 2 and 3, and the two pairs
        // are added at the end.
        const uint32_t at = start + 2 * static_cast<uint32_t>(i);
        lanes[0] += taps[i] * ring[at & mask];
        lanes[1] += taps[i] * ring[(at + 1) & mask];
        lanes[2] += taps[i + 1] * ring[(at + 2) & mask];
        lanes[3] += taps[i + 1] * ring[(at + 3) & mask];
    }
    out[2] = lanes[2];
    out[3] = lanes[3];
    out[0] = lanes[0] + out[2];
    out[1] = lanes[1] + out[3];
}

} // namespace engine
