// The nodes of the test module's classes, and the log that tells in which
// order model objects and nodes met their ends.
//
// TestNode notes the messages and hooks that reach it in fixed room, so
// that applying them allocates nothing; TestContainerNode holds its
// children in one owned container, filled from a relationship when built.
#pragma once

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/ComponentNodeWithChildren.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zrv::core_test {

// What happened, in order, across the model and the audio thread.
class EventLog {
public:
    static EventLog& instance()
    {
        static EventLog log;
        return log;
    }
    void add(std::string event)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(std::move(event));
    }
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return std::exchange(mEvents, {});
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEvents;
};

// One message as the node saw it: the id, the first slot's type and bytes.
struct SeenMessage {
    int32_t id;
    int16_t type;
    int64_t value;
};

class TestNode : public zrv::core::ComponentNode {
public:
    TestNode(engine::NodeOwner* owner, std::string name) : ComponentNode(owner), mName(std::move(name)) {}
    ~TestNode() override { EventLog::instance().add("node " + mName + " deleted"); }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept override
    {
        ComponentNode::handleMessage(id, arguments);
        const uint32_t slot = mMessageCount.load(std::memory_order_relaxed);
        if (slot < mMessages.size()) {
            const bool any = arguments && arguments->getCount() > 0;
            mMessages[slot] = {id, any ? arguments->getType(0) : int16_t{0}, any ? arguments->getValue(0) : 0};
            mMessageCount.store(slot + 1, std::memory_order_release);
        }
    }
    void onDispose() noexcept override { mDisposed.store(true, std::memory_order_release); }
    void attachedToParent(engine::EngineNode*) noexcept override { ++mAttached; }
    void detachedFromParent(engine::EngineNode*) noexcept override { ++mDetached; }
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return mProcessed ? engine::ProcessCallback::make<&TestNode::process>(this) : engine::ProcessCallback();
    }
    void process(engine::BlockTimeInfo*) noexcept { ++mRuns; }

    // Gives the node a process callback that counts its runs.
    void makeProcessing()
    {
        mProcessed = true;
        refreshProcessCallback();
    }

    uint32_t messageCount() const { return mMessageCount.load(std::memory_order_acquire); }
    const SeenMessage& message(uint32_t i) const { return mMessages[i]; }
    bool disposed() const { return mDisposed.load(std::memory_order_acquire); }
    int attached() const { return mAttached; }
    int detached() const { return mDetached; }
    int runs() const { return mRuns; }
    const std::string& name() const { return mName; }

private:
    std::string mName;
    std::array<SeenMessage, 64> mMessages{};
    std::atomic<uint32_t> mMessageCount{0};
    std::atomic<bool> mDisposed{false};
    int mAttached = 0;
    int mDetached = 0;
    int mRuns = 0;
    bool mProcessed = false;
};

class TestContainerNode : public zrv::core::ComponentNodeWithChildren {
public:
    TestContainerNode(engine::NodeOwner* owner, std::string name)
        : ComponentNodeWithChildren(owner), mName(std::move(name))
    {
    }
    ~TestContainerNode() override { EventLog::instance().add("node " + mName + " deleted"); }

    zrv::core::NodeChildContainerBase* getChildContainer(uint32_t index) noexcept override
    {
        return index == 0 ? &mChildren : nullptr;
    }
    void onDispose() noexcept override { mDisposed.store(true, std::memory_order_release); }

    const zrv::core::NodeChildContainerBase& children() const { return mChildren; }
    bool disposed() const { return mDisposed.load(std::memory_order_acquire); }

private:
    std::string mName;
    zrv::core::OwnedNodeChildContainerBase mChildren;
    std::atomic<bool> mDisposed{false};
};

} // namespace zrv::core_test
