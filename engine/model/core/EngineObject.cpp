#include "engine/model/core/EngineObject.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/devices/DeviceChainMixerModule.h"

#include "engine/graph/NodeManager.h"

#include <utility>
#include <vector>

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
    // The value nodes of the subtree let go of the mapping nodes that
    // modulate them: a mapping held elsewhere outlives them.
    std::vector<ostrel::core::ModelObject*> subtree{this};
    getAllContainedObjects(subtree);
    // The chain mixers of the subtree leave the track mixers they follow
    // on the audio thread, which walks those lists.
    for (ostrel::core::ModelObject* object : subtree) {
        if (auto* value = dynamic_cast<ValueAtom*>(object))
            value->detachModulationNodes();
        else if (auto* mixer = dynamic_cast<DeviceChainMixerModule*>(object))
            mixer->unbindFromTrack();
    }
    // The weak holders of the subtree let go now, so that their owners' node
    // messages are applied before the disposal: the audio thread may still
    // run a block when the drain destroys the subtree and frees its nodes.
    dropWeakReferencesInSubtree();
    return !manager->disposeNode(node, this);
}

void EngineObject::sendMessageToNode(int32_t messageId, engine::ArgumentsPtr arguments)
{
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (!manager)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    manager->sendMessage(node, messageId, std::move(arguments));
}

} // namespace zrv::core
