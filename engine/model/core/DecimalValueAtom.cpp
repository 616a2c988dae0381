#include "engine/model/core/DecimalValueAtom.h"

#include "engine/model/core/IntegerValueAtom.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "zorva_core/SettableDecimalValueAtom.h"

#include <utility>

namespace zrv::core {

void DecimalValueAtom::applyValue(double value)
{
    DecimalValueAtomBase::applyValue(value);
    engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(getValue());
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(kValueMessage, std::move(arguments));
}

engine::EngineNode* DecimalValueAtom::createNode()
{
    return new DecimalValueAtomNode(*this, dynamic_cast<SettableDecimalValueAtom*>(this) != nullptr);
}

void DecimalValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (kind == value_messages::kAutomationValue || kind == value_messages::kEngineValue) {
        if (arguments == nullptr || arguments->getCount() < 1 || !isServed())
            return;
        const double value = arguments->getDouble(0);
        if (kind == value_messages::kAutomationValue) {
            setValueFromAutomationPlayback(value);
        } else {
            setDocumentValueFromEngine(value, reportedMapping(arguments, 1));
            setValueRaw(value);
        }
        return;
    }
    ValueAtom::receiveNodeMessage(kind, arguments);
}

} // namespace zrv::core
