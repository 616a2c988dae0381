#include "engine/model/core/TriggerAtom.h"

namespace zrv::core {

void TriggerAtom::applyTriggerToggle(bool value)
{
    TriggerAtomBase::applyTriggerToggle(value);
    sendMessageToNode(kTriggerMessage, nullptr);
}

engine::ProcessorCreatorSingletonBase* TriggerAtom::getProcessorCreator() const { return nullptr; }

} // namespace zrv::core
