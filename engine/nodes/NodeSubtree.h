// Deleting a node that owns the nodes of its model object's subtree (the
// top-level track group's, the transport's related objects', a preview's):
// every object of that subtree forgets its node, so that none is left
// holding a freed one. Model thread.
#pragma once

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"

#include <vector>

namespace zrv::core {

// Deletes node (null: nothing), whose subtree's head is object (null: only
// the node's own owner lets go of it).
inline void deleteNodeWithSubtree(engine::EngineNode* node, ostrel::core::ModelObject* object)
{
    if (node == nullptr)
        return;
    std::vector<ostrel::core::ModelObject*> subtree;
    if (object != nullptr) {
        subtree.push_back(object);
        object->getAllContainedObjects(subtree);
    }
    engine::EngineNode::deleteEmbedded(node);
    for (ostrel::core::ModelObject* member : subtree)
        if (auto* owner = dynamic_cast<engine::NodeOwner*>(member))
            owner->setNode(nullptr);
}

// The same with the object of the node's owner as the head.
inline void deleteNodeWithSubtree(engine::EngineNode* node)
{
    engine::NodeOwner* owner = node != nullptr ? node->getNodeOwner() : nullptr;
    deleteNodeWithSubtree(node, owner != nullptr ? owner->getModelObject() : nullptr);
}

} // namespace zrv::core
