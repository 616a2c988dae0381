#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"

namespace zrv::core {

bool Vst2PluginDeviceParameterAtom::isVst3Parameter() const { return false; }

} // namespace zrv::core
