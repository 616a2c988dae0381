// The engine class of audio_bus, the base of the user-defined buses of an
// audio device: a rename from the user interface reaches the live device
// that observes the bus's device. Model thread.
#pragma once

#include "zorva_preferences/AudioBusBase.h"

namespace zrv::preferences {

class AudioBus : public AudioBusBase {
public:
    // Stores the name when it differs, then tells the device that holds the
    // bus (AudioIoDevice::busRenamed), if any.
    void applyName(const base::core::String& value) override;
};

} // namespace zrv::preferences
