/*
 * Makes the groove's engine node, handing it the groove itself by reference.
 */
#include "engine/model/core/transport/Groove.h"

#include "engine/nodes/sequencing/GrooveNode.h"

namespace zrv::core {

Groove::~Groove() = default;

engine::EngineNodePtr Groove::createNode() { return std::make_unique<GrooveNode>(*this); }

} // namespace zrv::core
