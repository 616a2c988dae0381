#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"

namespace zrv::core {

bool Vst3PluginDeviceParameterAtom::isVst3Parameter() const { return true; }

} // namespace zrv::core
