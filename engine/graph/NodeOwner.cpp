/*
 * Gives the node hooks neutral defaults and makes the node on first demand, owned locally until
 * initialize succeeds.
 */
#include "engine/graph/NodeOwner.h"

#include "engine/graph/EngineNode.h"

namespace engine {

NodeOwner::~NodeOwner() = default;

EngineNodePtr NodeOwner::createNode() { return nullptr; }

void NodeOwner::nodeAttached(EngineNode*) {}

void NodeOwner::receiveNodeMessage(int32_t, Arguments*) {}

int32_t NodeOwner::getPolyphony() const { return 1; }

NodeOwner* NodeOwner::getSettingsOwner() const { return nullptr; }

EngineNode* NodeOwner::provideNode()
{
    if (mNode)
        return mNode;
    EngineNodePtr made = createNode();
    if (!made)
        return nullptr;
    EngineNode* node = made.get();
    // Set before initialize, so getNode already answers this node while that runs.
    mNode = node;
    try {
        node->initialize();
    } catch (...) {
        // Unwinding deletes the node through made; a kept pointer would dangle and be returned by
        // the next call.
        mNode = nullptr;
        throw;
    }
    // Stored: from here the object's release path disposes of it through the
    // node manager.
    made.release();
    nodeAttached(node);
    return node;
}

} // namespace engine
