/*
 * Says yes to both capability questions and passes the stored param_id through unchanged as the
 * plug-in's parameter id.
 */
#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"

namespace zrv::core {

bool Vst3PluginDeviceParameterAtom::isVst3Parameter() const { return true; }

int32_t Vst3PluginDeviceParameterAtom::getPluginParameterId() const { return getParamId(); }

bool Vst3PluginDeviceParameterAtom::sendsPluginValuesBack() const { return true; }

} // namespace zrv::core
