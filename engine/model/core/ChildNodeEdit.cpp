/*
 * Queues child edits on the owner's node inside one transaction that stays open for the lifetime
 * of the object.
 */
#include "engine/model/core/ChildNodeEdit.h"

#include "engine/graph/NodeOwner.h"

namespace zrv::core {

// The manager is looked up once, here; when it is null, the later calls do nothing.
ChildNodeEdit::ChildNodeEdit(engine::NodeOwner& owner, int32_t container)
    : mOwner(owner), mContainer(container), mManager(owner.getNode() ? engine::NodeManager::forModelThread() : nullptr)
{
    if (mManager)
        mTransaction.emplace(*mManager);
}

void ChildNodeEdit::added(engine::NodeOwner* item, uint64_t index)
{
    if (!mManager || !item)
        return;
    if (engine::EngineNode* node = item->provideNode())
        mManager->addChild(mOwner.getNode(), mContainer, node, static_cast<int64_t>(index));
}

void ChildNodeEdit::removing(engine::NodeOwner* item, uint64_t index)
{
    if (!mManager || !item)
        return;
    // getNode, not provideNode: an item without a node has nothing to remove, and none is made for
    // it.
    if (engine::EngineNode* node = item->getNode())
        mManager->removeChild(mOwner.getNode(), mContainer, node, static_cast<int64_t>(index));
}

void ChildNodeEdit::clearing()
{
    if (mManager)
        mManager->clearChildren(mOwner.getNode(), mContainer);
}

} // namespace zrv::core
