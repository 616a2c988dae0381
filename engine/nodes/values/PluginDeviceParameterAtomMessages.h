// The messages between a plug-in parameter atom
// (zrv::core::PluginDeviceParameterAtom, model thread) and its node, beside
// the ones every value atom speaks (ValueAtomMessages.h), whose value message
// 2 carries two flags more here.
#pragma once

#include <cstdint>

namespace zrv::core::plugin_parameter_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kValueMessage = 2;           // double value, bool from the plug-in, bool the plug-in has it
inline constexpr int32_t kRecordSwitchMessage = 21;   // bool
inline constexpr int32_t kObsoleteMessage = 25;       // bool
inline constexpr int32_t kParameterIndexMessage = 26; // int32: the plug-in's own index
inline constexpr int32_t kPluginEditingMessage = 27;  // bool: the plug-in holds an edit

// --- node to model: those of value_messages (kAutomationValue, kEngineValue) --

} // namespace zrv::core::plugin_parameter_messages
