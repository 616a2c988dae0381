/*
 * Forwards the latch settings to the node: the base class stores each value first, then a message
 * carries it. The node is built from the component itself, not from a settings struct.
 */
#include "engine/model/core/midi/NoteLatchComponent.h"

#include "engine/graph/Arguments.h"
#include "engine/nodes/notes/NoteLatchComponentNode.h"

#include "zorva_core/NoteLatchMode.h"

namespace zrv::core {

void NoteLatchComponent::applyEnabled(bool value)
{
    NoteLatchComponentBase::applyEnabled(value);
    sendMessageToNode(kEnabledMessage, engine::Arguments::makeBool(value));
}

void NoteLatchComponent::applyMode(::zrv::core::NoteLatchMode* value)
{
    NoteLatchComponentBase::applyMode(value);
    // No mode is sent as id 0, so the node needs no case for a missing mode.
    sendMessageToNode(kModeMessage, engine::Arguments::makeInt(value ? value->getValueId() : 0));
}

void NoteLatchComponent::applyVelocityThreshold(int32_t value)
{
    NoteLatchComponentBase::applyVelocityThreshold(value);
    sendMessageToNode(kVelocityThresholdMessage, engine::Arguments::makeInt(value));
}

void NoteLatchComponent::applyIsMono(bool value)
{
    NoteLatchComponentBase::applyIsMono(value);
    sendMessageToNode(kMonoMessage, engine::Arguments::makeBool(value));
}

// Leaves nothing stored, so a node made afterwards knows nothing of the request.
void NoteLatchComponent::requestReleaseNotes() { sendMessageToNode(kReleaseNotesMessage, nullptr); }

engine::EngineNodePtr NoteLatchComponent::createNode() { return std::make_unique<NoteLatchComponentNode>(*this); }

} // namespace zrv::core
