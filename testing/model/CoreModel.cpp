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

ostrel::core::Model* coreModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        addCoreModules(m.get());
        return m;
    }();
    return model.get();
}

} // namespace standin
