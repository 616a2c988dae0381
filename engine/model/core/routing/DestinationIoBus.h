// The engine class of destination_io_bus, through which every destination
// derives: each edit of the sources list reaches the destination's node as
// one message, posted after the list changed, in the order of the edits.
// Before the destination has a node only the list changes (the node takes
// the list when it is built), and no source's node is made for it. Model
// thread.
#pragma once

#include "zorva_core/DestinationIoBusBase.h"

#include <cstdint>

namespace zrv::core {

class DestinationIoBus : public DestinationIoBusBase {
public:
    static constexpr int32_t kSourceInsertedMessage = 0; // Int32 index, the source's node (pointer)
    static constexpr int32_t kSourceRemovedMessage = 1;  // Int32 index, the removed source's node (pointer)
    static constexpr int32_t kSourcesClearedMessage = 2; // no values

    void insertSource(::zrv::core::SourceIoBus* item, uint64_t index) override;
    void removeSource(::zrv::core::SourceIoBus* item, uint64_t index, bool deleted) override;
    void removeAllSources() override;
};

} // namespace zrv::core
