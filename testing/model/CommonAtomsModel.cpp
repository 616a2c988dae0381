/*
 * Adds two peer modules, tresk ahead of the atoms module, each guarded by its own instance check.
 */
#include "testing/model/CommonAtomsModel.h"

#include "standin/tresk/TreskModule.h"
#include "standin/zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include "ostrel/core/registry/Model.h"

namespace standin {

void addCommonAtomsModule(ostrel::core::Model* model)
{
    if (zrv::common_atoms::ZorvaCommonAtomsModule::instance() != nullptr)
        return;
    // A separate test, because tresk may already have been added without the atoms module.
    if (tresk::TreskModule::instance() == nullptr)
        ostrel::core::addNewModule<tresk::TreskModule>(model);
    ostrel::core::addNewModule<zrv::common_atoms::ZorvaCommonAtomsModule>(model);
}

} // namespace standin
