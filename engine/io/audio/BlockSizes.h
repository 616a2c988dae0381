// The engine's rules for device buffer sizes and rates: how a host buffer
// is cut into engine blocks, and which sizes and rates a host interface may
// offer the user.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

inline constexpr int32_t kMinEngineBlock = 32;
inline constexpr int32_t kMaxEngineBlock = 1024;

// The engine block for a device buffer of n frames: n / i for the first i in
// 1 .. 15 that divides n with n / i in 32 .. 1024; 0 when none does.
int32_t findSubBlockSize(int32_t deviceBlockSize) noexcept;
// The same; none raises base::core::IOException "Could not find a suitable
// internal buffer size for buffer size: " and the size.
int32_t chooseInternalBlockSize(int32_t deviceBlockSize);

// The sizes the engine accepts, in their order: 32 .. 2048, above 1024 only
// when findSubBlockSize splits them.
std::vector<int32_t> acceptedBlockSizes(const std::vector<int32_t>& sizes);
// The preferred size kept when it is one of the accepted sizes, else: 256
// for an empty list, else the first size of the list's trailing run of
// sizes >= 256 (the last size when that one is below 256).
int32_t acceptedPreferredBlockSize(int32_t preferred, const std::vector<int32_t>& accepted);
// The rates whose whole-Hz value is a multiple of 44100 or of 48000 (0
// passes), in their order.
std::vector<double> acceptedSampleRates(const std::vector<double>& rates);

} // namespace engine
