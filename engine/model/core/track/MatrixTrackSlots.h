// The engine class of matrix_track_slots, a track's column of launcher
// slots: child container 0 of its node (MatrixSlotNodes.h) follows the slots
// list. An inserted slot's node (made when it has none) joins after the
// list insert; a removed one's leaves before the list changes; removing
// every slot clears the container first, so the track's clip navigation
// never walks slots that left the model. Model thread.
#pragma once

#include "zorva_core/MatrixTrackSlotsBase.h"

namespace zrv::core {

class MatrixTrackSlots : public MatrixTrackSlotsBase {
public:
    engine::EngineNodePtr createNode() override;
    void insertSlot(::zrv::core::MatrixSlot* item, uint64_t index) override;
    void removeSlot(::zrv::core::MatrixSlot* item, uint64_t index, bool deleted) override;
    void removeAllSlots() override;
};

} // namespace zrv::core
