#include "engine/graph/NodeOwner.h"

#include "engine/graph/EngineNode.h"

namespace engine {

NodeOwner::~NodeOwner() = default;

EngineNode* NodeOwner::createNode() { return nullptr; }

void NodeOwner::nodeAttached(EngineNode*) {}

void NodeOwner::receiveNodeMessage(int32_t, Arguments*) {}

int32_t NodeOwner::getPolyphony() const { return 1; }

NodeOwner* NodeOwner::getSettingsOwner() const { return nullptr; }

EngineNode* NodeOwner::provideNode()
{
    if (mNode)
        return mNode;
    EngineNode* node = createNode();
    if (!node)
        return nullptr;
    mNode = node;
    try {
        node->initialize();
    } catch (...) {
        mNode = nullptr;
        delete node;
        throw;
    }
    nodeAttached(node);
    return node;
}

} // namespace engine
