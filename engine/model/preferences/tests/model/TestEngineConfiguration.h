// The engine configuration of the tests: holds the preferences and answers
// the audio preferences' load step by counting it, with an audio device
// open or a failing load on request.
#pragma once

#include "engine/model/preferences/AudioSystemLoader.h"

#include "zorva_preferences_test/TestEngineConfigurationBase.h"

#include "base/core/object/Exception.h"

#include <atomic>

namespace zrv::preferences_test {

class TestEngineConfiguration : public TestEngineConfigurationBase, public preferences::AudioSystemLoader {
public:
    bool isAudioDeviceOpen() const override { return deviceOpen.load(); }
    void loadAudioSystem() override
    {
        ++loads;
        if (failLoad.load())
            throw base::core::IOException("Error loading audio system");
    }

    // Set by the test's thread, read on the model thread.
    std::atomic<bool> deviceOpen{false};
    std::atomic<bool> failLoad{false};
    std::atomic<int> loads{0};
};

} // namespace zrv::preferences_test
