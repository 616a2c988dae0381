// The engine class of separated_audio_host_api: a selected input device and
// a selected output device.
#pragma once

#include "zorva_preferences/SeparatedAudioHostApiBase.h"

namespace zrv::preferences {

class SeparatedAudioHostApi : public SeparatedAudioHostApiBase {
public:
    // The user interface's request for the device list: listed only while
    // the host interface is loaded.
    void askEngineToListSelectableDevices() override;
    // The selected output device.
    AudioIoDevice* getSelectedDevice() const override;
};

} // namespace zrv::preferences
