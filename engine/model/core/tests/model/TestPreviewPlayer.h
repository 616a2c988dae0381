// A stand-in file preview player: its node notes what reaches it; a named
// player logs its destruction.
#pragma once

#include "engine/model/core/tests/model/TestNodes.h"

#include "zorva_core_test/TestPreviewPlayerBase.h"

#include <string>
#include <utility>

namespace zrv::core_test {

class TestPreviewPlayer : public TestPreviewPlayerBase {
public:
    ~TestPreviewPlayer() override
    {
        if (!mName.empty())
            EventLog::instance().add("object " + mName + " destroyed");
    }

    engine::EngineNode* createNode() override { return new TestNode(this, mName); }
    void nodeAttached(engine::EngineNode*) override { ++mAttachments; }

    void setName(std::string name) { mName = std::move(name); }
    int attachments() const { return mAttachments; }
    TestNode* testNode() const { return static_cast<TestNode*>(getNode()); }

private:
    std::string mName;
    int mAttachments = 0;
};

} // namespace zrv::core_test
