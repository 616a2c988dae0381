// The node of a plug-in device: a device node (DeviceNode.h) whose enable
// hook also tells the plug-in's contents node whether the plug-in should
// process (PluginDeviceContentsNode::setShouldProcess).
//
// Threads: construction on the model thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/devices/DeviceNode.h"

#include "base/core/system/Realtime.h"

namespace zrv::core {

class alignas(64) PluginDeviceNode final : public DeviceNode {
public:
    using DeviceNode::DeviceNode;

    // Activates or deactivates to match the device's enabled flag, and
    // copies the flag into the contents node.
    void syncActivation() noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::core
