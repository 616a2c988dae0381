// What the event node tests share: a fake event container holding four
// recording observers, and the nodes of model objects made under it with
// the node bench's node manager (immediate apply: an apply reaches the node
// before it returns).
//
// Declare the bench first and the model objects after it: an object's last
// release disposes of its node through the bench's manager.
#pragma once

#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/events/EventObserver.h"

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeOwner.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace event_tests {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

constexpr int64_t kBeat = int64_t{1} << 32;

struct Change {
    zrv::core::EventNode* node;
    int32_t kind;
    bool operator==(const Change&) const = default;
};

// Records what it hears in room of its own: no allocation on the audio
// thread.
class RecordingObserver final : public zrv::core::EventObserver {
public:
    void eventChanged(zrv::core::EventNode& event, int32_t kind) noexcept VANTOR_NONBLOCKING override
    {
        if (mCount < mChanges.size())
            mChanges[mCount] = {&event, kind};
        ++mCount;
    }
    std::vector<Change> changes() const
    {
        return {mChanges.begin(), mChanges.begin() + static_cast<std::ptrdiff_t>(std::min(mCount, mChanges.size()))};
    }
    size_t count() const { return mCount; }
    void clear() { mCount = 0; }

private:
    std::array<Change, 64> mChanges{};
    size_t mCount = 0;
};

// The sequencers' event container as the event nodes see it.
class FakeEventContainer final : public engine::EngineNode, public zrv::core::EventContainer {
public:
    static constexpr uint32_t kObservers = 4;

    FakeEventContainer()
    {
        for (RecordingObserver& observer : observers)
            mObservers.add(&observer);
    }
    const zrv::core::EventObservers& eventObservers() const noexcept VANTOR_NONBLOCKING override { return mObservers; }

    // What every observer heard, checked to be the same for all four.
    std::vector<Change> changes() const
    {
        for (const RecordingObserver& observer : observers)
            EXPECT_EQ(observer.changes(), observers[0].changes());
        return observers[0].changes();
    }
    void clear()
    {
        for (RecordingObserver& observer : observers)
            observer.clear();
    }

    std::array<RecordingObserver, kObservers> observers;

private:
    zrv::core::EventObservers mObservers;
};

// The owner's node, made as the sequencing side makes it (provideNode) and
// placed under the container, as T.
template <typename T>
T& nodeUnder(FakeEventContainer& container, engine::NodeOwner& owner)
{
    engine::EngineNode* node = owner.provideNode();
    EXPECT_NE(node, nullptr);
    auto* typed = dynamic_cast<T*>(node);
    EXPECT_NE(typed, nullptr);
    node->setParent(&container);
    return *typed;
}

} // namespace event_tests
