// The dummy host interface: the engine's device without hardware. Its
// probing and listing come with the dummy device.
#pragma once

#include "zorva_preferences/DummyAudioHostApiBase.h"

namespace zrv::preferences {

class DummyAudioHostApi : public DummyAudioHostApiBase {
public:
    void updateDeviceMetadata(AudioIoDevice*) override {}
};

} // namespace zrv::preferences
