/*
 * Carries a boolean value both ways between the model and its node. applyValue stores a value and
 * messages it to the node, while receiveNodeMessage takes the node's value reports and hands them
 * to applyValueReport. Atoms whose values their owners' nodes read are picked out by class in
 * readByItsOwner, which both processor methods consult.
 */
#include "engine/model/core/BooleanValueAtom.h"

#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/GrooveRetriggerOnSubmeasureValueAtom.h"

#include <utility>

namespace zrv::core {

void BooleanValueAtom::applyValue(bool value)
{
    BooleanValueAtomBase::applyValue(value);
    // Argument 0 is the value and argument 1 the preset flag; receiveNodeMessage also reads the
    // value of a report at index 0.
    engine::ArgumentsPtr arguments = engine::Arguments::makeBool(value);
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(value_messages::kValue, std::move(arguments));
}

bool BooleanValueAtom::hasSensitiveThreshold() const
{
    return dynamic_cast<const DeviceEnabledValueAtom*>(this) != nullptr;
}

namespace {

// The atoms whose values their owners' nodes read.
bool readByItsOwner(const BooleanValueAtom* atom)
{
    return dynamic_cast<const DeviceEnabledValueAtom*>(atom) != nullptr ||
           dynamic_cast<const GrooveEnabledValueAtom*>(atom) != nullptr ||
           dynamic_cast<const GrooveRetriggerOnSubmeasureValueAtom*>(atom) != nullptr;
}

} // namespace

bool BooleanValueAtom::wantsProcessor() const { return !readByItsOwner(this) && ValueAtom::wantsProcessor(); }

engine::ProcessorCreatorSingletonBase* BooleanValueAtom::getProcessorCreator() const
{
    // Must agree with wantsProcessor: the same test gives null here and false there.
    if (readByItsOwner(this))
        return nullptr;
    return &engine::ProcessorCreatorSingleton<BooleanValueAtomProcessor>::instance();
}

engine::EngineNodePtr BooleanValueAtom::createNode() { return std::make_unique<BooleanValueAtomNode>(*this); }

void BooleanValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (!isValueReport(kind)) {
        ValueAtom::receiveNodeMessage(kind, arguments);
        return;
    }
    // The pack is checked before getBool(0) runs, so an unreadable report leaves the value as it
    // is.
    if (isReadableValueReport(arguments))
        applyValueReport(*this, kind, arguments, arguments->getBool(0));
}

} // namespace zrv::core
