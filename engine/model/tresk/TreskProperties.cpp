/*
 * Adds the tresk module to the given model unless an instance of the module already exists.
 */
#include "engine/model/tresk/TreskModels.h"

#include "tresk/TreskModule.h"

#include "ostrel/core/registry/Model.h"

namespace tresk {

void registerTreskModule(ostrel::core::Model& model)
{
    if (TreskModule::instance() != nullptr)
        return;
    ostrel::core::addNewModule<TreskModule>(&model);
}

} // namespace tresk
