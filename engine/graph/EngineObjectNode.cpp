/*
 * Links a node to its model side in both directions: messages go out through the engine's node
 * manager, and children are gathered from a model relationship while the node is built.
 */
#include "engine/graph/EngineObjectNode.h"

#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"

#include <utility>

namespace zrv::core {

bool EngineObjectNode::postToModel(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    engine::NodeManager* manager = engine::NodeManager::ofEngine();
    return manager && manager->postToModel(mModel, kind, std::move(arguments));
}

void EngineObjectNode::addChildrenFromRelationship(uint32_t containerIndex,
                                                   const ostrel::core::OneToManyRelationship& relationship)
{
    const uint64_t count = relationship.getCount();
    for (uint64_t i = 0; i < count; ++i) {
        auto* owner = dynamic_cast<engine::NodeOwner*>(relationship.getItem(i));
        if (!owner)
            continue;
        // The position is the item's index in the relationship, not a count of children added: if
        // item 1 is left out, items 0 and 2 still arrive with positions 0 and 2.
        if (engine::EngineNode* node = owner->provideNode())
            addChild(containerIndex, node, static_cast<uint32_t>(i));
    }
}

} // namespace zrv::core
