// The node of a component's settings: the component's inport connections,
// one record per inport in inport order, from which the enclosing root
// generic module wires the graph, and the is_effectively_polyphonic flag.
//
// Messages (from ComponentSettings, applied on the audio thread):
//   0 insert   Int32 index, Object source node (null: unconnected), Int32
//              outport index, Bool high quality, Double unconnected value
//   1 erase    Int32 index
//   2 clear    -
//   3 replace  Int32 index, then the four values as for 0
//   4 flag     Bool is_effectively_polyphonic
// An index outside the records (past the end for 0) is ignored, as are other
// ids. The records' room is kMaxInports, made at construction: the messages
// never allocate.
#pragma once

#include "engine/graph/EngineObjectNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <vector>

namespace zrv::core {

class alignas(64) ComponentSettingsNode final : public EngineObjectNode {
public:
    static constexpr int32_t kInsertMessage = 0;
    static constexpr int32_t kEraseMessage = 1;
    static constexpr int32_t kClearMessage = 2;
    static constexpr int32_t kReplaceMessage = 3;
    static constexpr int32_t kPolyphonicMessage = 4;
    static constexpr uint32_t kMaxInports = 256;

    struct InportConnection {
        engine::EngineNode* source = nullptr;
        int32_t outport = 0;
        bool highQuality = true;
        double unconnectedValue = 0.0;
    };

    explicit ComponentSettingsNode(engine::NodeOwner* settings);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mInports.size()); }
    const InportConnection& getInport(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mInports[index]; }
    bool isPolyphonic() const noexcept VANTOR_NONBLOCKING { return mPolyphonic; }

    // The record of a connection message's values (from slot 1 on).
    static InportConnection readConnection(const engine::Arguments& arguments) noexcept VANTOR_NONBLOCKING;
    // Model thread, while the node is built: the records as the model holds
    // them.
    void insertInport(uint32_t index, const InportConnection& connection) noexcept VANTOR_NONBLOCKING;
    void setPolyphonic(bool polyphonic) noexcept VANTOR_NONBLOCKING { mPolyphonic = polyphonic; }

private:
    std::vector<InportConnection> mInports;
    bool mPolyphonic = false;
};

} // namespace zrv::core
