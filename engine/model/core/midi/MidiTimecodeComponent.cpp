/*
 * Turns the value id of a timecode rate into frame numbers and gives them to the node, as a
 * message on each apply and as settings when the node is made.
 */
#include "engine/model/core/midi/MidiTimecodeComponent.h"

#include "engine/graph/Arguments.h"
#include "engine/nodes/sequencing/MidiSyncNodes.h"

#include "engine/model/core/routing/SelectableNoteSource.h"
#include "zorva_core/MidiTimecodeRate.h"

#include <utility>

namespace zrv::core {

MidiTimecodeComponent::FrameRate MidiTimecodeComponent::frameRateOf(int32_t valueId)
{
    const MidiTimecodeRateSettings rate = midiTimecodeRateOf(valueId);
    return {rate.framesPerSecond, rate.wholeFrames};
}

void MidiTimecodeComponent::applyMidiTimecodeRate(::zrv::core::MidiTimecodeRate* value)
{
    MidiTimecodeComponentBase::applyMidiTimecodeRate(value);
    // No rate counts as id 0, which gives 24 frames per second, here and in createNode.
    const int32_t id = value ? value->getValueId() : 0;
    const FrameRate rate = frameRateOf(id);
    engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(rate.framesPerSecond);
    // The order is the layout of the message: for id 2 it carries 29.97, then 29, then 2.
    arguments->addInt(rate.wholeFramesPerSecond);
    arguments->addInt(id);
    sendMessageToNode(kRateMessage, std::move(arguments));
}

engine::EngineNodePtr MidiTimecodeComponent::createNode()
{
    const MidiTimecodeRate* rate = getMidiTimecodeRate();
    SelectableNoteSource* source = getSourceToPull();
    return std::make_unique<MidiTimecodeComponentNode>(this, midiTimecodeRateOf(rate ? rate->getValueId() : 0),
                                                       source ? source->provideNode() : nullptr);
}

} // namespace zrv::core
