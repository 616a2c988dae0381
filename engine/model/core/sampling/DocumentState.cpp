#include "engine/model/core/sampling/DocumentState.h"

#include "engine/nodes/document/PreviewNodes.h"

namespace zrv::core {

engine::EngineNode* DocumentState::createNode() { return new DocumentStateNode(*this); }

} // namespace zrv::core
