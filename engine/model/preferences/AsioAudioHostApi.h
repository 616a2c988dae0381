// The ASIO host interface: the installed drivers (engine/io/audio/asio/
// AsioDrivers.h) as selectable devices, probing a driver for its
// capabilities, the device for the selected driver (ASIOIoDevice) and the
// driver's control panel.
//
// A driver is loaded for the device's life by createDevice, and only for
// the step by probing and the panel when no device holds one; while a
// device is open they use its driver and do nothing for another
// identifier. Probing and the panel never throw: a failing call is one log
// line (checkAsioResult) and ends the step.
//
// Model thread.
#pragma once

#include "zorva_preferences/AsioAudioHostApiBase.h"

#include <cstdint>

namespace zrv::preferences {

class AsioAudioHostApi : public AsioAudioHostApiBase {
public:
    // Probes the selected device, if any, then sets the loaded flag.
    void load() override;
    // The driver's counts, buffer sizes, rates and latencies, then
    // audio_device_available; audio_device_not_connected for a driver that
    // is not there.
    void probe(AudioIoDevice* device) override;
    // ASIOControlPanel, then a probe again when it answered ASE_OK.
    void showDriverConfigurationPanel(AudioIoDevice* device) override;
    // The device for the selected driver, or null (after
    // audio_device_not_connected) for a driver that is not there. Raises
    // base::core::IOException "No ASIO device selected." without a
    // selection, and the device's own failures.
    engine::IoDevice* createDevice(int64_t nativeParentWindow) override;

protected:
    void addSelectableDevices() override;

private:
    // Makes sure the device's driver is loaded and initialised; false on
    // failure. loadedHere: this call loaded it (the caller unloads it).
    bool ensureDriverLoaded(AudioIoDevice* device, bool& loadedHere);
};

} // namespace zrv::preferences
