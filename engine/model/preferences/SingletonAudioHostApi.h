// The engine class of singleton_audio_host_api: a host interface with one
// audio device, its audio_device. Nothing of its own.
#pragma once

#include "zorva_preferences/SingletonAudioHostApiBase.h"

namespace zrv::preferences {

class SingletonAudioHostApi : public SingletonAudioHostApiBase {};

} // namespace zrv::preferences
