/*
 * Adds the common-atoms module to a model once per process: an existing instance ends the call at
 * once, otherwise the modules it uses are registered before it.
 */
#include "engine/model/common_atoms/CommonAtomsModule.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/tresk/TreskModels.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::common_atoms {

void registerCommonAtomsModule(ostrel::core::Model& model)
{
    if (ZorvaCommonAtomsModule::instance() != nullptr)
        return;
    core::registerCoreModules(model);
    tresk::registerTreskModule(model);
    ostrel::core::addNewModule<ZorvaCommonAtomsModule>(&model);
}

} // namespace zrv::common_atoms
