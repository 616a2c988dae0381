// Processor features as seen by the signal layer: one 64-bit mask read from
// CPUID (and XGETBV for the operating system's AVX support).
#pragma once

#include <cstdint>

namespace platform::signal {

// Feature bits of the mask. The values are fixed: the engine's probe tests them.
namespace CpuFeature {
inline constexpr uint64_t kSse = 0x2;
inline constexpr uint64_t kSse2 = 0x4;
inline constexpr uint64_t kSse3 = 0x8;
inline constexpr uint64_t kSsse3 = 0x10;
inline constexpr uint64_t kSse41 = 0x40;
inline constexpr uint64_t kSse42 = 0x80;
inline constexpr uint64_t kAvx = 0x100;
// Set when the operating system saves and restores the AVX register state.
inline constexpr uint64_t kAvxEnabledByOs = 0x200;
} // namespace CpuFeature

// Reads the mask from the processor. Any thread.
uint64_t queryCpuFeatures() noexcept;

// Prepares the signal layer for this processor. Start-up; safe to call again.
// Returns true; callers may ignore it.
bool initialiseSignalLibrary() noexcept;

} // namespace platform::signal
