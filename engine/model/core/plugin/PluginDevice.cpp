/*
 * Gives a plug-in device its engine node, built from the device itself.
 */
#include "engine/model/core/plugin/PluginDevice.h"

#include "engine/nodes/devices/PluginDeviceNode.h"

namespace zrv::core {

engine::EngineNodePtr PluginDevice::createNode() { return std::make_unique<PluginDeviceNode>(*this); }

} // namespace zrv::core
