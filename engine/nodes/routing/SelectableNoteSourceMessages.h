// The messages between a selectable note source
// (zrv::core::SelectableNoteSource, model thread) and its node
// (zrv::core::SelectableNoteSourceNode, audio thread).
#pragma once

#include <cstdint>

namespace zrv::core::selectable_note_source_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kMidiChannelMessage = 0;    // one Int32, 0 to 15
inline constexpr int32_t kRecordingDelayMessage = 1; // one Int32

} // namespace zrv::core::selectable_note_source_messages
