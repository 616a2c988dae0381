#include "engine/model/core/track/SendModule.h"

namespace zrv::core {

void SendModule::applyPreFaderResult(bool value)
{
    SendModuleBase::applyPreFaderResult(value);
    sendMessageToNode(kPreFaderMessage, engine::Arguments::makeBool(value));
}

void SendModule::applyOutputAlignmentCompensationDelay(int32_t value)
{
    SendModuleBase::applyOutputAlignmentCompensationDelay(value);
    sendMessageToNode(kOutputAlignmentDelayMessage, engine::Arguments::makeInt(value));
}

} // namespace zrv::core
