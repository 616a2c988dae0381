// A polyphonic module for the tests: it answers its components' voice
// query with a count the test sets, and its node holds its atoms' nodes.
// A named module logs its destruction.
#pragma once

#include "engine/model/core/tests/model/TestNodes.h"

#include "engine/model/core/Component.h"

#include "zorva_core_test/TestVoiceModuleBase.h"

#include <string>
#include <utility>

namespace zrv::core_test {

class TestVoiceModule : public TestVoiceModuleBase, public zrv::core::PolyphonicModule {
public:
    class Node final : public TestContainerNode {
    public:
        Node(TestVoiceModule* module) : TestContainerNode(module, module->mName), mModule(module) {}
        void initialize() override
        {
            TestContainerNode::initialize();
            addChildrenFromRelationship(0, mModule->mAtoms);
        }

    private:
        TestVoiceModule* mModule;
    };

    ~TestVoiceModule() override
    {
        if (!mName.empty())
            EventLog::instance().add("object " + mName + " destroyed");
    }

    int32_t getModuleVoiceCount() const override { return mVoices; }
    engine::EngineNode* createNode() override { return new Node(this); }

    void setVoices(int32_t voices) { mVoices = voices; }
    void setName(std::string name) { mName = std::move(name); }
    Node* testNode() const { return static_cast<Node*>(getNode()); }

private:
    int32_t mVoices = 1;
    std::string mName;
};

} // namespace zrv::core_test
