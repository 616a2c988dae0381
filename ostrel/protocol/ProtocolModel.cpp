/*
 * Builds the shared model in the initializer of a function-local static, so concurrent first
 * callers wait for one construction, and adds and initializes the protocol module if no instance
 * exists yet.
 */
#include "ostrel/protocol/ProtocolModel.h"

#include "ostrel_protocol/OstrelProtocolModule.h"

namespace ostrel::protocol {

ProtocolModel* ProtocolModel::getInstance()
{
    static const base::core::SmartPtr<ProtocolModel> theModel = [] {
        const base::core::SmartPtr<ProtocolModel> model(new ProtocolModel());
        if (!OstrelProtocolModule::instance()) {
            const base::core::SmartPtr<OstrelProtocolModule> module(new OstrelProtocolModule());
            model->addModule(module.get());
            module->initialize();
        }
        return model;
    }();
    return theModel.get();
}

} // namespace ostrel::protocol
