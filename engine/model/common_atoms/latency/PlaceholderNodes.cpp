/*
 * Passes a placeholder's input straight to its output and carries latency values from the audio
 * side back to the model. Connecting inport 0 only retargets a proxy outport, while connecting
 * inport 1 gives the node a process callback, reportLatency. That callback posts a changed value
 * as a message, and the audio component's receiveNodeMessage hands it to setLatencyFromEngine. The
 * audio and note nodes differ in their signal type and in the port they fall back on when nothing
 * is connected.
 */
#include "engine/model/common_atoms/latency/PlaceholderNodes.h"

#include "engine/model/common_atoms/latency/NoteProcessingDelayPlaceholderComponent.h"
#include "engine/model/common_atoms/latency/ProcessingDelayPlaceholderComponent.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

namespace zrv::common_atoms {

namespace {

constexpr uint32_t kStereoAudioType = 1;
constexpr uint32_t kNoteType = 12;
constexpr uint32_t kIntegerType = 13;

} // namespace

// ---- ProcessingDelayPlaceholderComponentNode

engine::Outport* ProcessingDelayPlaceholderComponentNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    // The port handed out is the proxy itself, so it stays the same object when inport 0 is
    // connected to something else.
    return &output();
}

void ProcessingDelayPlaceholderComponentNode::connectInport(uint32_t index,
                                                            engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0) {
        forwardOutput(source);
    } else if (index == 1) {
        // The source is set before the refresh because getProcessCallback depends on it: null
        // means no callback. Clearing mReported lets an unchanged latency be reported again.
        mLatencySource = source;
        mReported = -1;
        refreshAndNotifyParent();
    }
}

uint32_t ProcessingDelayPlaceholderComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        return mSignalType;
    return index == 1 ? kIntegerType : engine::kNoPortType;
}

uint32_t ProcessingDelayPlaceholderComponentNode::getNodeOutportType(uint32_t) const noexcept VANTOR_NONBLOCKING
{
    return mSignalType;
}

engine::ProcessCallback ProcessingDelayPlaceholderComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mLatencySource == nullptr)
        return {};
    return engine::ProcessCallback::make<&ProcessingDelayPlaceholderComponentNode::reportLatency>(this);
}

void ProcessingDelayPlaceholderComponentNode::reportLatency(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const auto* events = mLatencySource != nullptr
                             ? static_cast<const engine::EventBufferBase*>(mLatencySource->resolveBuffer())
                             : nullptr;
    if (events == nullptr || events->getCount() == 0)
        return;
    // Only the block's last event counts: 64 followed by 128 reports 128. The cast relies on
    // inport 1 being declared as integers.
    const int32_t value = static_cast<const engine::IntEvent*>(events->at(events->getCount() - 1))->value;
    // Rejecting negatives also keeps -1 free as the mark for nothing reported. A value of 70000 is
    // dropped and leaves mReported as it was.
    if (value < 0 || value > kLargestLatency || value == mReported)
        return;
    // Remembered only if the post succeeded; after a failure the same value is tried again when a
    // later block brings it.
    if (postToModel(processing_delay_placeholder_messages::kLatencyReport, engine::Arguments::makeInt(value)))
        mReported = value;
}

// ---- the audio and note nodes

AudioProcessingDelayPlaceholderComponentNode::AudioProcessingDelayPlaceholderComponentNode(engine::NodeOwner* component)
    : ProcessingDelayPlaceholderComponentNode(component, kStereoAudioType), mSilence(engine::silentOutport(2))
{
    // The proxy has a target from the start, so the outport can be used before inport 0 is
    // connected.
    mProxy.setForward(mSilence);
}

void AudioProcessingDelayPlaceholderComponentNode::forwardOutput(engine::Outport* target) noexcept VANTOR_NONBLOCKING
{
    mProxy.setForward(target != nullptr ? target : mSilence);
}

NoteProcessingDelayPlaceholderComponentNode::NoteProcessingDelayPlaceholderComponentNode(engine::NodeOwner* component)
    : ProcessingDelayPlaceholderComponentNode(component, kNoteType)
{
    mProxy.setForward(engine::EventOutport::emptyPort());
}

void NoteProcessingDelayPlaceholderComponentNode::forwardOutput(engine::Outport* target) noexcept VANTOR_NONBLOCKING
{
    // A null target means inport 0 was disconnected; the empty port then stands in, so no stale
    // source stays forwarded.
    mProxy.setForward(target != nullptr ? target : engine::EventOutport::emptyPort());
}

// ---- the components

engine::EngineNodePtr ProcessingDelayPlaceholderComponent::createNode()
{
    return std::make_unique<AudioProcessingDelayPlaceholderComponentNode>(this);
}

void ProcessingDelayPlaceholderComponent::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // The count is checked because the latency is read from slot 0; messages of another kind are
    // ignored.
    if (kind == processing_delay_placeholder_messages::kLatencyReport && arguments != nullptr &&
        arguments->getCount() > 0)
        setLatencyFromEngine(arguments->getInt(0));
}

engine::EngineNodePtr NoteProcessingDelayPlaceholderComponent::createNode()
{
    return std::make_unique<NoteProcessingDelayPlaceholderComponentNode>(this);
}

} // namespace zrv::common_atoms
