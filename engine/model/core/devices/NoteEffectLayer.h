// The engine class of note_effect_layer: its node is a NoteEffectLayerNode
// (engine/nodes/devices/ChainSelectorNodes.h), not the parallel container's
// of its superclass. Model thread.
#pragma once

#include "zorva_core/NoteEffectLayerBase.h"

namespace zrv::core {

class NoteEffectLayer : public NoteEffectLayerBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
