// The engine class of vst3_plugin_device_contents: the contents of a VST 3
// plug-in, named by its textual id. Model thread.
#pragma once

#include "zorva_core/Vst3PluginDeviceContentsBase.h"

namespace zrv::core {

class Vst3PluginDeviceContents : public Vst3PluginDeviceContentsBase {
public:
    // 1: VST 3.
    int32_t getPluginApi() const override;
    // vst_device_id as stored; the null text while unset.
    base::core::String getPluginId() const override;
};

} // namespace zrv::core
