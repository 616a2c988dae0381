/*
 * Forwards the cue and preview switch: the base apply runs first, then the value is posted as a
 * bool argument.
 */
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"

namespace zrv::core {

void EngineHardwareAudioDestination::applyShouldBeUsedForCueAndPreview(bool value)
{
    EngineHardwareAudioDestinationBase::applyShouldBeUsedForCueAndPreview(value);
    sendMessageToNode(hardware_audio_destination_messages::kCueAndPreviewMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
