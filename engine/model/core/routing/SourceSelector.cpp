#include "engine/model/core/routing/SourceSelector.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/SourceIoBus.h"

namespace zrv::core {

void SourceSelector::setEngineSource(::zrv::core::SourceIoBus* target)
{
    if (target != getEngineSource())
        SourceSelectorBase::setEngineSource(target);
    if (!getNode())
        return;
    sendMessageToNode(kEngineSourceMessage, engine::Arguments::makePointer(target ? target->provideNode() : nullptr));
}

void SourceSelector::applyCompensationDelay(int32_t value)
{
    SourceSelectorBase::applyCompensationDelay(value);
    sendMessageToNode(kCompensationDelayMessage, engine::Arguments::makeInt(value));
}

void SourceSelector::applyShouldCompensateDelay(bool value)
{
    SourceSelectorBase::applyShouldCompensateDelay(value);
    sendMessageToNode(kShouldCompensateDelayMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
