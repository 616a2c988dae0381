/*
 * Computes a windowed-sinc kernel table and equal-tempered pitch ratios, and publishes each
 * through an atomic pointer. The create functions pass a fill function to publishTable; the
 * accessors only load the pointer, so they give null until a table is published.
 */
#include "engine/dsp/OscillatorTables.h"

#include "engine/dsp/StartupTables.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

std::atomic<float*> gOscillator{nullptr};
// Ratios, then reciprocals, in one block.
std::atomic<float*> gPitch{nullptr};

} // namespace

void buildOscillatorTable(float* table) noexcept
{
    constexpr double kPi = std::numbers::pi;
    // The single-precision values of 0.91 x 0.42, 0.91 x 0.5, 0.91 x 0.08 and 0.91.
    constexpr double kA0 = 0.38220001101493833;
    constexpr double kA1 = 0.45500001311302185;
    constexpr double kA2 = 0.0728000020980835;
    constexpr double kScale = 0.9100000262260437;
    for (int32_t j = 0; j < kOscillatorPhases; ++j) {
        float* row = table + j * kOscillatorRowFloats;
        for (int32_t i = 0; i < kOscillatorTaps; ++i) {
            // Distance of the tap from the kernel centre. For j = 0 and i = 5 it is 0: the window
            // peaks at 0.91 there and sin(x) / x would be 0 / 0, hence the special case.
            const double t = 6 - i + j / 256.0 - 1;
            const double w =
                kA0 - kA1 * std::cos((t - 6) * 0.5235987755982988) + kA2 * std::cos((t - 6) * 1.0471975511965976);
            const double x = kPi * kScale * t;
            const double s = kScale * t == 0.0 ? 1.0 : std::sin(x) / x;
            row[i] = static_cast<float>(w * s);
        }
    }
    // A second pass, because each difference needs the finished next row. The factor makes it the
    // change per 1/65536 of a row step; the last row has no successor and gets zeros.
    for (int32_t j = 0; j < kOscillatorPhases; ++j) {
        float* row = table + j * kOscillatorRowFloats;
        for (int32_t i = 0; i < kOscillatorTaps; ++i)
            row[kOscillatorTaps + i] =
                j + 1 < kOscillatorPhases ? (row[kOscillatorRowFloats + i] - row[i]) * 0x1p-16f : 0.0f;
    }
}

void buildPitchRatioTables(float* ratios, float* reciprocals) noexcept
{
    constexpr float kTwelfth = 0.0833333358168602f;
    for (int32_t i = 0; i < kPitchRatios; ++i) {
        // Entry kPitchRatioUnison is 1; twelve entries higher the ratio is 2 and its reciprocal
        // 0.5.
        ratios[i] = std::exp2(static_cast<float>(i - kPitchRatioUnison) * kTwelfth);
        reciprocals[i] = 1.0f / ratios[i];
    }
}

bool createOscillatorTable()
{
    return publishTable(gOscillator, size_t{kOscillatorPhases} * kOscillatorRowFloats, buildOscillatorTable);
}

bool createPitchRatioTables()
{
    return publishTable(gPitch, 2 * size_t{kPitchRatios},
                        [](float* table) { buildPitchRatioTables(table, table + kPitchRatios); });
}

void destroyOscillatorTable() noexcept { releaseTable(gOscillator); }

void destroyPitchRatioTables() noexcept { releaseTable(gPitch); }

const float* oscillatorTable() noexcept VANTOR_NONBLOCKING { return gOscillator.load(std::memory_order_acquire); }

const float* pitchRatios() noexcept VANTOR_NONBLOCKING { return gPitch.load(std::memory_order_acquire); }

const float* pitchRatioReciprocals() noexcept VANTOR_NONBLOCKING
{
    // Offsetting a null table would yield a non-null pointer, so null is passed on.
    const float* table = pitchRatios();
    return table ? table + kPitchRatios : nullptr;
}

} // namespace engine
