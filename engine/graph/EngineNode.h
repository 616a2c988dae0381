// The base of every node of the processing graph: the audio-thread side of a
// model object (see NodeOwner.h for the model side).
//
// A node is made and initialised on the model thread, joins the graph when
// the node manager applies the add-child edit at a block start, and from
// then on is touched only on the audio thread (or a worker of the parallel
// executor running its step): child edits, messages and the dispose hook
// arrive through the node manager (NodeManager.h); answers go back as
// node-to-model messages. A disposed node is deleted on the model thread.
//
// Every virtual here has a default that a node without ports, children or
// voices can keep. Operations that only a node with ports or children can
// honour (ports, child edits) are programming errors elsewhere: with engine
// assertions enabled they end the process with a "Not implemented"
// assertion, otherwise they do nothing and answer null.
//
// A node's parent is always a node: only nodes adopt children.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/Processable.h"

#include <cstdint>
#include <source_location>
#include <string_view>

namespace zrv::core {
class NodeChildContainerBase;
} // namespace zrv::core

namespace engine {

class NodeOwner;
class EngineNode;

// A node that runs other objects' nodes inside its own step (a meter, an
// LED, a note stage) and owns them while their objects go with its own.
// When one of them is disposed on its own (its object removed or replaced
// while the embedder lives), the node manager tells the embedder on the
// audio thread, before the node is deleted: the embedder lets go of it.
class NodeEmbedder {
public:
    virtual void embeddedNodeDisposed(EngineNode& node) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~NodeEmbedder() = default;
};

class EngineNode : public Processable {
public:
    EngineNode() noexcept = default;
    ~EngineNode() override;

    // --- Processable: a plain node is not connectable and ignores messages.
    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, Outport* source) noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // Called on the root node at the start of every engine block. Default
    // nothing.
    virtual void beginBlock() noexcept VANTOR_NONBLOCKING;
    // Attaches the node of the model object's settings. Model thread, while
    // the node is built. Default nothing.
    virtual void attachSettingsNode();
    // Writes indent times three spaces, the node's class name and a line end
    // to standard output (containers then their children, one deeper).
    // Model thread, for diagnostics.
    virtual void dump(int32_t indent);
    // Around the node manager's child edits, on the child. Default nothing.
    virtual void attachedToParent(EngineNode* parent) noexcept VANTOR_NONBLOCKING;
    virtual void detachedFromParent(EngineNode* parent) noexcept VANTOR_NONBLOCKING;
    // Called by the node manager when it disposes of the node, before the
    // node goes back to the model thread to be deleted. Default nothing.
    virtual void onDispose() noexcept VANTOR_NONBLOCKING;
    // Called by the document's root object on the nodes of its descendants
    // once its own node is attached. Model thread. Default nothing.
    virtual void resolveReferences();
    // The node manager's child edits (see ComponentNodeWithChildren). Here:
    // "Not implemented".
    virtual void addChild(uint32_t containerIndex, EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING;
    virtual void removeChild(uint32_t containerIndex, EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING;
    virtual void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING;
    EngineNode* getParentNode() const noexcept VANTOR_NONBLOCKING;
    // The child container at index, whose room the node manager plans for
    // the child edits it queues (NodeChildContainer.h); null (the default)
    // past the last or for a node whose children need no planned room.
    virtual zrv::core::NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING;
    // Asks the parent (null without one). A node that starts work on demand
    // answers itself.
    virtual EngineNode* requestProcessing() noexcept VANTOR_NONBLOCKING;
    // Takes the voice count from the model object. Model thread. Default
    // nothing.
    virtual void updateVoiceCount();
    // Default getOutport(outport).
    virtual Outport* getVoiceOutport(uint32_t outport, uint32_t voice) noexcept VANTOR_NONBLOCKING;
    // Default connectInport(inport, source).
    virtual void connectVoiceInport(uint32_t inport, uint32_t voice, Outport* source) noexcept VANTOR_NONBLOCKING;
    virtual bool hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING;
    virtual bool hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING;
    virtual uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING;
    virtual uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING;
    // Port type codes (Ports.h); default 29, no port.
    virtual uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    virtual uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    // Default nothing (component nodes store it).
    virtual void setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING;
    // Whether the node holds children: true for ComponentNodeWithChildren
    // (and only there; parents rely on it).
    virtual bool isComposite() const noexcept VANTOR_NONBLOCKING;
    // The nodes that must have run before this one in a block; default none
    // (count 0, null).
    virtual EngineNode* const* getDependencies(int32_t& count) noexcept VANTOR_NONBLOCKING;
    // The name reports give the node's step (a step left out of its block);
    // default empty (the report then gives the step's place).
    virtual std::string_view getStepName() const noexcept VANTOR_NONBLOCKING;
    // Clears the node's audio buffers. Default nothing.
    virtual void clearAllBuffers() noexcept VANTOR_NONBLOCKING;
    // The parent, for a checked downcast to a particular container.
    virtual EngineNode* getParentContainer() const noexcept VANTOR_NONBLOCKING;
    // The model object mirrored, null for a node without one.
    virtual NodeOwner* getNodeOwner() const noexcept VANTOR_NONBLOCKING;

    // The node that runs this one inside its own step, if any (NodeEmbedder).
    NodeEmbedder* getEmbedder() const noexcept VANTOR_NONBLOCKING { return mEmbedder; }
    void setEmbedder(NodeEmbedder* embedder) noexcept VANTOR_NONBLOCKING { mEmbedder = embedder; }

    // For an embedder letting go of an embedded node it owns (model thread):
    // the node's object forgets it, so that it makes a new one when asked,
    // and the node is deleted. Null is nothing.
    static void deleteEmbedded(EngineNode* node) noexcept;

protected:
    // With engine assertions enabled, ends the process: "Not implemented",
    // and ": " and the reason when one is given. Otherwise nothing.
    static void
    notImplemented(const char* reason = nullptr,
                   std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING;

private:
    NodeEmbedder* mEmbedder = nullptr;
};

} // namespace engine
