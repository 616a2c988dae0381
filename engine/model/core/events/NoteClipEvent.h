// The engine class of note_clip_event: a clip with a content timeline and
// fade records. A changed engine_clip_fade_events posts message 8 with the
// whole 38-byte records of the new bytes (FadeRecordsArguments); the same
// bytes again post nothing. Model thread.
#pragma once

#include "engine/nodes/events/ClipEventNodes.h"

#include "zorva_core/NoteClipEventBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::core {

class NoteClipEvent : public NoteClipEventBase {
public:
    // Stores the bytes when they differ and then posts them.
    void applyEngineClipFadeEvents(const std::vector<int8_t>& value) override;

protected:
    // What a note clip's node is made of, for createNode: the content
    // timeline's node (made with the timeline's own steps when it has none;
    // null without a timeline or when it makes none), the timeline object,
    // and the fade records of the current bytes.
    struct NoteClipParts {
        engine::EngineNode* content = nullptr;
        ostrel::core::ModelObject* timeline = nullptr;
        std::unique_ptr<FadeRecordList> fades;
    };
    NoteClipParts noteClipParts();
};

} // namespace zrv::core
