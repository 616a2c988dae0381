#include "engine/model/core/routing/SelectableNoteSource.h"

namespace zrv::core {

void SelectableNoteSource::applyMidiChannel(int32_t value)
{
    SelectableNoteSourceBase::applyMidiChannel(value);
    sendMessageToNode(kMidiChannelMessage, engine::Arguments::makeInt(value));
}

void SelectableNoteSource::applyAbsoluteDelayForRecordingCompensation(int32_t value)
{
    SelectableNoteSourceBase::applyAbsoluteDelayForRecordingCompensation(value);
    sendMessageToNode(kRecordingCompensationMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core
