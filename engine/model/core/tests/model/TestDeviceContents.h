// Device contents for the tests: they count the wake-up requests that reach
// the hook of the module's node.
#pragma once

#include "zorva_core_test/TestDeviceContentsBase.h"

#include <atomic>

namespace zrv::core_test {

class TestDeviceContents : public TestDeviceContentsBase {
public:
    int wakes() const { return mWakes.load(); }

protected:
    void wakeNode() override { ++mWakes; }

private:
    // Written on the model thread, read by the test's thread.
    std::atomic<int> mWakes{0};
};

} // namespace zrv::core_test
