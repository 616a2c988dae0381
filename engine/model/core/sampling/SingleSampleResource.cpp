/*
 * Passes the settings of one sample to its node, one message per setting. Each apply method calls
 * the base class first and then sends the value under the id that SingleSampleResourceNode gives
 * it. Two settings are translated on the way: the playback path becomes an owned media item
 * referrer, and the loop mode object becomes its integer. The same two helpers serve the node when
 * it is initialised, so both routes give it values of the same form.
 */
#include "engine/model/core/sampling/SingleSampleResource.h"

#include "engine/model/core/media/PlaybackPath.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/graph/NodeManager.h"
#include "engine/media/MediaItem.h"

#include "zorva_core/LoopMode.h"

namespace zrv::core {

using base::core::String;

engine::EngineNodePtr SingleSampleResource::createNode() { return std::make_unique<SingleSampleResourceNode>(this); }

engine::MediaItemReferrer* SingleSampleResource::acquireReferrer() const
{
    // Works from the stored path, not from an argument, so a caller that has a new path must store
    // it first.
    return acquirePlaybackPath(getLocalPlaybackPath(), "SingleSampleResource");
}

int32_t SingleSampleResource::loopModeValue() const
{
    const LoopMode* mode = getLoopMode();
    // No mode counts as 0, which the node's data reads as loop off.
    return mode ? mode->getValueId() : 0;
}

void SingleSampleResource::applyLocalPlaybackPath(const String& value)
{
    // Has to come before acquireReferrer below, which reads the path back from the model; in the
    // other order the node would be sent the referrer of the previous path.
    SingleSampleResourceBase::applyLocalPlaybackPath(value);
    // Acquired only where a node will take it over.
    if (!getNode() || !engine::NodeManager::forModelThread())
        return;
    // Ownership travels with the raw pointer: the node's data takes the referrer over when the
    // message is handled. An empty path sends null, which still has to go out so that the node
    // gives up the referrer it holds.
    sendMessageToNode(SingleSampleResourceNode::kReferrerMessage, engine::Arguments::makePointer(acquireReferrer()));
}

void SingleSampleResource::applyKeytrack(double value)
{
    SingleSampleResourceBase::applyKeytrack(value);
    sendMessageToNode(SingleSampleResourceNode::kKeytrackMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applyRootKey(int32_t value)
{
    SingleSampleResourceBase::applyRootKey(value);
    sendMessageToNode(SingleSampleResourceNode::kRootKeyMessage, engine::Arguments::makeInt(value));
}

void SingleSampleResource::applyFineTune(double value)
{
    SingleSampleResourceBase::applyFineTune(value);
    // Sent as a double like the other fractional settings; the node narrows fine tune and gain to
    // float when it stores them.
    sendMessageToNode(SingleSampleResourceNode::kFineTuneMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applyGainDb(double value)
{
    SingleSampleResourceBase::applyGainDb(value);
    sendMessageToNode(SingleSampleResourceNode::kGainDbMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applySampleStart(double value)
{
    SingleSampleResourceBase::applySampleStart(value);
    sendMessageToNode(SingleSampleResourceNode::kSampleStartMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applySampleEnd(double value)
{
    SingleSampleResourceBase::applySampleEnd(value);
    sendMessageToNode(SingleSampleResourceNode::kSampleEndMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applyLoopStart(double value)
{
    SingleSampleResourceBase::applyLoopStart(value);
    sendMessageToNode(SingleSampleResourceNode::kLoopStartMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applyLoopEnd(double value)
{
    SingleSampleResourceBase::applyLoopEnd(value);
    sendMessageToNode(SingleSampleResourceNode::kLoopEndMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applyLoopCrossfadeLength(double value)
{
    SingleSampleResourceBase::applyLoopCrossfadeLength(value);
    sendMessageToNode(SingleSampleResourceNode::kLoopCrossfadeLengthMessage, engine::Arguments::makeDouble(value));
}

void SingleSampleResource::applyLoopMode(LoopMode* value)
{
    SingleSampleResourceBase::applyLoopMode(value);
    // The integer is read back from the stored mode, so the base call must come first. A null mode
    // is sent as 0.
    sendMessageToNode(SingleSampleResourceNode::kLoopModeMessage, engine::Arguments::makeInt(loopModeValue()));
}

void SingleSampleResource::applyReverse(bool value)
{
    SingleSampleResourceBase::applyReverse(value);
    sendMessageToNode(SingleSampleResourceNode::kReverseMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
