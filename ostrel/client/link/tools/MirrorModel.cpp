#include "ostrel/client/link/tools/MirrorModel.h"

#include "ostrel/core/Model.h"

// The build names the module's header and class (MIRROR_MODULE_HEADER,
// MIRROR_MODULE_CLASS): it must be the module the peer serves.
#include MIRROR_MODULE_HEADER

namespace ostrel::mirror {

core::Model* mirroredModel()
{
    static const base::core::SmartPtr<core::Model> theModel = [] {
        const base::core::SmartPtr<core::Model> model(new core::Model());
        const base::core::SmartPtr<MIRROR_MODULE_CLASS> module(new MIRROR_MODULE_CLASS());
        model->addModule(module.get());
        module->initialize();
        return model;
    }();
    return theModel.get();
}

} // namespace ostrel::mirror
