// The messages between a control script's note source
// (zrv::core::ControlScriptNoteSource, model thread) and its node
// (zrv::core::ControlScriptNoteSourceNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::control_script_note_source_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kIncludeInAllInputsMessage = 0; // one Bool

} // namespace zrv::core::control_script_note_source_messages
