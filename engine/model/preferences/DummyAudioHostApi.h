// The dummy host interface: thirteen devices without hardware. The table
// below is what it lists, probes and makes; an identifier not in it behaves
// like "testing". Model thread.
#pragma once

#include "zorva_preferences/DummyAudioHostApiBase.h"

#include <cstdint>

namespace zrv::preferences {

class DummyAudioHostApi : public DummyAudioHostApiBase {
public:
    struct DeviceRow {
        const char* name;
        const char* identifier;
        int32_t inputs;  // reported to the model
        int32_t outputs; // reported to the model
    };
    static constexpr int32_t kDeviceCount = 13;
    static const DeviceRow kDevices[kDeviceCount];

    // The twelve supported rates, the table's channel counts, zero
    // latencies and the block-size range 8 .. 2048 preferring 256.
    void probe(AudioIoDevice* device) override;
    // A DummyAudioHostApiIoDevice for the selected device's rate and size;
    // "No device selected." (base::core::IOException) without one.
    engine::IoDevice* createDevice(int64_t nativeParentWindow) override;

protected:
    void addSelectableDevices() override;
};

} // namespace zrv::preferences
