// The engine class of plugin_device_parameter_atom: one parameter of a
// hosted plug-in, a continuous value atom in the "parameters" list of its
// plug-in device contents, with the user interface's requests about it.
//
// Until a plug-in host serves the contents, no plug-in is ever loaded: a
// text conversion request is answered at once with its failure report
// (engine_failed_to_computed_text_from_normalized_value or
// engine_failed_to_computed_normalized_value_from_text) under the request id
// it carries, "Plugin not loaded" as the reason, so the user interface never
// waits on the id; the host's context-menu items are dropped with a debug
// line. The applies keep the data object's storing.
//
// The two format classes say whether the plug-in names the parameter by a
// VST 3 id. Model thread.
#pragma once

#include "zorva_core/PluginDeviceParameterAtomBase.h"

#include <cstdint>
#include <vector>

namespace zrv::core {

class PluginDeviceContents;

class PluginDeviceParameterAtom : public PluginDeviceParameterAtomBase {
public:
    // Whether the plug-in names the parameter by its VST 3 parameter id.
    virtual bool isVst3Parameter() const = 0;

    // The contents whose "parameters" list holds the atom; null outside one.
    PluginDeviceContents* getPluginDeviceContents() const;

    void askEngineToComputeTextFromNormalizedValue(int32_t requestId, double normalizeValue) override;
    void askEngineToComputeNormalizedValueFromText(int32_t requestId, const base::core::String& value) override;
    void createdContextMenu(const std::vector<int8_t>& menuInfoData) override;
};

} // namespace zrv::core
