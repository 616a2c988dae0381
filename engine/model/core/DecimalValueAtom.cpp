/*
 * Carries a decimal value between the model and its node: applyValue stores it and sends it on,
 * and receiveNodeMessage applies the reports that come back.
 */
#include "engine/model/core/DecimalValueAtom.h"

#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/SettableDecimalValueAtom.h"

#include <utility>

namespace zrv::core {

void DecimalValueAtom::applyValue(double value)
{
    DecimalValueAtomBase::applyValue(value);
    // Sends what getValue holds after the base call, not the argument, so the node gets the value
    // the model kept.
    engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(getValue());
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(value_messages::kValue, std::move(arguments));
}

engine::EngineNodePtr DecimalValueAtom::createNode()
{
    // The flag is true for the settable class and classes derived from it.
    return std::make_unique<DecimalValueAtomNode>(*this, dynamic_cast<SettableDecimalValueAtom*>(this) != nullptr);
}

void DecimalValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (!isValueReport(kind)) {
        ValueAtom::receiveNodeMessage(kind, arguments);
        return;
    }
    // getDouble(0) is evaluated after the check has passed.
    if (isReadableValueReport(arguments))
        applyValueReport(*this, kind, arguments, arguments->getDouble(0));
}

engine::ProcessorCreatorSingletonBase* DecimalValueAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<DecimalValueProcessor>::instance();
}

} // namespace zrv::core
