// The messages between a data array component
// (zrv::common_atoms::DataArrayComponent, model thread) and its node
// (zrv::common_atoms::DataArrayComponentNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::data_array_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kDataMessage = 0;

// --- node to model -----------------------------------------------------------
inline constexpr int32_t kArrivedArray = 0;

} // namespace zrv::common_atoms::data_array_messages
