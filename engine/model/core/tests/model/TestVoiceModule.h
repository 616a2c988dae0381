// A polyphonic module for the tests: it answers its components' voice
// query with a count the test sets, and its node holds its atoms' nodes and,
// as their enclosing module, marks voices active or not.
// A named module logs its destruction.
#pragma once

#include "engine/model/core/tests/model/TestNodes.h"

#include "engine/model/core/Component.h"

#include "engine/graph/AtomNode.h"

#include "zorva_core_test/TestVoiceModuleBase.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace zrv::core_test {

class TestVoiceModule : public TestVoiceModuleBase, public zrv::core::PolyphonicModule {
public:
    class Node final : public TestContainerNode, public zrv::core::AtomModule {
    public:
        Node(TestVoiceModule* module) : TestContainerNode(module, module->mName), mModule(module) {}
        void initialize() override
        {
            TestContainerNode::initialize();
            addChildrenFromRelationship(0, mModule->mAtoms);
        }

        bool isVoiceActive(int32_t voice) const noexcept override
        {
            return voice >= 0 && voice < kVoices && active[voice].load(std::memory_order_relaxed);
        }
        void atomProcessorsInstalled(engine::EngineNode*) noexcept override { installs.fetch_add(1); }

        static constexpr int32_t kVoices = 8;
        std::atomic<bool> active[kVoices] = {true, true, true, true, true, true, true, true};
        // The sets that the module's atom nodes installed.
        std::atomic<int> installs{0};

    private:
        TestVoiceModule* mModule;
    };

    ~TestVoiceModule() override
    {
        if (!mName.empty())
            EventLog::instance().add("object " + mName + " destroyed");
    }

    int32_t getModuleVoiceCount() const override { return mVoices; }
    engine::EngineNodePtr createNode() override { return std::make_unique<Node>(this); }

    void setVoices(int32_t voices) { mVoices = voices; }
    void setName(std::string name) { mName = std::move(name); }
    Node* testNode() const { return static_cast<Node*>(getNode()); }

private:
    int32_t mVoices = 1;
    std::string mName;
};

} // namespace zrv::core_test
