// The node child edits that keep a child container of an owner's node in
// step with one of the owner's owning lists: an inserted item's node (made
// when it has none) joins the container at the item's index; a removed
// item's node leaves it, and a cleared list clears it, before the list
// changes. The edits are queued only while the owner has a node and an
// engine exists; otherwise only the list changes (the node takes its
// children from the list when it is built). Model thread.
#pragma once

#include "engine/graph/NodeManager.h"

#include <cstdint>
#include <optional>

namespace engine {
class NodeOwner;
} // namespace engine

namespace zrv::core {

// One edit: made before the list operation, which runs while it lives, so
// that a node disposal the list operation causes joins the same
// transaction.
class ChildNodeEdit {
public:
    ChildNodeEdit(engine::NodeOwner& owner, int32_t container);
    ChildNodeEdit(const ChildNodeEdit&) = delete;
    ChildNodeEdit& operator=(const ChildNodeEdit&) = delete;

    // After the list insert.
    void added(engine::NodeOwner* item, uint64_t index);
    // Before the list removal; item is the one at index.
    void removing(engine::NodeOwner* item, uint64_t index);
    // Before the list is emptied, also when it is empty already.
    void clearing();

private:
    engine::NodeOwner& mOwner;
    int32_t mContainer;
    engine::NodeManager* mManager;
    std::optional<engine::NodeManager::Transaction> mTransaction;
};

} // namespace zrv::core
