/*
 * Passes mixer state from the model to the mixer node: scalar values as messages, sends as edits
 * of a child container. The apply methods store the value through the base class first and then
 * post it. The send methods pair the base list change with a ChildNodeEdit on one container.
 * TrackMixerModule adds the crossfade mode, which travels as a reference to the mode atom's node.
 */
#include "engine/model/core/track/MixerModule.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "engine/nodes/tracks/MixerModuleNode.h"

#include "engine/processors/PdcDelayProcessors.h"

#include "zorva_core/CrossfadeModeValueAtom.h"

namespace zrv::core {

void MixerModule::applySolo(bool value)
{
    MixerModuleBase::applySolo(value);
    sendMessageToNode(mixer_module_messages::kSoloMessage, engine::Arguments::makeBool(value));
}

void MixerModule::applyMutedBySoloInPlace(bool value)
{
    MixerModuleBase::applyMutedBySoloInPlace(value);
    sendMessageToNode(mixer_module_messages::kMutedBySoloInPlaceMessage, engine::Arguments::makeBool(value));
}

void MixerModule::applyOutputAlignmentCompensationDelay(int32_t value)
{
    MixerModuleBase::applyOutputAlignmentCompensationDelay(value);
    // Checked here because the delay arguments are built before sendMessageToNode is entered;
    // without a node that work would be wasted.
    if (getNode() != nullptr)
        sendMessageToNode(mixer_module_messages::kOutputAlignmentDelayMessage,
                          engine::FixedDelayProcessor::makeDelayArguments(value, 2));
}

void MixerModule::insertSend(::zrv::core::SendModule* item, uint64_t index)
{
    ChildNodeEdit edit(*this, mixer_module_messages::kSendContainer);
    MixerModuleBase::insertSend(item, index);
    edit.added(item, index);
}

void MixerModule::removeSend(::zrv::core::SendModule* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, mixer_module_messages::kSendContainer);
    // An index past the end announces no removal to the edit, yet the base call still receives it.
    // The send is fetched before that call, while the index still names it.
    if (index < getSendCount())
        edit.removing(getSend(index), index);
    MixerModuleBase::removeSend(item, index, deleted);
}

void MixerModule::removeAllSends()
{
    ChildNodeEdit edit(*this, mixer_module_messages::kSendContainer);
    edit.clearing();
    MixerModuleBase::removeAllSends();
}

engine::EngineNodePtr TrackMixerModule::createNode() { return std::make_unique<TrackMixerModuleNode>(*this); }

void TrackMixerModule::setCrossfadeMode(::zrv::core::CrossfadeModeValueAtom* target)
{
    // Unlike the apply methods above, setting the same target again posts nothing.
    if (target == getCrossfadeMode())
        return;
    TrackMixerModuleBase::setCrossfadeMode(target);
    if (getNode() == nullptr)
        return;
    // A cleared mode leaves node null, and the null is still sent so that the mixer node is told
    // of the change.
    engine::EngineNode* node = target != nullptr ? target->provideNode() : nullptr;
    // The atom's node is attached before the message that hands it to the mixer node is posted.
    if (node != nullptr)
        node->attachSettingsNode();
    sendMessageToNode(TrackMixerModuleNode::kCrossfadeModeMessage, engine::Arguments::makeObject(node));
}

} // namespace zrv::core
