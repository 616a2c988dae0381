// The PulseAudio host interface: known to the model, never loaded here. It
// probes nothing, lists nothing and never counts as loaded.
#pragma once

#include "zorva_preferences/PulseAudioHostApiBase.h"

namespace zrv::preferences {

class PulseAudioHostApi : public PulseAudioHostApiBase {
public:
    void updateDeviceMetadata(AudioIoDevice*) override {}
    void load() override {}
};

} // namespace zrv::preferences
