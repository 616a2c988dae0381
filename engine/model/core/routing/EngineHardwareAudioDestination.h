// The engine class of engine_hardware_audio_destination, a hardware output:
// whether it also carries the cue and preview mix reaches its node on every
// apply (its message follows the three of every destination); without a
// node it is only stored. Model thread.
#pragma once

#include "engine/nodes/routing/EngineHardwareAudioDestinationMessages.h"
#include "zorva_core/EngineHardwareAudioDestinationBase.h"

#include <cstdint>

namespace zrv::core {

class EngineHardwareAudioDestination : public EngineHardwareAudioDestinationBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyShouldBeUsedForCueAndPreview(bool value) override;
};

} // namespace zrv::core
