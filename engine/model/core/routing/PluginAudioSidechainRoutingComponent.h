// The engine class of plugin_audio_sidechain_routing_component, the
// side-chain input of a plug-in device's contents: has_source goes to the
// component's node as for every source routing component, and then to the
// contents that own the component, which switch the plug-in's side-chain
// input bus on or off (PluginDeviceContents::setSidechainInputInUse). Model
// thread.
#pragma once

#include "zorva_core/PluginAudioSidechainRoutingComponentBase.h"

namespace zrv::core {

class PluginAudioSidechainRoutingComponent : public PluginAudioSidechainRoutingComponentBase {
public:
    void applyHasSource(bool value) override;
};

} // namespace zrv::core
