/*
 * Forwards the MIDI channel and the recording delay: the base apply runs first, then the value is
 * posted unchanged as an int argument, under separate message constants that tell the two apart.
 */
#include "engine/model/core/routing/SelectableNoteSource.h"

namespace zrv::core {

void SelectableNoteSource::applyMidiChannel(int32_t value)
{
    SelectableNoteSourceBase::applyMidiChannel(value);
    sendMessageToNode(selectable_note_source_messages::kMidiChannelMessage, engine::Arguments::makeInt(value));
}

void SelectableNoteSource::applyAbsoluteDelayForRecordingCompensation(int32_t value)
{
    SelectableNoteSourceBase::applyAbsoluteDelayForRecordingCompensation(value);
    sendMessageToNode(selectable_note_source_messages::kRecordingDelayMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core
