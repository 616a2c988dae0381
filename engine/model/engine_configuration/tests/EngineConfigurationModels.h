// What the engine-configuration tests share: the process's one engine model
// and one peer model (each module exists once per process), and the JSON of
// the preferences every configuration document holds.
#pragma once

#include "engine/model/engine_configuration/EngineConfigurationModule.h"

#include "testing/model/EngineConfigurationModel.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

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

} // namespace engconftest
