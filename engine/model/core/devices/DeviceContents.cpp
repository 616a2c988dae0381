#include "engine/model/core/devices/DeviceContents.h"

namespace zrv::core {

int32_t DeviceContents::getVoiceCount() const { return getAllocatedVoices(); }

} // namespace zrv::core
