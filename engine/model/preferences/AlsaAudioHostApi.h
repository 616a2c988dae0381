// The ALSA host interface: known to the model, never used for audio here.
// It probes nothing, lists no device (an empty listing) and makes none.
#pragma once

#include "zorva_preferences/AlsaAudioHostApiBase.h"

namespace zrv::preferences {

class AlsaAudioHostApi : public AlsaAudioHostApiBase {
public:
    void probe(AudioIoDevice*) override {}
};

} // namespace zrv::preferences
