// The engine class of engine_object: the model side of anything that can own
// a node of the engine's processing graph.
//
// The node is made once by createNode, stored here, initialised and handed to
// the audio thread through the node manager; afterwards the model object
// talks to it only through node messages. The node is not owned here: the
// node manager disposes of it. Every operation runs on the "Object Manager"
// thread of the object's model.
#pragma once

#include "zorva_core/EngineObjectBase.h"

#include <cstdint>

namespace engine {
class Arguments;
class EngineNode;
} // namespace engine

namespace zrv::core {

class EngineObject : public EngineObjectBase {
public:
    // The object's node, null until the engine made one and again once it is
    // disposed. Model code posts node messages only while it is set.
    engine::EngineNode* getNode() const { return mNode; }
    void setNode(engine::EngineNode* node) { mNode = node; }

    // A new node for this object, not yet initialised; null (the default)
    // for an object that has none.
    virtual engine::EngineNode* createNode();
    // A message that the node posted to the model; the arguments stay the
    // sender's. Default: nothing.
    virtual void receiveNodeMessage(int32_t kind, engine::Arguments* arguments);
    // Called once the node was created, stored and initialised. Default:
    // nothing.
    virtual void nodeAttached(engine::EngineNode* node);

private:
    engine::EngineNode* mNode = nullptr;
};

} // namespace zrv::core
