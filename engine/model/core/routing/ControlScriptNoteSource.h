// The engine class of control_script_note_source, a control surface's note
// input: whether it joins the merged input of all inputs reaches its node on
// every apply; without a node it is only stored. Model thread.
#pragma once

#include "engine/nodes/routing/ControlScriptNoteSourceMessages.h"
#include "zorva_core/ControlScriptNoteSourceBase.h"

#include <cstdint>

namespace zrv::core {

class ControlScriptNoteSource : public ControlScriptNoteSourceBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyIncludeInAllInputs(bool value) override;
};

} // namespace zrv::core
