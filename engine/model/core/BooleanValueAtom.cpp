#include "engine/model/core/BooleanValueAtom.h"

#include "engine/model/core/IntegerValueAtom.h"
#include "engine/nodes/values/BooleanValueAtomNode.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/GrooveRetriggerOnSubmeasureValueAtom.h"

#include <utility>

namespace zrv::core {

void BooleanValueAtom::applyValue(bool value)
{
    BooleanValueAtomBase::applyValue(value);
    engine::ArgumentsPtr arguments = engine::Arguments::makeBool(value);
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(kValueMessage, std::move(arguments));
}

bool BooleanValueAtom::hasSensitiveThreshold() const
{
    return dynamic_cast<const DeviceEnabledValueAtom*>(this) != nullptr;
}

bool BooleanValueAtom::wantsProcessor() const
{
    if (dynamic_cast<const DeviceEnabledValueAtom*>(this) != nullptr ||
        dynamic_cast<const GrooveEnabledValueAtom*>(this) != nullptr ||
        dynamic_cast<const GrooveRetriggerOnSubmeasureValueAtom*>(this) != nullptr)
        return false;
    return ValueAtom::wantsProcessor();
}

engine::EngineNode* BooleanValueAtom::createNode() { return new BooleanValueAtomNode(*this); }

void BooleanValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (kind == value_messages::kAutomationValue || kind == value_messages::kEngineValue) {
        if (arguments == nullptr || arguments->getCount() < 1 || !isServed())
            return;
        const bool value = arguments->getBool(0);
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
