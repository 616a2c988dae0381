// What the engine-configuration tests share: the process's one engine model
// and one peer model (each module exists once per process), the JSON of the
// preferences every configuration document holds, and a fresh run of the
// program for the tests that need the process to themselves.
#pragma once

#include "engine/model/engine_configuration/EngineConfigurationModule.h"

#include "testing/model/EngineConfigurationModel.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace engconftest {

// The engine's classes. Built on the first call.
inline ostrel::core::Model* engineModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::engine_configuration::registerEngineConfigurationModule(*m);
        return m;
    }();
    return model.get();
}

// The stand-in peer's side of the same schema. Built on the first call.
inline ostrel::core::Model* peerModel() { return standin::engineConfigurationModel(); }

// The member preferences (objects 2 to 4), to put among a configuration's.
inline const std::string kPreferences = R"j("preferences(5480)" : { class : "zorva_preferences.preferences(722)",
    object_id : 2, data : { "managed_object_ID(14)" : 2,
    "audio_preferences(3462)" : { class : "zorva_preferences.audio_preferences(734)", object_id : 3,
        data : { "managed_object_ID(14)" : 3, "configured_audio_host_apis(3486)" : [] } },
    "midi_preferences(3463)" : { class : "zorva_preferences.midi_preferences(733)", object_id : 4,
        data : { "managed_object_ID(14)" : 4 } } } })j";

// Runs body in a new run of this program, started for the calling test
// alone: a test that registers or builds the modules itself needs a process
// where engineModel does not hold them (and must not take them from it), a
// test of the settings before any read one where no other test read a
// document. The body's failures fail the test.
template <typename Body>
void inFreshProcess(Body body)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // re-runs the program rather than forking it
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace engconftest
