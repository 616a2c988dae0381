/*
 * Gives two fixed answers about a VST 2 parameter; neither reads any state.
 */
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"

namespace zrv::core {

bool Vst2PluginDeviceParameterAtom::isVst3Parameter() const { return false; }

bool Vst2PluginDeviceParameterAtom::sendsPluginValuesBack() const { return false; }

} // namespace zrv::core
