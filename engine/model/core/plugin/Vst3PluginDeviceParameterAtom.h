// The engine class of vst3_plugin_device_parameter_atom: a parameter of a
// VST 3 plug-in, named by its param_id. Model thread.
#pragma once

#include "zorva_core/Vst3PluginDeviceParameterAtomBase.h"

namespace zrv::core {

class Vst3PluginDeviceParameterAtom : public Vst3PluginDeviceParameterAtomBase {
public:
    // True: param_id names it.
    bool isVst3Parameter() const override;
};

} // namespace zrv::core
