#include "engine/model/core/routing/EngineHardwareAudioDestination.h"

namespace zrv::core {

void EngineHardwareAudioDestination::applyShouldBeUsedForCueAndPreview(bool value)
{
    EngineHardwareAudioDestinationBase::applyShouldBeUsedForCueAndPreview(value);
    sendMessageToNode(kCueAndPreviewMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
