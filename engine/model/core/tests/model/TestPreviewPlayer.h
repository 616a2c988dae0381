// A stand-in file preview player: its node notes what reaches it; a named
// player logs its destruction.
#pragma once

#include "engine/model/core/tests/model/TestNodes.h"

#include "engine/model/core/PerUserEngineSettings.h"

#include "zorva_core_test/TestPreviewPlayerBase.h"

#include <cstdint>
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

    engine::EngineNodePtr createNode() override { return std::make_unique<TestNode>(this, mName); }
    // Notes where the player stood in its settings' list when its node was
    // made.
    void nodeAttached(engine::EngineNode*) override
    {
        ++mAttachments;
        if (auto* settings = dynamic_cast<zrv::core::PerUserEngineSettings*>(getParent()))
            mIndexWhenAttached = static_cast<int64_t>(settings->indexOfFilePreviewPlayer(this));
    }

    void setName(std::string name) { mName = std::move(name); }
    int attachments() const { return mAttachments; }
    int64_t indexWhenAttached() const { return mIndexWhenAttached; }
    TestNode* testNode() const { return static_cast<TestNode*>(getNode()); }

private:
    std::string mName;
    int mAttachments = 0;
    int64_t mIndexWhenAttached = -1;
};

} // namespace zrv::core_test
