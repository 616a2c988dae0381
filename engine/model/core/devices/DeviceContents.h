// The engine class of device_contents: the root generic module of a native
// device, with the device's identity, its voice allocation and its true-mono
// switch. Model thread.
#pragma once

#include "zorva_core/DeviceContentsBase.h"

#include <cstdint>

namespace zrv::core {

class DeviceContents : public DeviceContentsBase {
public:
    // allocated_voices: the voices the device's polyphonic components run.
    int32_t getVoiceCount() const override;
};

} // namespace zrv::core
