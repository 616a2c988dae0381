/*
 * Supplies the audio and notes that routing destinations pull, together with the delay that
 * recording has to compensate. Constructors and initialize copy the starting state from the model
 * object; after that, messages and child calls change it on the node. The send source decides at
 * each buffer request whether a muted mixer silences it, and the hardware source exposes its own
 * port and feeds a meter from it. Note channel changes from messages and from routing components
 * meet in one method that also informs the destination.
 */
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/nodes/routing/DestinationNodes.h"

#include "engine/nodes/analysis/MeterNodes.h"

#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SendAudioSource.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/IllegalState.h"
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/processors/ProcessorReports.h"

#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/track/DocumentServices.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

namespace zrv::core {

// ---- SelectableAudioSourceNode

SelectableAudioSourceNode::SelectableAudioSourceNode(SelectableAudioSource& source)
    : AudioSourceNode(&source, audioBusChannelCount(source.getAudioBusType())),
      mRecordingDelay(source.getAbsoluteDelayForRecordingCompensation())
{
}

void SelectableAudioSourceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // A message with another id or without arguments leaves the delay as it was.
    if (id == selectable_audio_source_messages::kRecordingDelayMessage && arguments != nullptr &&
        arguments->getCount() > 0)
        mRecordingDelay = arguments->getInt(0);
}

// Both arguments are ignored, as the model supplies an absolute value.
int32_t SelectableAudioSourceNode::getRecordingCompensationDelay(int32_t, int32_t) const noexcept VANTOR_NONBLOCKING
{
    return mRecordingDelay;
}

// ---- SendAudioSourceNode

SendAudioSourceNode::SendAudioSourceNode(SendAudioSource& source)
    : AudioSourceNode(&source, audioBusChannelCount(source.getAudioBusType()))
{
}

// Fills the container from the model's list. Null mixers and those without a node are skipped, and
// inserting at the current size keeps the rest in model order without gaps.
void SendAudioSourceNode::initialize()
{
    auto& source = static_cast<SendAudioSource&>(*getModel());
    const uint64_t count = source.getTrackMixersToMuteFromCount();
    for (uint64_t i = 0; i < count; ++i) {
        TrackMixerModule* mixer = source.getTrackMixersToMuteFrom(i);
        if (engine::EngineNode* node = mixer != nullptr ? mixer->provideNode() : nullptr)
            mMixers.insertChild(node, static_cast<uint32_t>(mMixers.size()));
    }
}

// The three child methods go straight on to mMixers after this call, so they depend on
// illegalState not returning.
void SendAudioSourceNode::unknownChildType(std::source_location where) noexcept
{
    engine::illegalState("Unknown child type", where);
}

void SendAudioSourceNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                                   uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != send_audio_source_messages::kMixerContainer)
        unknownChildType();
    mMixers.insertChild(child, position);
}

void SendAudioSourceNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                      uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != send_audio_source_messages::kMixerContainer)
        unknownChildType();
    mMixers.removeChild(child, position);
}

void SendAudioSourceNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != send_audio_source_messages::kMixerContainer)
        unknownChildType();
    mMixers.clear();
}

NodeChildContainerBase* SendAudioSourceNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Here an unknown index is an ordinary question answered with null, while the methods above
    // treat it as a broken contract.
    return index == send_audio_source_messages::kMixerContainer ? &mMixers : nullptr;
}

void SendAudioSourceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != send_audio_source_messages::kMixerForgottenMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    const int32_t index = arguments->getInt(0);
    // The index comes from a message and may no longer fit the container. With three mixers, 0 to
    // 2 remove one, while -1 and 3 are ignored.
    if (index < 0 || static_cast<uint32_t>(index) >= mMixers.size())
        return;
    const auto position = static_cast<uint32_t>(index);
    mMixers.removeChild(mMixers.at(position), position);
}

// One mixer with its mute result set is enough to silence the send, and the scan stops there.
// Children that are no TrackMuteState are passed over, and with no mixers the inherited buffer is
// returned. The answer depends on the mixers' state at the time of the call.
const engine::AudioBuffer* SendAudioSourceNode::getAudioBuffer() const noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* mixer : mMixers) {
        const auto* state = dynamic_cast<const TrackMuteState*>(mixer);
        // Returns a shared silent buffer and leaves the source's real samples untouched. One
        // channel gets the mono port, any other count the stereo one.
        if (state != nullptr && state->isMuteResultSet())
            return engine::AudioOutport::silentPort(getChannelCount() == 1 ? 1 : 2)->buffer();
    }
    return AudioSourceNode::getAudioBuffer();
}

// ---- EngineHardwareAudioSourceNode

EngineHardwareAudioSourceNode::EngineHardwareAudioSourceNode(EngineHardwareAudioSource& source)
    : AudioSourceNode(&source, audioBusChannelCount(source.getAudioBusType())),
      mOwnOutport(kFrames, 2),
      mRouting(parseChannelRouting(source.getChannelRouting(), "engine_hardware_audio_source")),
      mBusType(audioBusTypeId(source.getAudioBusType()))
{
    // The port is a member of this node, so the pointer stays valid for as long as the node lives.
    mOutput = &mOwnOutport;
}

EngineHardwareAudioSourceNode::~EngineHardwareAudioSourceNode() { delete mMeter; }

void EngineHardwareAudioSourceNode::initialize()
{
    // A source without a meter passes null on, which attachMeter accepts.
    VuMeterAtom* meter = static_cast<EngineHardwareAudioSource&>(*getModel()).getVuMeter();
    attachMeter(meter != nullptr ? meter->provideNode() : nullptr);
}

// Takes ownership of the meter and replaces any earlier one; null just removes it. The early
// return for the same node matters, since it would otherwise be deleted and then used.
void EngineHardwareAudioSourceNode::attachMeter(engine::EngineNode* meter)
{
    if (meter == mMeter)
        return;
    engine::EngineNode::deleteEmbedded(mMeter);
    mMeter = meter;
    if (mMeter == nullptr)
        return;
    // Needed for embeddedNodeDisposed to be told of the meter, so that runMeter and the destructor
    // do not meet a deleted node.
    mMeter->setEmbedder(this);
    mMeter->connectInport(0, &mOwnOutport);
    // A hardware input always hears its input: the meter runs while the user
    // interface wants values.
    if (auto* vu = dynamic_cast<VuMeterNode*>(mMeter))
        vu->setInputActive(0, true);
    // Comes after the wiring and the active flag, since runMeter invokes the cached callback and
    // not a freshly fetched one.
    mMeter->refreshProcessCallback();
}

void EngineHardwareAudioSourceNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mMeter)
        mMeter = nullptr;
}

bool EngineHardwareAudioSourceNode::isExternalInput(const engine::BlockTimeInfo*) const noexcept VANTOR_NONBLOCKING
{
    return true;
}

const engine::AudioBuffer* EngineHardwareAudioSourceNode::getAudioBuffer() const noexcept VANTOR_NONBLOCKING
{
    // Reads the own port directly, without going through mOutput.
    return mOwnOutport.buffer();
}

int32_t EngineHardwareAudioSourceNode::getRecordingCompensationDelay(int32_t x,
                                                                     int32_t y) const noexcept VANTOR_NONBLOCKING
{
    const engine::Engine* engine = engine::Engine::current();
    // Global engine state is gathered here and passed in, so the calculation depends only on its
    // arguments. Without an engine the device is null and the result is x.
    return hardwareRecordingCompensation(engine != nullptr ? engine->getDevice() : nullptr, engine::Engine::isRunning(),
                                         compensateLatencyForAudioRecording(), mRouting, x, y);
}

// The first routed channel that the device has decides the result. With x = 100, y = 10, an input
// latency of 64 and an output latency of 128, the delay is 64 + 10 = 74, or 74 + 100 + 128 = 302
// when the channel includes output latency.
int32_t hardwareRecordingCompensation(const engine::IoDevice* device, bool running, bool compensate,
                                      const ChannelRouting& routing, int32_t x, int32_t y) noexcept VANTOR_NONBLOCKING
{
    if (!running || !compensate || device == nullptr)
        return x;
    for (int32_t i = 0; i < routing.count; ++i) {
        const int32_t channel = routing.channels[static_cast<size_t>(i)];
        // Channels beyond the device's inputs are skipped: on a device with 2 inputs, a routing of
        // 4 and 1 uses channel 1.
        if (channel >= device->getInputChannelCount())
            continue;
        int32_t delay = device->getInputLatency(channel) + y;
        if (device->includesOutputLatency(channel))
            delay += x + device->getOutputLatency();
        return delay;
    }
    // With an empty routing, or every channel out of range, the result is the same as without
    // compensation.
    return x;
}

// The meter reads mOwnOutport, so the block's samples must be in that port before this is called.
void EngineHardwareAudioSourceNode::runMeter(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mMeter != nullptr)
        engine::ProcessCallback::invoke(mMeter->processCallback(), time);
}

// ---- SelectableNoteSourceNode

SelectableNoteSourceNode::SelectableNoteSourceNode(SelectableNoteSource& source)
    : NoteSourceNode(&source),
      mMidiChannel(source.getMidiChannel() & 15),
      mRecordingDelay(source.getAbsoluteDelayForRecordingCompensation())
{
}

void SelectableNoteSourceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    switch (id) {
    // The mask forces the value into 0 to 15, so 17 becomes 1, whereas setMidiChannel ignores such
    // a value.
    case selectable_note_source_messages::kMidiChannelMessage: takeMidiChannel(arguments->getInt(0) & 15); break;
    case selectable_note_source_messages::kRecordingDelayMessage: mRecordingDelay = arguments->getInt(0); break;
    default: break;
    }
}

// Marks both the old and the new channel on the destination, then switches: going from 3 to 5
// marks 3 and 5. The field is written last because the old channel is read from it. Without a
// destination only the field changes.
void SelectableNoteSourceNode::takeMidiChannel(int32_t channel) noexcept VANTOR_NONBLOCKING
{
    if (mDestination != nullptr) {
        mDestination->markChannel(mMidiChannel);
        mDestination->markChannel(channel);
    }
    mMidiChannel = channel;
}

void SelectableNoteSourceNode::setMidiChannel(int32_t channel) noexcept VANTOR_NONBLOCKING
{
    // A routing component may pass the same channel block after block; the last test keeps those
    // repeats from marking the destination again.
    if (channel >= 0 && channel <= 15 && channel != mMidiChannel)
        takeMidiChannel(channel);
}

int32_t SelectableNoteSourceNode::getRecordingCompensationDelay(int32_t) const noexcept VANTOR_NONBLOCKING
{
    // The argument has no influence; the value is the one last set by the constructor or a
    // message.
    return mRecordingDelay;
}

} // namespace zrv::core
