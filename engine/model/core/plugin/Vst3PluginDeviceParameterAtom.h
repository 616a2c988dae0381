// The engine class of vst3_plugin_device_parameter_atom: a parameter of a
// VST 3 plug-in, named by its param_id. Model thread.
#pragma once

#include "zorva_core/Vst3PluginDeviceParameterAtomBase.h"

namespace zrv::core {

class Vst3PluginDeviceParameterAtom : public Vst3PluginDeviceParameterAtomBase {
public:
    // True: param_id names it.
    bool isVst3Parameter() const override;
    // param_id.
    int32_t getPluginParameterId() const override;
    // True: a value the plug-in reported goes back to it, not to be echoed.
    bool sendsPluginValuesBack() const override;
};

} // namespace zrv::core
