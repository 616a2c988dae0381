#include "engine/model/core/transport/Groove.h"

#include "engine/nodes/sequencing/GrooveNode.h"

namespace zrv::core {

Groove::~Groove() = default;

engine::EngineNode* Groove::createNode() { return new GrooveNode(*this); }

} // namespace zrv::core
