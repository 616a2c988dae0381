// The two plug-in output channels that feed a plug-in output chain, as the
// chain's node takes them from the chain's output_indices. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace zrv::core {

// (-1, -1) for no index, (i0, i0) for a mono output, (i0, i1) for a stereo
// pair; none for three or more indices, which name no channel pair.
constexpr std::optional<std::pair<int32_t, int32_t>> outputChannelPair(std::span<const int32_t> indices)
{
    switch (indices.size()) {
    case 0: return std::pair<int32_t, int32_t>(-1, -1);
    case 1: return std::pair<int32_t, int32_t>(indices[0], indices[0]);
    case 2: return std::pair<int32_t, int32_t>(indices[0], indices[1]);
    default: return std::nullopt;
    }
}

} // namespace zrv::core
