/*
 * Makes the send's node and posts the pre-fader choice and the alignment delay to it, each after
 * the base class has stored the value.
 */
#include "engine/model/core/track/SendModule.h"

#include "engine/nodes/tracks/SendModuleNode.h"

#include "engine/processors/PdcDelayProcessors.h"

namespace zrv::core {

engine::EngineNodePtr SendModule::createNode() { return std::make_unique<SendModuleNode>(*this); }

void SendModule::applyPreFaderResult(bool value)
{
    SendModuleBase::applyPreFaderResult(value);
    sendMessageToNode(send_module_messages::kPreFaderMessage, engine::Arguments::makeBool(value));
}

void SendModule::applyOutputAlignmentCompensationDelay(int32_t value)
{
    SendModuleBase::applyOutputAlignmentCompensationDelay(value);
    // The delay arguments are built only when there is a node to take them.
    if (getNode() != nullptr)
        sendMessageToNode(send_module_messages::kOutputAlignmentDelayMessage,
                          engine::FixedDelayProcessor::makeDelayArguments(value, 2));
}

} // namespace zrv::core
