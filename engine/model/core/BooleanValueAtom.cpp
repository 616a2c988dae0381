#include "engine/model/core/BooleanValueAtom.h"

#include "engine/model/core/IntegerValueAtom.h"
#include "engine/nodes/values/BooleanValueAtomNode.h"

#include <utility>

namespace zrv::core {

void BooleanValueAtom::applyValue(bool value)
{
    BooleanValueAtomBase::applyValue(value);
    engine::ArgumentsPtr arguments = engine::Arguments::makeBool(value);
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(kValueMessage, std::move(arguments));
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
