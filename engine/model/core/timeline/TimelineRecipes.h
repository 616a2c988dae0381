// The child-node recipe as the timeline classes use it, on model objects
// known only as such (the targets and items of relationships). Model
// thread.
#pragma once

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"

#include <cstdint>

namespace zrv::core::timeline_recipes {

// The object as a node owner; null for none or an object without nodes.
inline engine::NodeOwner* ownerOf(ostrel::core::ModelObject* object)
{
    return dynamic_cast<engine::NodeOwner*>(object);
}

// The object's node, made when it has none; null without an object or a
// node.
inline engine::EngineNode* provideNodeOf(ostrel::core::ModelObject* object)
{
    engine::NodeOwner* owner = ownerOf(object);
    return owner != nullptr ? owner->provideNode() : nullptr;
}

// The same as a node of kind Node; null when it is another.
template <typename Node>
Node* provideNodeAs(const ostrel::core::OneToOneRelationship& relationship)
{
    return dynamic_cast<Node*>(provideNodeOf(relationship.getTarget()));
}

// The owner of the list's item at index; null past the end.
inline engine::NodeOwner* itemOwner(const ostrel::core::OneToManyRelationship& list, uint64_t index)
{
    return index < list.getCount() ? ownerOf(list.getItem(index)) : nullptr;
}

} // namespace zrv::core::timeline_recipes
