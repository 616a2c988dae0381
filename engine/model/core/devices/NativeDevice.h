// The engine class of native_device: a device whose contents are a
// device_contents module graph; its node is a NativeDeviceNode. Model
// thread.
#pragma once

#include "zorva_core/NativeDeviceBase.h"

namespace zrv::core {

class NativeDevice : public NativeDeviceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
