// The engine class of plugin_device_parameter_atom: one parameter of a
// hosted plug-in, a continuous value atom in the "parameters" list of its
// plug-in device contents, with the user interface's requests about it.
//
// The value the user interface shows is "gui_value"; each change of it goes
// to the node with whether the plug-in made it (and so has it already). The
// text conversions go to the plug-in host while the contents have a live
// instance, and are answered by the contents' reply routines; without one
// they are left unanswered. The created context menu's bytes are read into
// the host's menu and handed back to the instance.
//
// The two format classes say whether the plug-in names the parameter by a
// VST 3 id, and whether values the plug-in reported go back to it (with the
// no-echo flag). Model thread.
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
    // The id the host's parameter answers carry: the VST 3 id, else the index.
    virtual int32_t getPluginParameterId() const { return getPluginParamIndex(); }
    // Whether values the plug-in reported are queued back to it, marked as
    // not to be echoed to its editor.
    virtual bool sendsPluginValuesBack() const = 0;

    // The contents whose "parameters" list holds the atom; null outside one.
    PluginDeviceContents* getPluginDeviceContents() const;

    // A value the plug-in reported: applied as gui_value, then sent on as
    // update_value_from_plugin.
    void updateValueFromPluginChange(double value);
    // The plug-in began (true) or ended an edit of the parameter.
    void setPluginIsEditing(bool editing);
    bool isPluginEditing() const { return mPluginIsEditing; }

    void applyPluginParamIndex(int32_t value) override;
    void applyGuiValue(double value) override;
    void applyIsObsolete(bool value) override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
    // A PluginDeviceParameterAtomNode on 64-byte aligned storage.
    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<PluginDeviceParameterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

    void askEngineToComputeTextFromNormalizedValue(int32_t requestId, double normalizeValue) override;
    void askEngineToComputeNormalizedValueFromText(int32_t requestId, const base::core::String& value) override;
    void createdContextMenu(const std::vector<int8_t>& menuInfoData) override;

private:
    bool mPluginIsEditing = false;
    bool mUpdatingFromPlugin = false;
};

} // namespace zrv::core
