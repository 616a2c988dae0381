// The engine class of drum_pads: its node is a DrumPadsNode
// (engine/nodes/devices/DrumPadsNode.h). Inserting or removing a choke
// rebuilds the choke table from all chokes (ChokeTable.h) and sends it as
// message 2; clearing the chokes sends an empty table, so that the node
// stops choking. Chokes with a key outside 0-127 are left out of the table,
// and a pad chain whose play_note lies outside 0-127 is never played: the
// first of each is reported. Without a node nothing is sent. Model thread.
#pragma once

#include "engine/nodes/devices/ChokeTable.h"
#include "engine/nodes/devices/DrumPadsMessages.h"

#include "zorva_core/DrumPadsBase.h"

#include <cstdint>

namespace zrv::core {

class DrumPads : public DrumPadsBase {
public:
    engine::EngineNodePtr createNode() override;
    void insertChoke(::zrv::core::DrumChoke* item, uint64_t index) override;
    void removeChoke(::zrv::core::DrumChoke* item, uint64_t index, bool deleted) override;
    void removeAllChokes() override;
    void insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index) override;

    // The table of the current chokes (the node's at its build); the first
    // choke left out is reported.
    ChokeTable chokeTable();
    // That table, to the node.
    void sendChokeTable();

private:
    bool mSkippedChokeReported = false;
    bool mUnplayablePadReported = false;
};

} // namespace zrv::core
