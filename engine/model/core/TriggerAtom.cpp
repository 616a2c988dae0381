/*
 * Stores the toggle, then posts a message without arguments: the node learns that the trigger
 * fired, not which value was set.
 */
#include "engine/model/core/TriggerAtom.h"

#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

namespace zrv::core {

void TriggerAtom::applyTriggerToggle(bool value)
{
    TriggerAtomBase::applyTriggerToggle(value);
    sendMessageToNode(trigger_messages::kTriggerMessage, nullptr);
}

engine::ProcessorCreatorSingletonBase* TriggerAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<TriggerProcessor>::instance();
}

} // namespace zrv::core
