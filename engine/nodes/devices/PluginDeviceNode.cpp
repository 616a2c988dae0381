#include "engine/nodes/devices/PluginDeviceNode.h"

#include "engine/nodes/devices/PluginDeviceContentsNode.h"

namespace zrv::core {

void PluginDeviceNode::syncActivation() noexcept VANTOR_NONBLOCKING
{
    DeviceNode::syncActivation();
    // A plug-in device's contents are a plug-in's, or none.
    if (auto* plugin = dynamic_cast<PluginDeviceContentsNode*>(contents()))
        plugin->setShouldProcess(isEffectiveActive());
}

} // namespace zrv::core
