#include "engine/model/core/devices/GenericModule.h"

#include "zorva_core/FftOrder.h"
#include "zorva_core/ZorvaCoreModule.h"

namespace zrv::core {

void GenericModule::doWakeUp()
{
    ostrel::core::ModelObject* enclosing = findAncestorOfClass(ZorvaCoreModule::instance()->getGenericModuleClass());
    if (auto* module = dynamic_cast<GenericModule*>(enclosing))
        module->doWakeUp();
}

int32_t GenericModule::findFftOrder() const
{
    for (const GenericModule* module = this; module != nullptr;
         module = dynamic_cast<const GenericModule*>(module->getParent())) {
        // An order not read yet counts as "parent".
        const FftOrder* order = module->getFftOrder();
        if (order != nullptr && order != FftOrder::parent())
            return order->getValueId();
    }
    return kDefaultFftOrder;
}

} // namespace zrv::core
