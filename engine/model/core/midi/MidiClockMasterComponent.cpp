/*
 * Each apply hook stores the value through the base class and then sends it to the node as a
 * one-value message, so an existing node follows without being rebuilt. createNode reads the
 * stored values back, so a node made later starts with whatever was applied before it existed.
 */
#include "engine/model/core/midi/MidiClockMasterComponent.h"

#include "engine/graph/Arguments.h"
#include "engine/nodes/sequencing/MidiSyncNodes.h"

#include "engine/model/core/routing/SelectableNoteSource.h"

namespace zrv::core {

void MidiClockMasterComponent::applyOffsetInMilliseconds(double value)
{
    MidiClockMasterComponentBase::applyOffsetInMilliseconds(value);
    sendMessageToNode(kOffsetMessage, engine::Arguments::makeDouble(value));
}

void MidiClockMasterComponent::applyEnableStartStop(bool value)
{
    MidiClockMasterComponentBase::applyEnableStartStop(value);
    sendMessageToNode(kStartStopMessage, engine::Arguments::makeBool(value));
}

void MidiClockMasterComponent::applyEnableSongPositionPointer(bool value)
{
    MidiClockMasterComponentBase::applyEnableSongPositionPointer(value);
    sendMessageToNode(kSongPositionPointerMessage, engine::Arguments::makeBool(value));
}

engine::EngineNodePtr MidiClockMasterComponent::createNode()
{
    SelectableNoteSource* source = getSourceToPull();
    // The node is built even when there is no source to pull; its source node is then null.
    return std::make_unique<MidiClockMasterComponentNode>(
        this, MidiClockMasterSettings{getOffsetInMilliseconds(), getEnableSongPositionPointer(), getEnableStartStop()},
        source ? source->provideNode() : nullptr);
}

} // namespace zrv::core
