// What the test module's engine classes share: each records the hooks it
// hears in testLog().
#pragma once

#include "ostrel/core/objects/ModelObject.h"

#include <string>
#include <vector>

namespace ostrel::test_schema {

std::vector<std::string>& testLog();
// While set, the hooks record nothing (for benchmarks: real engine classes
// do not log).
bool& testLogMuted();
// The class key and the object id, for example "track7".
std::string describe(const core::ModelObject* object);

template <typename Base>
class Recording : public Base {
public:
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

    bool mWantsDescendants = false;
    bool mWantsChildRemoved = false;
    // For every object of the class, also those that a read creates.
    static inline bool sWantsDescendants = false;
};

} // namespace ostrel::test_schema
