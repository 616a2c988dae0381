// Device contents for the tests: they count the wake-up requests that reach
// the hook of the module's node, and note the attach and detach
// notifications they hear.
#pragma once

#include "zorva_core_test/TestDeviceContentsBase.h"

#include <atomic>
#include <vector>

namespace zrv::core_test {

class TestDeviceContents : public TestDeviceContentsBase {
public:
    struct Notification {
        ostrel::core::ModelObject* ancestor;
        bool attached;
        bool deleted;

        bool operator==(const Notification&) const = default;
    };

    int wakes() const { return mWakes.load(); }
    // Model thread.
    const std::vector<Notification>& notifications() const { return mNotifications; }

    void onAttached(ostrel::core::ModelObject* ancestor) override
    {
        mNotifications.push_back({ancestor, true, false});
        TestDeviceContentsBase::onAttached(ancestor);
    }
    void onDetached(ostrel::core::ModelObject* ancestor, bool deleted) override
    {
        mNotifications.push_back({ancestor, false, deleted});
        TestDeviceContentsBase::onDetached(ancestor, deleted);
    }

protected:
    void wakeNode() override { ++mWakes; }

private:
    // Written on the model thread, read by the test's thread.
    std::atomic<int> mWakes{0};
    std::vector<Notification> mNotifications;
};

} // namespace zrv::core_test
