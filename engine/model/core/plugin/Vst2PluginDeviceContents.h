// The engine class of vst2_plugin_device_contents: the contents of a VST 2
// plug-in, named by its numeric id. Model thread.
#pragma once

#include "zorva_core/Vst2PluginDeviceContentsBase.h"

namespace zrv::core {

class Vst2PluginDeviceContents : public Vst2PluginDeviceContentsBase {
public:
    // 0: VST 2.
    int32_t getPluginApi() const override;
    // vst_device_id as signed decimal text ("-1", "42").
    base::core::String getPluginId() const override;
};

} // namespace zrv::core
