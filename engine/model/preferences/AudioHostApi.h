// The engine class between the generated audio_host_api data and the host
// interfaces: the operations through which the engine configuration loads a
// host interface and has it list its devices. Each concrete host interface
// fills them in with its back-end; this layer keeps the loaded flag.
//
// Every operation runs on the "Object Manager" thread of the preferences'
// document; a back-end that learns something on another thread posts an
// action there.
#pragma once

#include "zorva_preferences/AudioHostApiBase.h"

#include <cstdint>

namespace engine {
class IoDevice;
} // namespace engine

namespace zrv::preferences {

class AudioHostApi : public AudioHostApiBase {
public:
    // update_device_metadata: probes the device. A failure is logged and the
    // device's attributes keep what the probe had not yet changed.
    void updateDeviceMetadata(AudioIoDevice* device) override;
    // Reports the device's capabilities through its attributes and
    // operations (counts, latencies, supported sizes and rates,
    // audio_device_available or audio_device_not_connected). Host interfaces
    // without a back-end here probe nothing.
    virtual void probe(AudioIoDevice* device) = 0;
    // The model device to open, or null. Default null.
    virtual AudioIoDevice* getSelectedDevice() const { return nullptr; }
    // The live device for the selected model device, one reference owned by
    // the caller, or null where no device can be made. nativeParentWindow
    // is the engine configuration's window handle (ASIO's driver panels).
    // Failures raise base::core::IOException. Default null.
    virtual engine::IoDevice* createDevice(int64_t nativeParentWindow);
    // Reports the selectable devices through the host interface's listing
    // operations. Default: nothing.
    virtual void listDevices();
    // Makes the host interface usable; a failure raises
    // base::core::IOException. Default: sets the loaded flag.
    virtual void load();
    // Default: clears the loaded flag.
    virtual void unload();
    // Whether the last load succeeded and no unload followed.
    virtual bool isLoaded() const { return mLoaded; }

private:
    bool mLoaded = false;
};

} // namespace zrv::preferences
