#include "engine/model/core/IntegerValueAtom.h"

#include "engine/nodes/values/IntegerValueAtomNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeOwner.h"

#include "zorva_core/HardwareControlMappings.h"

#include <utility>

namespace zrv::core {

HardwareControlMappings* reportedMapping(const engine::Arguments* arguments, int32_t slot)
{
    if (arguments == nullptr || arguments->getCount() <= slot)
        return nullptr;
    auto* owner = static_cast<engine::NodeOwner*>(arguments->getPointer(slot));
    return owner != nullptr ? dynamic_cast<HardwareControlMappings*>(owner->getModelObject()) : nullptr;
}

void IntegerValueAtom::applyValue(int32_t value)
{
    IntegerValueAtomBase::applyValue(value);
    engine::ArgumentsPtr arguments = engine::Arguments::makeInt(value);
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(kValueMessage, std::move(arguments));
}

engine::EngineNode* IntegerValueAtom::createNode() { return new IntegerValueAtomNode(*this); }

void IntegerValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->getCount() > 0;
    if (kind == value_messages::kAutomationValue || kind == value_messages::kEngineValue) {
        if (!hasValue || !isServed())
            return;
        const int32_t value = arguments->getInt(0);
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
