#include "engine/model/core/EngineObject.h"

namespace zrv::core {

engine::EngineNode* EngineObject::createNode() { return nullptr; }

void EngineObject::receiveNodeMessage(int32_t, engine::Arguments*) {}

void EngineObject::nodeAttached(engine::EngineNode*) {}

} // namespace zrv::core
