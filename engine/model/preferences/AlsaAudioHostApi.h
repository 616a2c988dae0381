// The ALSA host interface: known to the model, never used for audio here.
// It probes nothing and lists no device (an empty listing).
#pragma once

#include "zorva_preferences/AlsaAudioHostApiBase.h"

namespace zrv::preferences {

class AlsaAudioHostApi : public AlsaAudioHostApiBase {
public:
    void updateDeviceMetadata(AudioIoDevice*) override {}
    void listDevices() override;
};

} // namespace zrv::preferences
