/*
 * Registers the two core peer modules in a fixed order, with no check here for an earlier call.
 */
#include "testing/model/CoreModel.h"

#include "standin/zorva_core/ZorvaCoreModule.h"
#include "standin/zorva_core_enums/ZorvaCoreEnumsModule.h"

#include "ostrel/core/registry/Model.h"

namespace standin {

void addCoreModules(ostrel::core::Model* model)
{
    ostrel::core::addNewModule<zrv::core_enums::ZorvaCoreEnumsModule>(model);
    ostrel::core::addNewModule<zrv::core::ZorvaCoreModule>(model);
}

} // namespace standin
