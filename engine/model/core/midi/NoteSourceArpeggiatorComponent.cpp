/*
 * Forwards the arpeggiator settings to the node, one message kind for each setting. The base class
 * stores a value before it is sent, so the component is already up to date when the message goes
 * out. The node is built from the component itself, so the stored values are within its reach.
 */
#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"

#include "engine/graph/Arguments.h"
#include "engine/nodes/notes/NoteSourceArpeggiatorComponentNode.h"

#include "zorva_core/NoteSourceArpeggiatorMode.h"

namespace zrv::core {

void NoteSourceArpeggiatorComponent::applyEnabled(bool value)
{
    NoteSourceArpeggiatorComponentBase::applyEnabled(value);
    sendMessageToNode(kEnabledMessage, engine::Arguments::makeBool(value));
}

void NoteSourceArpeggiatorComponent::applyMode(::zrv::core::NoteSourceArpeggiatorMode* value)
{
    NoteSourceArpeggiatorComponentBase::applyMode(value);
    // The node gets the mode's value id and not the object; no mode is sent as id 0.
    sendMessageToNode(kModeMessage, engine::Arguments::makeInt(value ? value->getValueId() : 0));
}

void NoteSourceArpeggiatorComponent::applyOctaves(int32_t value)
{
    NoteSourceArpeggiatorComponentBase::applyOctaves(value);
    // Passed on as given: no range is checked here, nor for the rate and the gate length.
    sendMessageToNode(kOctavesMessage, engine::Arguments::makeInt(value));
}

void NoteSourceArpeggiatorComponent::applyShuffle(bool value)
{
    NoteSourceArpeggiatorComponentBase::applyShuffle(value);
    sendMessageToNode(kShuffleMessage, engine::Arguments::makeBool(value));
}

void NoteSourceArpeggiatorComponent::applyRate(double value)
{
    NoteSourceArpeggiatorComponentBase::applyRate(value);
    sendMessageToNode(kRateMessage, engine::Arguments::makeDouble(value));
}

void NoteSourceArpeggiatorComponent::applyGateLength(double value)
{
    NoteSourceArpeggiatorComponentBase::applyGateLength(value);
    sendMessageToNode(kGateLengthMessage, engine::Arguments::makeDouble(value));
}

void NoteSourceArpeggiatorComponent::applyUsePressureToVelocity(bool value)
{
    NoteSourceArpeggiatorComponentBase::applyUsePressureToVelocity(value);
    sendMessageToNode(kUsePressureToVelocityMessage, engine::Arguments::makeBool(value));
}

// Has no base call, because there is no value to store.
void NoteSourceArpeggiatorComponent::requestReleaseNotes() { sendMessageToNode(kReleaseNotesMessage, nullptr); }

engine::EngineNodePtr NoteSourceArpeggiatorComponent::createNode()
{
    return std::make_unique<NoteSourceArpeggiatorComponentNode>(*this);
}

} // namespace zrv::core
