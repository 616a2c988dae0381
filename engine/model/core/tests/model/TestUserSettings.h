// Per-user engine settings with a node: one owned container, filled with
// the players' nodes when the node is built. Everything else is the core
// model's PerUserEngineSettings.
#pragma once

#include "engine/model/core/tests/model/TestNodes.h"

#include "zorva_core_test/TestUserSettingsBase.h"

namespace zrv::core_test {

class TestUserSettings : public TestUserSettingsBase {
public:
    class Node final : public TestContainerNode {
    public:
        Node(TestUserSettings* settings) : TestContainerNode(settings, "settings"), mSettings(settings) {}
        void initialize() override
        {
            TestContainerNode::initialize();
            addChildrenFromRelationship(0, mSettings->mFilePreviewPlayers);
        }

    private:
        TestUserSettings* mSettings;
    };

    engine::EngineNodePtr createNode() override { return std::make_unique<Node>(this); }
    Node* testNode() const { return static_cast<Node*>(getNode()); }
};

} // namespace zrv::core_test
