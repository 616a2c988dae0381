// The engine class of document_state: its node (DocumentStateNode,
// engine/nodes/document/PreviewNodes.h) holds the node of its shared onset
// timelines; the document's root owns the document states' nodes. Model
// thread.
#pragma once

#include "zorva_core/DocumentStateBase.h"

namespace zrv::core {

class DocumentState : public DocumentStateBase {
public:
    // A DocumentStateNode.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
