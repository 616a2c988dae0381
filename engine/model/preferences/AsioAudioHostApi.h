// The ASIO host interface. Probing a device and the driver's control panel
// come with the ASIO device; until then both do nothing.
#pragma once

#include "zorva_preferences/AsioAudioHostApiBase.h"

namespace zrv::preferences {

class AsioAudioHostApi : public AsioAudioHostApiBase {
public:
    void probe(AudioIoDevice*) override {}
    void showDriverConfigurationPanel(AudioIoDevice*) override {}
};

} // namespace zrv::preferences
