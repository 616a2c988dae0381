// The engine class of engine_object: the model side of anything that can own
// a node of the engine's processing graph.
//
// The node is made once (engine::NodeOwner::provideNode), stored here and
// handed to the audio thread through the node manager; afterwards the model
// object talks to it only through node messages. The node is not owned here:
// when the object's last reference goes, disposeNode has the node manager
// dispose of the node, and the object itself is destroyed only once the node
// is gone (by the node manager's drain). Every operation runs on the
// "Object Manager" thread of the object's model.
#pragma once

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeOwner.h"

#include "zorva_core/EngineObjectBase.h"

#include <cstdint>

namespace zrv::core {

class EngineObject : public EngineObjectBase, public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return this; }

    // The last reference went: disposeNode decides.
    bool onLastReferenceReleased() override { return disposeNode(); }

    // With a node, an engine and no drain deleting nodes: the weak holders
    // of the object and its descendants drop them (their owners hear of it,
    // ModelObject::onWeakTargetForgotten), then queues the node's disposal
    // (in the open transaction, else in one of its own), records
    // the object among those whose deletion waits for it, and answers false:
    // the node manager destroys the object once the node is gone. With a
    // node but no engine: forgets the node and answers true. Without a node,
    // or while the drain deletes nodes (the node goes with its parent's):
    // true, the object is destroyed now.
    bool disposeNode();

    // Queues the message for the object's node (in the open transaction,
    // else in one of its own); without a node or an engine the pack is
    // freed.
    void sendMessageToNode(int32_t messageId, engine::ArgumentsPtr arguments);
};

} // namespace zrv::core
