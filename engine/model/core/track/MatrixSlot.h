// The engine class of matrix_slot, one slot of a track's clip launcher: its
// node (MatrixSlotNodes.h) knows the node of the slot's clip. Every set clip
// is stored like the generated set (when it is another) and then sent as
// message 0: the clip's node, made when it has none, or null for an emptied
// slot. Without a node nothing is sent. Model thread.
#pragma once

#include "zorva_core/MatrixSlotBase.h"

namespace zrv::core {

class MatrixSlot : public MatrixSlotBase {
public:
    engine::EngineNodePtr createNode() override;
    void setClip(::zrv::core::NoteClipEvent* target) override;
};

} // namespace zrv::core
