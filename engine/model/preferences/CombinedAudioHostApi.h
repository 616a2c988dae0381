// The engine class of combined_audio_host_api: one selected device serves
// input and output.
#pragma once

#include "zorva_preferences/CombinedAudioHostApiBase.h"

namespace zrv::preferences {

class CombinedAudioHostApi : public CombinedAudioHostApiBase {
public:
    // The user interface's request for the device list: listed only while
    // the host interface is loaded.
    void askEngineToListSelectableDevices() override;
};

} // namespace zrv::preferences
