#include "engine/model/core/devices/RootGenericModule.h"

namespace zrv::core {

void RootGenericModule::doWakeUp() { wakeNode(); }

int32_t RootGenericModule::getVoiceCount() const { return 1; }

void RootGenericModule::wakeNode() {}

} // namespace zrv::core
