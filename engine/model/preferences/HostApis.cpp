// The host-interface layers and the host interfaces whose whole behaviour
// lives in the model.
#include "engine/model/preferences/AlsaAudioHostApi.h"
#include "engine/model/preferences/AudioHostApi.h"
#include "engine/model/preferences/CombinedAudioHostApi.h"
#include "engine/model/preferences/CoreAudioHostApi.h"
#include "engine/model/preferences/SeparatedAudioHostApi.h"
#include "engine/model/preferences/SingletonAudioHostApi.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

namespace zrv::preferences {

void AudioHostApi::listDevices() {}

void AudioHostApi::updateDeviceMetadata(AudioIoDevice* device)
{
    if (device == nullptr)
        return;
    try {
        // A failing probe is reported on the output stream and goes no further, so one bad device
        // does not break off the caller's work.
        probe(device);
    } catch (const base::core::Exception& e) {
        base::core::getOutputStream().println(base::core::String("Error probing audio device: ") + e.getMessage());
    }
}

engine::IoDevice* AudioHostApi::createDevice(int64_t) { return nullptr; }

void CombinedAudioHostApi::listDevices()
{
    beginAddingSelectableDevices();
    try {
        addSelectableDevices();
    } catch (const base::core::Exception& e) {
        base::core::getOutputStream().println(base::core::String("Error listing audio devices: ") + e.getMessage());
    }
    // Also reached after a caught failure, so the begin above gets its finish and the listing is
    // not left open.
    finishAddingSelectableDevices();
}

AudioIoDevice* CombinedAudioHostApi::getSelectedDevice() const { return getSelectedAudioDevice(); }

// With separate input and output devices, the output device answers for the pair.
AudioIoDevice* SeparatedAudioHostApi::getSelectedDevice() const { return getSelectedAudioOutputDevice(); }

AudioIoDevice* SingletonAudioHostApi::getSelectedDevice() const { return getAudioDevice(); }

void AudioHostApi::load() { mLoaded = true; }

void AudioHostApi::unload() { mLoaded = false; }

void CombinedAudioHostApi::askEngineToListSelectableDevices()
{
    // Before load and after unload a request does nothing; the separated variant below has the
    // same check.
    if (isLoaded())
        listDevices();
}

void SeparatedAudioHostApi::askEngineToListSelectableDevices()
{
    if (isLoaded())
        listDevices();
}

// Adds no devices of its own; the engine's part is just to declare the list finished.
void CoreAudioHostApi::listDevices() { finishAddingSelectableDevicesFromEngine(); }

} // namespace zrv::preferences
