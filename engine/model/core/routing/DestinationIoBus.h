// The engine class of destination_io_bus, through which every destination
// derives: each edit of the sources list reaches the destination's node as
// one message, posted after the list changed, in the order of the edits.
// Before the destination has a node only the list changes (the node takes
// the list when it is built), and no source's node is made for it. A source
// the weak list drops because it was destroyed or deleted is removed from
// the node the same way. Model thread.
#pragma once

#include "engine/nodes/routing/DestinationIoBusMessages.h"
#include "zorva_core/DestinationIoBusBase.h"

#include <cstdint>

namespace zrv::core {

class DestinationIoBus : public DestinationIoBusBase {
public:
    void insertSource(::zrv::core::SourceIoBus* item, uint64_t index) override;
    void removeSource(::zrv::core::SourceIoBus* item, uint64_t index, bool deleted) override;
    void removeAllSources() override;
    // A destroyed or deleted source leaves the node's list as a removal
    // does (message 1), before its node can be freed.
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
};

} // namespace zrv::core
