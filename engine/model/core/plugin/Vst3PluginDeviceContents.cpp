/*
 * Pairs a constant API number with the stored device id, passed on without conversion.
 */
#include "engine/model/core/plugin/Vst3PluginDeviceContents.h"

namespace zrv::core {

int32_t Vst3PluginDeviceContents::getPluginApi() const { return 1; }

base::core::String Vst3PluginDeviceContents::getPluginId() const { return getVstDeviceId(); }

} // namespace zrv::core
