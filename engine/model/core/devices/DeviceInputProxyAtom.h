// The engine class of device_input_proxy_atom: the endpoint through which a device's named input enters its graph (DeviceAtomProcessors.h). Model thread.
#pragma once

#include "zorva_core/DeviceInputProxyAtomBase.h"

namespace zrv::core {

class DeviceInputProxyAtom : public DeviceInputProxyAtomBase {
public:
    // ProcessorCreatorSingleton<DeviceInputProxyAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
