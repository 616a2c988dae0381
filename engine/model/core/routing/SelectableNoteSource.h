// The engine class of selectable_note_source and of every source derived
// from it: the MIDI channel and the delay for recording compensation reach
// the source's node on every apply; without a node they are only stored.
// Model thread.
#pragma once

#include "engine/nodes/routing/SelectableNoteSourceMessages.h"
#include "zorva_core/SelectableNoteSourceBase.h"

#include <cstdint>

namespace zrv::core {

class SelectableNoteSource : public SelectableNoteSourceBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyMidiChannel(int32_t value) override;
    void applyAbsoluteDelayForRecordingCompensation(int32_t value) override;
};

} // namespace zrv::core
