// The engine class of device_output_collector_atom: gathers what the graph sends to one named output through the sum atom it owns; its node (DeviceOutputCollectorNode) owns the sum atom's node. Model thread.
#pragma once

#include "zorva_core/DeviceOutputCollectorAtomBase.h"

namespace zrv::core {

class DeviceOutputCollectorAtom : public DeviceOutputCollectorAtomBase {
public:
    // A DeviceOutputCollectorNode with the sum atom's node.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
