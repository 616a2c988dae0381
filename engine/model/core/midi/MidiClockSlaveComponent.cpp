#include "engine/model/core/midi/MidiClockSlaveComponent.h"

#include "engine/graph/Arguments.h"

#include "engine/model/core/routing/DirectMidiNoteSource.h"

namespace zrv::core {

void MidiClockSlaveComponent::setSelectedEngineSource(::zrv::core::DirectMidiNoteSource* target)
{
    if (target != getSelectedEngineSource())
        MidiClockSlaveComponentBase::setSelectedEngineSource(target);
    if (!getNode())
        return;
    sendMessageToNode(kSourceMessage, engine::Arguments::makePointer(target ? target->provideNode() : nullptr));
}

void MidiClockSlaveComponent::applyOffsetInMilliseconds(double value)
{
    MidiClockSlaveComponentBase::applyOffsetInMilliseconds(value);
    sendMessageToNode(kOffsetMessage, engine::Arguments::makeDouble(value));
}

void MidiClockSlaveComponent::applySmoothness(double value)
{
    MidiClockSlaveComponentBase::applySmoothness(value);
    sendMessageToNode(kSmoothnessMessage, engine::Arguments::makeDouble(value));
}

} // namespace zrv::core
