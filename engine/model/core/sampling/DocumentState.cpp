/*
 * Makes the node for the document state, which is handed to its constructor.
 */
#include "engine/model/core/sampling/DocumentState.h"

#include "engine/nodes/document/PreviewNodes.h"

namespace zrv::core {

engine::EngineNodePtr DocumentState::createNode() { return std::make_unique<DocumentStateNode>(*this); }

} // namespace zrv::core
