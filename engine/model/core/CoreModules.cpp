#include "engine/model/core/CoreModules.h"

#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/ZorvaCoreEnumsModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::core {

void registerCoreModules(ostrel::core::Model& model)
{
    if (ZorvaCoreModule::instance() != nullptr)
        return;
    // The enumeration module adds the runtime's module core to the modules
    // it uses when it is initialised.
    if (core_enums::ZorvaCoreEnumsModule::instance() == nullptr)
        ostrel::core::addNewModule<core_enums::ZorvaCoreEnumsModule>(&model);
    ostrel::core::addNewModule<ZorvaCoreModule>(&model);
}

} // namespace zrv::core
