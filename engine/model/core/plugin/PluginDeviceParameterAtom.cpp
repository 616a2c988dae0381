#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"

#include "engine/model/core/plugin/PluginDeviceContents.h"

#include <string>

namespace zrv::core {

namespace {

constexpr const char* kWhat = "Plug-in parameter";

} // namespace

PluginDeviceContents* PluginDeviceParameterAtom::getPluginDeviceContents() const
{
    return dynamic_cast<PluginDeviceContents*>(getParent());
}

void PluginDeviceParameterAtom::askEngineToComputeTextFromNormalizedValue(int32_t requestId, double)
{
    engineFailedToComputedTextFromNormalizedValue(requestId,
                                                  base::core::String(PluginDeviceContents::kPluginNotLoaded));
}

void PluginDeviceParameterAtom::askEngineToComputeNormalizedValueFromText(int32_t requestId, const base::core::String&)
{
    engineFailedToComputedNormalizedValueFromText(requestId,
                                                  base::core::String(PluginDeviceContents::kPluginNotLoaded));
}

void PluginDeviceParameterAtom::createdContextMenu(const std::vector<int8_t>& menuInfoData)
{
    // The items are read only when a plug-in host takes them.
    PluginDeviceContents::logDebugAbout(kWhat, *this,
                                        "Dropped context menu info of " + std::to_string(menuInfoData.size()) +
                                            " bytes: no plug-in is loaded");
}

} // namespace zrv::core
