// The engine class of plugin_root_generic_module: the root module of a
// plug-in device's contents. Its node is a PluginRootGenericModuleNode
// (engine/nodes/devices/PluginOutputChainNodes.h), which never sleeps on its
// own. Model thread.
#pragma once

#include "zorva_core/PluginRootGenericModuleBase.h"

namespace zrv::core {

class PluginRootGenericModule : public PluginRootGenericModuleBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
