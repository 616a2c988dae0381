// The model side of the atom test bench: atoms made from their generated
// classes without a link, a node-manager recorder, and a fake module.
//
// Atoms live on the test's thread, which stands for the model thread. The
// recorder's node manager applies each transaction when it commits
// (immediate apply), so a message an atom posts reaches its node before the
// posting call returns.
#pragma once

#include "engine/model/core/Atom.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::common_atoms {
class ZorvaCommonAtomsModule;
}
namespace zrv::core {
class ZorvaCoreModule;
}

namespace atom_bench {

// The engine's model as start-up registers it: the core modules, then the
// common atoms (registerCommonAtomsModule). Built on the first call,
// released at exit; the common atoms exist once per process, so a test
// program that uses it holds no other model of them.
ostrel::core::Model* benchModel();
// Its two modules, the model built first.
zrv::common_atoms::ZorvaCommonAtomsModule* commonAtoms();
zrv::core::ZorvaCoreModule* coreModule();

// A new object of the class as a T, without a link.
template <typename T>
base::core::SmartPtr<T> makeAtom(ostrel::core::ClassDefinition* cls)
{
    benchModel();
    const base::core::SmartPtr<T> object = cls->makeInstanceAs<T>();
    EXPECT_NE(object, nullptr) << cls->getName().toStdString();
    return object;
}

// Whether an atom of the class names the creator of the processor class
// typeName (demangled), the same creator at every call.
::testing::AssertionResult namesProcessor(ostrel::core::ClassDefinition* cls, const char* typeName);

// A new port of the class at the end of the atom's in_ports / out_ports.
void addInPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* portClass);
void addOutPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* portClass);

// One message as a node received it or a model object was given it.
struct RecordedMessage {
    int32_t id = 0;
    std::vector<int16_t> types;
    std::vector<int64_t> values; // each slot's 8 bytes

    bool boolAt(size_t i) const { return values.at(i) != 0; }
    int32_t intAt(size_t i) const { return static_cast<int32_t>(values.at(i)); }
    float floatAt(size_t i) const;
    double doubleAt(size_t i) const;
};
RecordedMessage record(int32_t id, const engine::Arguments* arguments);

// The node manager of a test, for the test's thread, and what travels over
// it in both directions.
class NodeRecorder {
public:
    // A node that records every message it receives.
    class Node final : public engine::EngineNode {
    public:
        explicit Node(NodeRecorder& recorder) noexcept : mRecorder(recorder) {}
        void handleMessage(int32_t id, engine::Arguments* arguments) noexcept override;

    private:
        NodeRecorder& mRecorder;
    };
    // A model-side owner that records the messages its node posts back.
    class Owner final : public engine::NodeOwner {
    public:
        explicit Owner(NodeRecorder& recorder) noexcept : mRecorder(recorder) {}
        ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
        void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    private:
        NodeRecorder& mRecorder;
    };

    NodeRecorder();
    // Detaches the recording node from every owner it stood in for.
    ~NodeRecorder();
    NodeRecorder(const NodeRecorder&) = delete;
    NodeRecorder& operator=(const NodeRecorder&) = delete;

    engine::NodeManager& manager() { return *mManager; }
    // The recording node stands as owner's node (an atom's, say); the owner
    // must outlive the recorder.
    void standIn(engine::NodeOwner& owner);
    // The messages the recording node received, in order; taken.
    std::vector<RecordedMessage> takeMessages();

    // A node of the recording owner: what its postToModel sends arrives,
    // after drain, among takePosted.
    zrv::core::EngineObjectNode& postingNode() { return mPostingNode; }
    // Delivers the node-to-model queue (NodeManager::drainOnModelThread).
    void drain();
    std::vector<RecordedMessage> takePosted();

private:
    std::unique_ptr<engine::NodeManager> mManager;
    Node mNode{*this};
    Owner mOwner{*this};
    zrv::core::EngineObjectNode mPostingNode{&mOwner};
    std::vector<engine::NodeOwner*> mStoodIn;
    std::vector<RecordedMessage> mMessages;
    std::vector<RecordedMessage> mPosted;
};

// The enclosing module of atom nodes: voice states a test sets by hand, the
// module's voice table (VoiceStateTable) that note-handling atoms mark,
// and recorders of processor installs, of the table's voice starts and stops
// and of continuous-processing requests. A voice is active when either
// marks it. Adopt a node to make it the node's parent.
class alignas(64) FakeModule final : public engine::EngineNode,
                                     public zrv::core::AtomModule,
                                     public zrv::core::VoiceStateTable::Owner {
public:
    enum class VoiceState : uint8_t { off, playing, released };

    explicit FakeModule(int32_t voices) : states(static_cast<size_t>(voices), VoiceState::off), table(*this, voices)
    {
        started.reserve(1024);
        stopped.reserve(1024);
    }

    void adopt(engine::Processable& node) noexcept { node.setParent(this); }
    // Playing and released voices run, and those the table holds.
    bool isVoiceActive(int32_t voice) const noexcept override;
    void atomProcessorsInstalled(engine::EngineNode* node) noexcept override;
    zrv::core::VoiceStateTable* getVoiceStateTable() noexcept override { return &table; }
    // The continuous-processing recorder: a node inside the module asks it
    // to keep processing although no voice may play.
    void requestContinuousProcessing() noexcept override { ++continuousRequests; }
    // As a test sets it; false: a polyphonic module.
    bool isTrueMono() const noexcept override { return trueMono; }
    // VoiceStateTable::Owner: recorded while room lasts.
    void startVoice(int32_t voice) noexcept override;
    void stopVoice(int32_t voice) noexcept override;

    std::vector<VoiceState> states;
    zrv::core::VoiceStateTable table;
    std::vector<int32_t> started;
    std::vector<int32_t> stopped;
    int32_t installs = 0;
    int32_t continuousRequests = 0;
    bool trueMono = false;
    engine::EngineNode* lastInstalled = nullptr;
};

} // namespace atom_bench
