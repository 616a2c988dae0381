// The engine class of selectable_audio_source and of every source derived
// from it (track, device and device-chain sources): the delay for recording
// compensation reaches the source's node on every apply; without a node it
// is only stored. Model thread.
#pragma once

#include "engine/nodes/routing/SelectableAudioSourceMessages.h"
#include "zorva_core/SelectableAudioSourceBase.h"

#include <cstdint>

namespace zrv::core {

class SelectableAudioSource : public SelectableAudioSourceBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyAbsoluteDelayForRecordingCompensation(int32_t value) override;
};

} // namespace zrv::core
