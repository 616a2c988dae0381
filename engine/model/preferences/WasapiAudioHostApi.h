// The WASAPI host interface. Probing, listing and loading come with the
// WASAPI device; until then it probes nothing.
#pragma once

#include "zorva_preferences/WasapiAudioHostApiBase.h"

namespace zrv::preferences {

class WasapiAudioHostApi : public WasapiAudioHostApiBase {
public:
    void probe(AudioIoDevice*) override {}
};

} // namespace zrv::preferences
