// The engine class of vst2_plugin_device_parameter_atom: a parameter of a
// VST 2 plug-in, which names it by its index alone. Model thread.
#pragma once

#include "zorva_core/Vst2PluginDeviceParameterAtomBase.h"

namespace zrv::core {

class Vst2PluginDeviceParameterAtom : public Vst2PluginDeviceParameterAtomBase {
public:
    // False: no VST 3 id.
    bool isVst3Parameter() const override;
    // False: a value the plug-in reported is not queued back to it.
    bool sendsPluginValuesBack() const override;
};

} // namespace zrv::core
