/*
 * Stores each setting through the base class and forwards it to the selector's node, which
 * createNode makes. The source travels as a pointer to its own node, the delay as a prepared
 * argument object and the switch as a plain bool.
 */
#include "engine/model/core/routing/SourceSelector.h"

#include "engine/nodes/routing/SourceSelectorNode.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/SourceIoBus.h"

namespace zrv::core {

engine::EngineNodePtr SourceSelector::createNode() { return std::make_unique<SourceSelectorNode>(*this); }

void SourceSelector::setEngineSource(::zrv::core::SourceIoBus* target)
{
    // Only the base setter is skipped for an unchanged target; the message below still goes out,
    // so the node is given the source's current node again.
    if (target != getEngineSource())
        SourceSelectorBase::setEngineSource(target);
    if (!getNode())
        return;
    sendMessageToNode(source_selector_messages::kEngineSourceMessage,
                      engine::Arguments::makePointer(target ? target->provideNode() : nullptr));
}

void SourceSelector::onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                                           int64_t index)
{
    SourceSelectorBase::onWeakTargetForgotten(relationship, target, index);
    // Null replaces the pointer to the source's node, which the selector's node must not keep.
    if (relationship == &mEngineSource && getNode())
        sendMessageToNode(source_selector_messages::kEngineSourceMessage, engine::Arguments::makePointer(nullptr));
}

void SourceSelector::applyCompensationDelay(int32_t value)
{
    SourceSelectorBase::applyCompensationDelay(value);
    // Returning here spares building delay lines that no node would take.
    if (!getNode())
        return;
    // The delay lines for the new delay are made here, not on the audio
    // thread.
    sendMessageToNode(source_selector_messages::kCompensationDelayMessage,
                      std::make_unique<CompensationDelayArguments>(value));
}

void SourceSelector::applyShouldCompensateDelay(bool value)
{
    SourceSelectorBase::applyShouldCompensateDelay(value);
    sendMessageToNode(source_selector_messages::kShouldCompensateDelayMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
