/*
 * Forwards the recording delay: the base apply runs first, then the value is posted as an int
 * argument, unscaled.
 */
#include "engine/model/core/routing/SelectableAudioSource.h"

namespace zrv::core {

void SelectableAudioSource::applyAbsoluteDelayForRecordingCompensation(int32_t value)
{
    SelectableAudioSourceBase::applyAbsoluteDelayForRecordingCompensation(value);
    sendMessageToNode(selectable_audio_source_messages::kRecordingDelayMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core
