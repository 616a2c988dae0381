// The node of a model object: the node side of zrv::core::EngineObject.
//
// It holds the model object it mirrors (not owned) and passes it back in the
// messages it posts to the model thread; it never calls the model object on
// the audio thread.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"

#include <cstdint>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace engine {
class NodeOwner;
} // namespace engine

namespace zrv::core {

class EngineObjectNode : public engine::EngineNode {
public:
    explicit EngineObjectNode(engine::NodeOwner* model) noexcept : mModel(model) {}

    engine::NodeOwner* getModel() const noexcept VANTOR_NONBLOCKING { return mModel; }
    engine::NodeOwner* getNodeOwner() const noexcept VANTOR_NONBLOCKING override { return mModel; }

    // Posts a message of the given kind for the model object to the node
    // manager of the engine, which delivers it on the model thread
    // (NodeOwner::receiveNodeMessage). False, with the pack freed, when no
    // engine exists or the message was dropped (NodeManager::postToModel).
    // Any thread that runs the graph.
    bool postToModel(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;

    // Adds the node of every item of the relationship, in order, to the
    // container: each item's node (made when it has none:
    // NodeOwner::provideNode), then addChild (containerIndex, node, i).
    // Items that are no node owners or make no node are left out. Model
    // thread, while the node is built (its initialize), before it joins the
    // graph.
    void addChildrenFromRelationship(uint32_t containerIndex, const ostrel::core::OneToManyRelationship& relationship);

private:
    engine::NodeOwner* mModel;
};

} // namespace zrv::core
