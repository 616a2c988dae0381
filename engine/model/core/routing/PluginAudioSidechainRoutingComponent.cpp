/*
 * Extends the base apply by one step that tells the owning plug-in contents whether a side-chain
 * source exists.
 */
#include "engine/model/core/routing/PluginAudioSidechainRoutingComponent.h"

#include "engine/model/core/plugin/PluginDeviceContents.h"

namespace zrv::core {

void PluginAudioSidechainRoutingComponent::applyHasSource(bool value)
{
    PluginAudioSidechainRoutingComponentBase::applyHasSource(value);
    // With a parent of another class the cast gives null and the base apply is all that happens.
    if (auto* contents = dynamic_cast<PluginDeviceContents*>(getParent()))
        contents->setSidechainInputInUse(value);
}

} // namespace zrv::core
