// The engine class of singleton_audio_host_api: a host interface with one
// audio device, its audio_device, which is the one to open.
#pragma once

#include "zorva_preferences/SingletonAudioHostApiBase.h"

namespace zrv::preferences {

class SingletonAudioHostApi : public SingletonAudioHostApiBase {
public:
    AudioIoDevice* getSelectedDevice() const override;
};

} // namespace zrv::preferences
