// A concrete atom for the tests: it names no processor creator and counts
// the changes that reach the atom's settings hook.
#pragma once

#include "zorva_core_test/TestAtomBase.h"

#include <atomic>

namespace zrv::core_test {

class TestAtom : public TestAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override { return nullptr; }

    int settingsChanges() const { return mSettingsChanges.load(); }

protected:
    void processorSettingsChanged() override { ++mSettingsChanges; }

private:
    // Written on the model thread, read by the test's thread.
    std::atomic<int> mSettingsChanges{0};
};

} // namespace zrv::core_test
