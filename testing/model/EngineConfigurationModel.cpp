#include "testing/model/EngineConfigurationModel.h"

#include "testing/model/PreferencesModel.h"

#include "standin/zorva_engine_configuration/ZorvaEngineConfigurationModule.h"

#include "ostrel/core/registry/Model.h"

namespace standin {

void addEngineConfigurationModules(ostrel::core::Model* model)
{
    addPreferencesModules(model);
    ostrel::core::addNewModule<zrv::engine_configuration::ZorvaEngineConfigurationModule>(model);
}

} // namespace standin
