/*
 * Builds the preferences layer by adding the core modules first and then one peer module on top.
 */
#include "testing/model/PreferencesModel.h"

#include "testing/model/CoreModel.h"

#include "standin/zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/registry/Model.h"

namespace standin {

void addPreferencesModules(ostrel::core::Model* model)
{
    addCoreModules(model);
    ostrel::core::addNewModule<zrv::preferences::ZorvaPreferencesModule>(model);
}

} // namespace standin
