#include "engine/model/core/EngineObject.h"

#include "engine/graph/NodeManager.h"

namespace zrv::core {

bool EngineObject::disposeNode()
{
    engine::EngineNode* node = getNode();
    if (!node || engine::NodeManager::isDisposing())
        return true;
    engine::NodeManager* manager = engine::NodeManager::forModelThread();
    if (!manager) {
        setNode(nullptr);
        return true;
    }
    const engine::NodeManager::Transaction transaction(*manager);
    return !manager->disposeNode(node, this);
}

} // namespace zrv::core
