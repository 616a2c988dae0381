// The host-interface layers and the host interfaces whose whole behaviour
// lives in the model.
#include "engine/model/preferences/AlsaAudioHostApi.h"
#include "engine/model/preferences/AudioHostApi.h"
#include "engine/model/preferences/CombinedAudioHostApi.h"
#include "engine/model/preferences/CoreAudioHostApi.h"
#include "engine/model/preferences/SeparatedAudioHostApi.h"

namespace zrv::preferences {

void AudioHostApi::listDevices() {}

void AudioHostApi::load() { mLoaded = true; }

void AudioHostApi::unload() { mLoaded = false; }

void CombinedAudioHostApi::askEngineToListSelectableDevices()
{
    if (isLoaded())
        listDevices();
}

void SeparatedAudioHostApi::askEngineToListSelectableDevices()
{
    if (isLoaded())
        listDevices();
}

void AlsaAudioHostApi::listDevices()
{
    beginAddingSelectableDevicesFromEngine();
    finishAddingSelectableDevicesFromEngine();
}

void CoreAudioHostApi::listDevices() { finishAddingSelectableDevicesFromEngine(); }

} // namespace zrv::preferences
