// The engine class of plugin_device: a device whose contents host a
// plug-in; its node is a PluginDeviceNode. Model thread.
#pragma once

#include "zorva_core/PluginDeviceBase.h"

namespace zrv::core {

class PluginDevice : public PluginDeviceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
