// The classic oscillator's tables and the small constant vectors of the
// envelope segment writer and the half-band lowpass.
//
// Interpolation table: 257 phase rows of 24 floats, the 12 windowed-sinc
// taps of phase j / 256 followed by their differences to row j + 1 times
// 2^-16 (row 256 has taps only). Pitch ratios: 2^((i - 256) / 12) for
// i = 0 ... 511 and their reciprocals.
//
// createOscillatorTables builds them once at start-up (the engine's ordered
// initialisation); they are read-only afterwards, from any thread.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kOscillatorPhases = 257;
inline constexpr int32_t kOscillatorTaps = 12;
inline constexpr int32_t kOscillatorRowFloats = 24;
inline constexpr int32_t kPitchRatios = 512;
inline constexpr int32_t kPitchRatioUnison = 256;

// The four-sample segment ramps and the half vector.
alignas(16) inline constexpr float kRampUp[4] = {0.25f, 0.5f, 0.75f, 1.0f};
alignas(16) inline constexpr float kRampDown[4] = {0.75f, 0.5f, 0.25f, 0.0f};
alignas(16) inline constexpr float kHalfVector[4] = {0.5f, 0.5f, 0.5f, 0.5f};

// Fills kOscillatorPhases x kOscillatorRowFloats floats.
void buildOscillatorTable(float* table) noexcept;
// Fills kPitchRatios ratios and kPitchRatios reciprocals.
void buildPitchRatioTables(float* ratios, float* reciprocals) noexcept;

// Allocate and fill the process's tables; false when they were there
// already. Throw std::bad_alloc. Start-up, one thread.
bool createOscillatorTable();
bool createPitchRatioTables();
// Free them (process exit, after every reader has stopped).
void destroyOscillatorTable() noexcept;
void destroyPitchRatioTables() noexcept;

// The tables, or null before they are made. Any thread.
const float* oscillatorTable() noexcept VANTOR_NONBLOCKING;
const float* pitchRatios() noexcept VANTOR_NONBLOCKING;
const float* pitchRatioReciprocals() noexcept VANTOR_NONBLOCKING;

} // namespace engine
