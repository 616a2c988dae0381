// The PulseAudio host interface: known to the model, never loaded here. It
// probes nothing, lists nothing and never counts as loaded.
#pragma once

#include "zorva_preferences/PulseAudioHostApiBase.h"

namespace zrv::preferences {

class PulseAudioHostApi : public PulseAudioHostApiBase {
public:
    void probe(AudioIoDevice*) override {}
    void load() override {}
    AudioIoDevice* getSelectedDevice() const override { return nullptr; }
};

} // namespace zrv::preferences
