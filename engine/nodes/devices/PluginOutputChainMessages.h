// The messages between a plug-in output chain
// (zrv::core::PluginOutputNestedDeviceChain, model thread) and its node
// (zrv::core::PluginOutputNestedDeviceChainNode, audio thread). Ids 0-6 are
// those of every nested chain (NestedDeviceChainNode); 7 is shared with the
// nested chain's mixer message and told apart by its payload: two Int32s
// here, one object pointer there.
#pragma once

#include <cstdint>

namespace zrv::core::plugin_output_chain_messages {

// --- model to node -----------------------------------------------------------
// int32 left, int32 right: the plug-in output channels that feed the chain
// (-1: none; a left of -1 resets the chain).
inline constexpr int32_t kOutputChannelsMessage = 7;

} // namespace zrv::core::plugin_output_chain_messages
