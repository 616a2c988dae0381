// The shared table of raised-cosine fade-ins used to crossfade grains.
//
// Row r (0 ... 510) is the fade of length l = 4 + 4r: entry j < l is
// 0.5 - 0.5 cos(pi (j + 1) / (l + 1)), entries j >= l are 1.0. Rows are
// kFadeInRowFloats long; the table is 32-byte aligned and lives until the
// process ends.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kFadeInRows = 511;
inline constexpr int32_t kFadeInRowFloats = 2048;

// Builds and publishes the table; later calls keep the first table. Throws
// std::bad_alloc when the memory cannot be had (a later call tries again).
// Start-up (the first engine construction); safe from any thread.
void buildFadeInTable();

// The table, or null before buildFadeInTable. Any thread; read-only.
const float* fadeInTable() noexcept VANTOR_NONBLOCKING;

} // namespace engine
