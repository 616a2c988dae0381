// The engine class of note_effect_selector: its node is a
// NoteEffectSelectorNode (engine/nodes/devices/ChainSelectorNodes.h). Model
// thread.
#pragma once

#include "zorva_core/NoteEffectSelectorBase.h"

namespace zrv::core {

class NoteEffectSelector : public NoteEffectSelectorBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
