/*
 * Stacks the engine-configuration peer module on the preferences modules, and offers one lazily
 * built model that holds the whole stack.
 */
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

ostrel::core::Model* engineConfigurationModel()
{
    // The static smart pointer keeps its reference, so the raw pointer handed out stays valid
    // until statics are destroyed.
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        addEngineConfigurationModules(m.get());
        return m;
    }();
    return model.get();
}

} // namespace standin
