// What the test module's engine classes share: each records the hooks it
// hears in testLog().
#pragma once

#include "ostrel/core/objects/ModelObject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::test_schema {

std::vector<std::string>& testLog();
// While set, the hooks record nothing (for benchmarks: real engine classes
// do not log). Inline: every hook asks it.
inline bool& testLogMuted()
{
    static constinit bool muted = false;
    return muted;
}
// The class key and the object id, for example "track7".
std::string describe(const core::ModelObject* object);
// While set, every object's last reference is recorded ("track7 last
// reference") in testLog().
bool& testLogsLastReferences();
// The objects of the module's classes destroyed so far, on any thread.
std::atomic<int64_t>& destroyedTestObjects();

template <typename Base>
class Recording : public Base {
public:
    ~Recording() override { destroyedTestObjects().fetch_add(1, std::memory_order_relaxed); }

    // Builds the line only when the log is not muted.
    template <typename Line>
    static void recordLine(Line line)
    {
        if (!testLogMuted())
            testLog().push_back(line());
    }

    bool wantsDescendantNotifications() const override { return mWantsDescendants || sWantsDescendants; }
    bool wantsChildRemovedNotifications() const override { return mWantsChildRemoved; }
    void onAttached(core::ModelObject* ancestor) override
    {
        recordLine([&] { return describe(this) + " attached to " + describe(ancestor); });
    }
    void onDetached(core::ModelObject* ancestor, bool deleted) override
    {
        recordLine(
            [&] { return describe(this) + " detached from " + describe(ancestor) + (deleted ? " deleted" : ""); });
    }
    void onChildRemoved(core::ModelObject* child, bool deleted) override
    {
        recordLine([&] { return describe(this) + " lost " + describe(child) + (deleted ? " deleted" : ""); });
    }
    void onCloned(core::ModelObject* source) override
    {
        recordLine([&] { return describe(this) + " cloned from " + describe(source); });
    }
    void onReadComplete(core::ReadOptions*) override
    {
        recordLine([&] { return describe(this) + " read"; });
    }
    void onTreeEvent(const void*, bool flag) override
    {
        recordLine([&] { return describe(this) + (flag ? " tree event on" : " tree event off"); });
    }
    void onObjectManagerCleared() override
    {
        recordLine([&] { return describe(this) + " manager cleared"; });
    }
    bool onLastReferenceReleased() override
    {
        if (testLogsLastReferences())
            recordLine([&] { return describe(this) + " last reference"; });
        return Base::onLastReferenceReleased();
    }

    bool mWantsDescendants = false;
    bool mWantsChildRemoved = false;
    // For every object of the class, also those that a read creates.
    static inline bool sWantsDescendants = false;
};

} // namespace ostrel::test_schema
