// The engine class of device_output_proxy_atom: the endpoint through which a device's graph reaches a named output. Model thread.
#pragma once

#include "zorva_core/DeviceOutputProxyAtomBase.h"

namespace zrv::core {

class DeviceOutputProxyAtom : public DeviceOutputProxyAtomBase {
public:
    // ProcessorCreatorSingleton<DeviceOutputProxyAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
