// The model side of a node, as the graph sees it.
//
// Every model object that can have a node of the processing graph (the
// engine classes below zrv::core::EngineObject) is a NodeOwner. The node
// bases and the node manager live below the model library, so they reach the
// model object only through this interface: its node pointer, the hooks that
// make and attach the node, the messages its node posts back, and the two
// queries of components (voice count, settings).
//
// Threads: every operation runs on the model thread ("Object Manager"),
// except getNode, which the node manager's forwarding also reads there. The
// audio thread only carries the owner pointer back in node-to-model messages.
#pragma once

#include <cstdint>
#include <memory>

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace engine {

class Arguments;
class EngineNode;

// A node made and not yet handed over: what createNode answers.
using EngineNodePtr = std::unique_ptr<EngineNode>;

class NodeOwner {
public:
    virtual ~NodeOwner();

    // The node, null until one is made and again once it is disposed. Not
    // owned: the node manager disposes of it.
    EngineNode* getNode() const noexcept { return mNode; }
    void setNode(EngineNode* node) noexcept { mNode = node; }

    // The model object this owner is (null for owners that are none, such as
    // test stand-ins): its parents decide whether a message is still
    // delivered, and it is destroyed once its disposed node is gone.
    virtual ostrel::core::ModelObject* getModelObject() noexcept = 0;

    // A new node for this object on 64-byte aligned storage, not yet
    // initialised; null (the default) for an object that has none.
    virtual EngineNodePtr createNode();
    // Called once the node was made, stored and initialised. Default nothing.
    virtual void nodeAttached(EngineNode* node);
    // A message that the node posted; the arguments (may be null) stay the
    // node manager's and may be read only during the call. Default nothing.
    virtual void receiveNodeMessage(int32_t kind, Arguments* arguments);

    // The voices the object's node runs: 1 unless a polyphonic component
    // answers otherwise.
    virtual int32_t getPolyphony() const;
    // The owner of the node that holds the object's settings (a component's
    // settings object); null (the default) for none.
    virtual NodeOwner* getSettingsOwner() const;

    // The node, made first when there is none: createNode, store it,
    // initialize, nodeAttached. Null when createNode answers null. An
    // exception from the node's initialize deletes the node again and leaves
    // the object without one.
    EngineNode* provideNode();

protected:
    NodeOwner() = default;
    NodeOwner(const NodeOwner&) = delete;
    NodeOwner& operator=(const NodeOwner&) = delete;

private:
    EngineNode* mNode = nullptr;
};

} // namespace engine
