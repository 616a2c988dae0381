// The engine class of preview_transport: a preview's time, from a transport
// of its own unless use_document_transport is set. Once its initial state
// has arrived its transport forwards is_playing to its node. Its node is a
// PreviewTransportNode (engine/nodes/document/PreviewNodes.h), which runs
// the transport's node quietly (no start and stop reports).
// use_document_transport becomes node message 0 (one Bool) on every apply,
// changed or not. A transport replaced while the preview has a node gets
// its node here (marked as a preview's), which goes to the preview's node
// as message 1; that node lets go of the old one. Model thread.
#pragma once

#include "zorva_core/PreviewTransportBase.h"

#include <cstdint>

namespace zrv::core {

class PreviewTransport : public PreviewTransportBase {
public:
    static constexpr int32_t kUseDocumentTransportMessage = 0; // one Bool
    static constexpr int32_t kTransportMessage = 1;            // one pointer: a TransportNode, or null

    // A PreviewTransportNode.
    engine::EngineNodePtr createNode() override;
    void applyUseDocumentTransport(bool value) override;
    void setTransport(::zrv::core::Transport* target) override;
    void onReadComplete(ostrel::core::ReadOptions* options) override;
};

} // namespace zrv::core
