#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"

namespace zrv::core {

int32_t Vst2PluginDeviceContents::getPluginApi() const { return 0; }

base::core::String Vst2PluginDeviceContents::getPluginId() const
{
    return base::core::String::valueOf(getVstDeviceId());
}

} // namespace zrv::core
