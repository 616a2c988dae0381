/*
 * Carries a plain integer between the model and its node without translating it. An applied value
 * is stored and then posted, and a value report from the node goes through the report handling
 * shared with the other typed atoms.
 */
#include "engine/model/core/IntegerValueAtom.h"

#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

#include <utility>

namespace zrv::core {

void IntegerValueAtom::applyValue(int32_t value)
{
    IntegerValueAtomBase::applyValue(value);
    engine::ArgumentsPtr arguments = engine::Arguments::makeInt(value);
    // The flag is read now, so the node gets its state at the time of the apply.
    arguments->addBool(isAssigningPreset());
    sendMessageToNode(value_messages::kValue, std::move(arguments));
}

engine::EngineNodePtr IntegerValueAtom::createNode() { return std::make_unique<IntegerValueAtomNode>(*this); }

void IntegerValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (!isValueReport(kind)) {
        ValueAtom::receiveNodeMessage(kind, arguments);
        return;
    }
    // A null or empty pack stops here, before slot 0 is read.
    if (isReadableValueReport(arguments))
        applyValueReport(*this, kind, arguments, arguments->getInt(0));
}

engine::ProcessorCreatorSingletonBase* IntegerValueAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>::instance();
}

} // namespace zrv::core
