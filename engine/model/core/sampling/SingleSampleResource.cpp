#include "engine/model/core/sampling/SingleSampleResource.h"

#include "engine/model/core/media/PlaybackPath.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/graph/NodeManager.h"
#include "engine/media/MediaItem.h"

#include "zorva_core/LoopMode.h"

#include "base/core/system/Report.h"

namespace zrv::core {

using base::core::String;

engine::EngineNode* SingleSampleResource::createNode() { return new SingleSampleResourceNode(this); }

engine::MediaItemReferrer* SingleSampleResource::acquireReferrer() const
{
    const String& text = getLocalPlaybackPath();
    if (text.isEmpty())
        return nullptr;
    const std::optional<PlaybackPath> split = splitPlaybackPath(text);
    const bool marked = text.lastIndexOf(U'?') != String::NOT_FOUND;
    if (!split) {
        base::core::report(String("SingleSampleResource: the file offset of playback path \"") + text +
                           "\" is negative or too large; no sample is loaded");
        return nullptr;
    }
    if (marked && split->path.length() == text.length())
        base::core::report(String("SingleSampleResource: playback path \"") + text +
                           "\" ends in no number after its last '?'; the whole text is the path");
    return engine::processMediaManager().acquireSampleMediaItem(split->path, static_cast<uint64_t>(split->offset));
}

int32_t SingleSampleResource::loopModeValue() const
{
    const LoopMode* mode = getLoopMode();
    return mode ? mode->getValueId() : 0;
}

void SingleSampleResource::applyLocalPlaybackPath(const String& value)
{
    SingleSampleResourceBase::applyLocalPlaybackPath(value);
    // Acquired only where a node will take it over.
    if (!getNode() || !engine::NodeManager::forModelThread())
        return;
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
    sendMessageToNode(SingleSampleResourceNode::kLoopModeMessage, engine::Arguments::makeInt(loopModeValue()));
}

void SingleSampleResource::applyReverse(bool value)
{
    SingleSampleResourceBase::applyReverse(value);
    sendMessageToNode(SingleSampleResourceNode::kReverseMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
