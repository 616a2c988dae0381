#include "engine/model/preferences/PreferencesModule.h"

#include "engine/model/core/CoreModules.h"

#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::preferences {

void registerPreferencesModule(ostrel::core::Model& model)
{
    if (ZorvaPreferencesModule::instance() != nullptr)
        return;
    // The preferences classes find their core superclasses and enumerations
    // through the core module's instance.
    core::registerCoreModules(model);
    ostrel::core::addNewModule<ZorvaPreferencesModule>(&model);
}

} // namespace zrv::preferences
