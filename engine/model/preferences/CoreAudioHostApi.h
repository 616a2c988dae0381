// The Core Audio host interface: known to the model, never loaded on this
// platform. It probes nothing and answers a listing with its end alone.
#pragma once

#include "zorva_preferences/CoreAudioHostApiBase.h"

namespace zrv::preferences {

class CoreAudioHostApi : public CoreAudioHostApiBase {
public:
    void probe(AudioIoDevice*) override {}
    void listDevices() override;
    void load() override {}
};

} // namespace zrv::preferences
