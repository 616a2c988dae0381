// Windowed-sinc interpolation from precomputed kernels.
//
// The small table: 257 rows of 32 floats, row c the 16 taps of phase
// c / 256 (a Blackman-windowed sinc at 0.85 of the band, the point between
// taps 7 and 8) followed by their slopes to row c + 1 times 2^-16. Read from
// power-of-two rings by the 32-bit phase word: bits 24 ... 31 pick the row,
// bits 8 ... 23 the fraction towards the next row.
//
// The shared tables: 65 sets of 1024 phase rows of 64 floats. Set h is
// band-limited for the playback rate (1 + (h mod 16) / 16) 2^(h div 16)
// (set 64 for 16 and above, set 0 for every rate below 1.0625) and uses the
// first 16 (h = 0), 32 (h = 1, 2) or 64 taps of each row, Kaiser-windowed
// (beta 6); the point lies between taps N/2 - 1 and N/2. The stream readers
// over them are in StreamSinc.h.
//
// Both are built once at start-up (the engine's ordered initialisation) and
// read-only afterwards, from any thread; the readers take no lock and never
// allocate.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kSincRows = 257;
inline constexpr int32_t kSincRowFloats = 32;
inline constexpr int32_t kSincTaps = 16;

inline constexpr int32_t kSharedSincSets = 65;
inline constexpr int32_t kSharedSincPhases = 1024;
inline constexpr int32_t kSharedSincRowFloats = 64;
inline constexpr int32_t kSharedSincSetFloats = kSharedSincPhases * kSharedSincRowFloats;

// Fills kSincRows x kSincRowFloats floats.
void buildSincInterpolationTable(float* table) noexcept;
// Fills set h of the process's shared tables with the cutoff (a fraction of
// the band). The tables must have been allocated (createSharedSincTables).
void buildSharedSincTables(int32_t h, float cutoff) noexcept;

// Allocate and fill the process's tables; false when they were there
// already. Throw std::bad_alloc. Start-up, one thread.
bool createSincInterpolationTable();
bool createSharedSincTables();
// Free them (process exit, after every reader has stopped).
void destroySincInterpolationTable() noexcept;
void destroySharedSincTables() noexcept;

// The tables, or null before they are made. Any thread.
const float* sincInterpolationTable() noexcept VANTOR_NONBLOCKING;
const float* sharedSincTables() noexcept VANTOR_NONBLOCKING;

// The taps of set h: 16, 32 or 64.
constexpr int32_t sharedSincTaps(int32_t h) noexcept { return h == 0 ? 16 : h <= 2 ? 32 : 64; }
// The set for a 32.32 playback rate.
int32_t sharedSincSet(uint64_t rate) noexcept VANTOR_NONBLOCKING;

// *out = the ring's value at the phase word between ring[start + 7] and
// ring[start + 8]; indexes wrap at length (a power of two).
void readSincInterpolatedMono(float* out, uint32_t phase, const float* ring, uint32_t start,
                              uint32_t length) noexcept VANTOR_NONBLOCKING;
// The same over interleaved stereo: start and length count floats, tap i
// reads floats start + 2i and start + 2i + 1. out[0] left, out[1] right;
// out has room for 4 floats (2 and 3 are scratch).
void readSincInterpolatedStereo(float* out, uint32_t phase, const float* ring, uint32_t start,
                                uint32_t length) noexcept VANTOR_NONBLOCKING;

// The 16 taps of a phase word, the table's rows interpolated as the readers
// above do: for readers that keep one phase over many frames.
void interpolatedSincTaps(float* taps, uint32_t phase) noexcept VANTOR_NONBLOCKING;

// The sum of taps[j] x frames[j] for j < n (n a multiple of 8), in eight
// lanes.
inline float dotTaps(const float* taps, const float* frames, int32_t n) noexcept VANTOR_NONBLOCKING
{
    float lanes[8] = {};
    for (int32_t j = 0; j < n; j += 8)
        for (int32_t k = 0; k < 8; ++k)
            lanes[k] += taps[j + k] * frames[j + k];
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

} // namespace engine
