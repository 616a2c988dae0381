#include "engine/model/engine_configuration/EngineConfigurationModule.h"

#include "engine/model/preferences/PreferencesModule.h"

#include "zorva_engine_configuration/ZorvaEngineConfigurationModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::engine_configuration {

void registerEngineConfigurationModule(ostrel::core::Model& model)
{
    if (ZorvaEngineConfigurationModule::instance() != nullptr)
        return;
    // The preferences relationship finds its target through the preferences
    // module's instance.
    preferences::registerPreferencesModule(model);
    ostrel::core::addNewModule<ZorvaEngineConfigurationModule>(&model);
}

} // namespace zrv::engine_configuration
