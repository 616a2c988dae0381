/*
 * Combines the outputs of a list of sources into one buffer per destination: audio is summed,
 * notes are merged. The constructor fills the list on the model thread and initialize reports each
 * source to the virtual hooks; from then on handleMessage changes the list on the audio thread,
 * between the processBlock calls that read it. Audio destinations rebuild their buffer from
 * nothing in each block, while note destinations carry the held keys from one block to the next.
 * The monitoring router runs its own destination's processBlock and works on a copy of the result.
 */
#include "engine/nodes/routing/DestinationNodes.h"

#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/DestinationIoBus.h"
#include "engine/model/core/routing/DestinationSelector.h"
#include "engine/model/core/routing/EngineDeviceMidiNoteDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/MonitoringRouter.h"
#include "engine/model/core/routing/MonitoringRouterAudioDestination.h"
#include "engine/model/core/routing/SendAudioSource.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_core/AudioDestination.h"
#include "zorva_core/NoteDestination.h"
#include "zorva_core/SourceIoBus.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <cstring>

namespace zrv::core {

// ---- SourceListArguments

SourceListArguments::SourceListArguments(int32_t index, engine::EngineNode* source,
                                         NodeChildContainerBase::Room room_) noexcept
    : room(room_)
{
    // The order matters: handleMessage reads the index as value 0 and the node as value 1.
    addInt(index);
    addPointer(source);
}

// After adoption this is the array the list has outgrown; if the pack was never adopted, it is the
// new array, still unused.
SourceListArguments::~SourceListArguments() { NodeChildContainerBase::freeRoom(room); }

// ---- DestinationIoBusNode

DestinationIoBusNode::DestinationIoBusNode(DestinationIoBus& destination) : IoBusNode(&destination)
{
    const uint64_t count = destination.getSourceCount();
    for (uint64_t i = 0; i < count; ++i) {
        // A null source is handed on as a null node at its own index, and the code that walks the
        // list tests for null.
        SourceIoBus* source = destination.getSource(i);
        mSources.insertChild(source != nullptr ? source->provideNode() : nullptr, static_cast<uint32_t>(i));
    }
}

DestinationIoBusNode::~DestinationIoBusNode() = default;

void DestinationIoBusNode::initialize()
{
    // The hooks are called here and not in the constructor, where a virtual call would not reach
    // the override of a derived class.
    IoBusNode::initialize();
    for (uint32_t i = 0; i < mSources.size(); ++i)
        sourceAdded(i);
}

void DestinationIoBusNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case destination_io_bus_messages::kSourceInsertedMessage: {
        // A pack without both values is dropped whole: the list stays as it is, and a room inside
        // the pack is freed with it.
        if (arguments == nullptr || arguments->getCount() < 2)
            return;
        // The larger array has to be in place before insertChild, because this runs on the audio
        // thread, where the list must not allocate. A pack of the plain base class carries no room
        // and is inserted as it is.
        if (auto* list = dynamic_cast<SourceListArguments*>(arguments))
            mSources.adoptRoom(list->room);
        // The index is clamped rather than refused: with three sources, -2 inserts at 0 and 7
        // appends at 3.
        const auto index = static_cast<uint32_t>(std::max(arguments->getInt(0), 0));
        const uint32_t position = std::min(index, mSources.size());
        mSources.insertChild(static_cast<engine::EngineNode*>(arguments->getPointer(1)), position);
        // Called after the insertion, so that getSource(position) already gives the new node to
        // the hook.
        sourceAdded(position);
        break;
    }
    case destination_io_bus_messages::kSourceRemovedMessage: {
        if (arguments == nullptr || arguments->getCount() < 1)
            return;
        const int32_t index = arguments->getInt(0);
        BASE_ASSERT_MSG(index >= 0 && static_cast<uint32_t>(index) < mSources.size(),
                        base::core::String("source index out of range"));
        // Needed besides the assertion, which speaks only while engine assertions are on. With two
        // sources, 0 and 1 are valid and 2 is reported and ignored.
        if (index < 0 || static_cast<uint32_t>(index) >= mSources.size()) {
            engine::reportWithNumber(engine::processorReports(), "Destination: no source to remove at index ", index);
            return;
        }
        const auto position = static_cast<uint32_t>(index);
        // The hook comes before the removal, since overrides look the leaving source up by its
        // index.
        sourceRemoved(position);
        mSources.removeChild(mSources.at(position), position);
        break;
    }
    case destination_io_bus_messages::kSourcesClearedMessage:
        // All hooks run while the list is still whole, so each index still names its own source;
        // only then is the list emptied.
        for (uint32_t i = 0; i < mSources.size(); ++i)
            sourceRemoved(i);
        mSources.clear();
        break;
    default: break;
    }
}

void DestinationIoBusNode::sourceAdded(uint32_t) noexcept VANTOR_NONBLOCKING {}
void DestinationIoBusNode::sourceRemoved(uint32_t) noexcept VANTOR_NONBLOCKING {}

// ---- AudioDestinationNode

namespace {

int32_t destinationChannels(const AudioDestination& destination)
{
    // Runs from the constructor's initializer list, so an unsupported bus type is reported once
    // per node and not in every block.
    const int32_t channels = audioBusChannelCount(destination.getAudioBusType());
    if (channels == 0)
        base::core::report(base::core::String("Audio destination of bus type ") +
                           base::core::String(std::to_string(audioBusTypeId(destination.getAudioBusType()))) +
                           base::core::String(": neither mono nor stereo, it stays silent"));
    return channels;
}

} // namespace

// mOutport is sized from mChannelCount, which is declared before it and therefore set first. For
// an unsupported bus type the count stays 0 while the outport still gets one channel, so that
// there is a buffer to hold silence.
AudioDestinationNode::AudioDestinationNode(AudioDestination& destination)
    : DestinationIoBusNode(destination),
      mChannelCount(destinationChannels(destination)),
      mOutport(kFrames, static_cast<uint32_t>(std::max(mChannelCount, 1)))
{
}

void AudioDestinationNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    DestinationIoBusNode::deactivate();
    // Without this the last mixed block would stay in the buffer for whoever reads it after
    // deactivation.
    setConstantZero();
}

engine::ProcessCallback AudioDestinationNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AudioDestinationNode::processBlock>(this);
}

engine::Outport* AudioDestinationNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

uint32_t AudioDestinationNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return engine::kNoPortType;
    // A destination with no channels gives the mono type, matching the single channel of its
    // buffer.
    return mChannelCount == 2 ? 1u : 0u;
}

// Mode 0 marks the buffer as constant: readers multiply the frame index by the mode and so stay on
// the first frame. Only the leading 32 bytes, eight floats or four stereo pairs, need clearing,
// whatever the block length.
void AudioDestinationNode::setConstantZero() noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mOutport.buffer();
    out.mode = 0;
    std::memset(out.samples(), 0, 32);
}

void AudioDestinationNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mChannelCount == 0 || getSourceCount() == 0) {
        setConstantZero();
        return;
    }
    // A null time counts as zero frames, and longer blocks are cut to the 1024 frames the outport
    // was made for.
    const int32_t frames = std::clamp(time != nullptr ? time->frames : 0, 0, kFrames);
    if (mChannelCount == 1)
        mixMono(frames);
    else
        mixStereo(frames);
}

namespace {

// The buffer of source i when it takes part: an active audio source that
// returns one.
const engine::AudioBuffer* contribution(const engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    // The cast gives null for a null node as well as for one that is not an audio source. Callers
    // skip a null result entirely, so an inactive source does not count as the first one.
    const auto* source = dynamic_cast<const AudioSourceNode*>(node);
    if (source == nullptr || !source->isActive())
        return nullptr;
    return source->getAudioBuffer();
}

// A mono source on both channels, one of four or eight by its first two.
void addFirstTwoChannels(engine::AudioBuffer& out, const engine::AudioBuffer& in, int32_t frames,
                         bool first) noexcept VANTOR_NONBLOCKING
{
    // A constant buffer holds valid values only in its leading samples, so they are spread over
    // all frames before anything is added. With 0.2 and 0.4 in it and 64 frames, all 64 pairs
    // become 0.2, 0.4. For the first source the mode is left over from the last block and means
    // nothing, hence the test of first.
    if (!first && out.isConstant()) {
        const float frame[2] = {out.samples()[0], out.samples()[1]};
        float* y = out.samples();
        for (int32_t j = 0; j < frames; ++j) {
            y[2 * j] = frame[0];
            y[2 * j + 1] = frame[1];
        }
    }
    const float* x = in.samples();
    // The mode is the distance between frames. With mode 4, frame 3 is read from x[12] and x[13];
    // with mode 0 every frame reads the same samples.
    const auto step = static_cast<size_t>(in.mode);
    const size_t right = in.channels == 1 ? 0 : 1;
    float* y = out.samples();
    for (int32_t j = 0; j < frames; ++j) {
        const float l = x[static_cast<size_t>(j) * step], r = x[static_cast<size_t>(j) * step + right];
        // The first source overwrites, because the buffer still holds the previous block; later
        // ones add.
        y[2 * j] = first ? l : y[2 * j] + l;
        y[2 * j + 1] = first ? r : y[2 * j + 1] + r;
    }
    // Set last, since the constant test above needs the old mode. From here on readers step by two
    // samples per frame.
    out.mode = 2;
}

} // namespace

void AudioDestinationNode::mixMono(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mOutport.buffer();
    float* y = out.samples();
    // Stays true until a source has really contributed. Clearing it for a skipped source would
    // make the next one add onto the previous block's samples.
    bool first = true;
    for (uint32_t s = 0; s < getSourceCount(); ++s) {
        const engine::AudioBuffer* in = contribution(getSource(s));
        if (in == nullptr)
            continue;
        const float* x = in->samples();
        // A constant source has step 0, so its one value is written out for every frame. The
        // result is therefore always per-sample, and the mode can be set to 1 at the end.
        const auto step = static_cast<size_t>(in->mode);
        if (in->channels == 1) {
            if (first)
                for (int32_t j = 0; j < frames; ++j)
                    y[j] = x[static_cast<size_t>(j) * step];
            else
                for (int32_t j = 0; j < frames; ++j)
                    y[j] += x[static_cast<size_t>(j) * step];
        } else {
            // Wider sources are folded down by the mean of their first two channels: 0.6 and 0.2
            // give 0.4. Any further channels are left out.
            if (first)
                for (int32_t j = 0; j < frames; ++j)
                    y[j] = (x[static_cast<size_t>(j) * step] + x[static_cast<size_t>(j) * step + 1]) * 0.5f;
            else
                for (int32_t j = 0; j < frames; ++j)
                    y[j] += (x[static_cast<size_t>(j) * step] + x[static_cast<size_t>(j) * step + 1]) * 0.5f;
        }
        first = false;
    }
    // Sources may be listed and yet none take part; the buffer then still holds the previous block
    // and has to be silenced.
    if (first)
        setConstantZero();
    else
        out.mode = 1;
}

void AudioDestinationNode::mixStereo(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mOutport.buffer();
    bool first = true;
    for (uint32_t s = 0; s < getSourceCount(); ++s) {
        const engine::AudioBuffer* in = contribution(getSource(s));
        if (in == nullptr)
            continue;
        // Unlike mixMono, nothing sets the mode after the loop: it is left to the calls that write
        // the buffer. A mono source that is not the first goes to addFirstTwoChannels, which adds
        // its sample to both sides.
        if (in->channels == 2)
            first ? engine::AudioBuffer::copyFrom(out, *in, frames) : engine::AudioBuffer::add(out, *in, frames);
        else if (in->channels == 1 && first) // on both channels
            engine::AudioBuffer::setStereoUpmix(out, *in, frames);
        else
            addFirstTwoChannels(out, *in, frames, first);
        first = false;
    }
    if (first)
        setConstantZero();
}

// ---- EngineHardwareAudioDestinationNode

EngineHardwareAudioDestinationNode::EngineHardwareAudioDestinationNode(EngineHardwareAudioDestination& destination)
    : AudioDestinationNode(destination),
      mDestination(destination),
      mCueAndPreview(destination.getShouldBeUsedForCueAndPreview())
{
}

void EngineHardwareAudioDestinationNode::initialize()
{
    AudioDestinationNode::initialize();
    // The routing is read from the model once, here; no message handled by this class renews it.
    mRouting = parseChannelRouting(mDestination.getChannelRouting(), "engine_hardware_audio_destination");
}

void EngineHardwareAudioDestinationNode::handleMessage(int32_t id,
                                                       engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // An empty pack leaves the flag alone but still counts as handled. Every other id goes on to
    // the base class, which keeps the source list, so this id must stay apart from the list's 0, 1
    // and 2.
    if (id == hardware_audio_destination_messages::kCueAndPreviewMessage) {
        if (arguments != nullptr && arguments->getCount() > 0)
            mCueAndPreview = arguments->getBool(0);
        return;
    }
    AudioDestinationNode::handleMessage(id, arguments);
}

// ---- NoteDestinationNode

NoteDestinationNode::NoteDestinationNode(NoteDestination& destination)
    : DestinationIoBusNode(destination), mOutport(12, kInitialCapacity)
{
}

engine::ProcessCallback NoteDestinationNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteDestinationNode::processBlock>(this);
}

engine::Outport* NoteDestinationNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

uint32_t NoteDestinationNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 12u : engine::kNoPortType;
}

engine::EventBuffer<engine::NoteEvent>& NoteDestinationNode::events() noexcept VANTOR_NONBLOCKING
{
    return static_cast<engine::EventBuffer<engine::NoteEvent>&>(*mOutport.buffer());
}

const engine::EventBuffer<engine::NoteEvent>& NoteDestinationNode::notes() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<const engine::EventBuffer<engine::NoteEvent>&>(*mOutport.buffer());
}

// Only a mark is set, because processBlock clears the buffer first and events written here would
// be lost. The index is not needed, as the held keys are not kept per source.
void NoteDestinationNode::sourceRemoved(uint32_t) noexcept VANTOR_NONBLOCKING { mSourcesChanged = true; }

bool NoteDestinationNode::flushHeldNotes() noexcept VANTOR_NONBLOCKING
{
    // The exchange resets the mark, so several removals between two blocks cause one flush.
    // Without a mark the right side is not evaluated and held keys stay untouched.
    return std::exchange(mSourcesChanged, false) && releaseHeldNotes(mHeld, events());
}

void NoteDestinationNode::processBlock(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    engine::EventBuffer<engine::NoteEvent>& out = events();
    out.clear();
    // The flush stands before the merge, so that it releases keys from earlier blocks and not the
    // note-ons of this one. It also runs when the last source has gone and the loop below has
    // nothing to do.
    const bool flushed = flushHeldNotes();
    const bool sort = flushed || getSourceCount() > 1;
    for (uint32_t s = 0; s < getSourceCount(); ++s) {
        engine::EngineNode* source = getSource(s);
        const engine::EventBuffer<engine::NoteEvent>* in =
            source != nullptr ? noteBufferOf(source->getOutport(0)) : nullptr;
        // Null nodes and sources whose first outport gives no note buffer are passed over.
        if (in == nullptr)
            continue;
        // Appends the events and updates mHeld together; a later flush relies on that set matching
        // what was sent out.
        appendFollowingHeldNotes(mHeld, out, *in);
    }
    if (sort)
        out.sortByTime();
}

// ---- EngineDeviceMidiNoteDestinationNode

EngineDeviceMidiNoteDestinationNode::EngineDeviceMidiNoteDestinationNode(EngineDeviceMidiNoteDestination& destination)
    : NoteDestinationNode(destination)
{
}

void EngineDeviceMidiNoteDestinationNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    // Sources keep a pointer back to this node, which would otherwise outlive it. One that already
    // points to another destination is left alone.
    NoteDestinationNode::onDispose();
    // The sources are still there: they go after this node, never before
    // they leave its list.
    for (uint32_t i = 0; i < getSourceCount(); ++i)
        if (auto* source = dynamic_cast<SelectableNoteSourceNode*>(getSource(i)))
            if (source->destination() == this)
                source->setDestination(nullptr);
}

uint16_t EngineDeviceMidiNoteDestinationNode::takeChannelsToReset() noexcept VANTOR_NONBLOCKING
{
    return std::exchange(mChannelsToReset, uint16_t{0});
}

void EngineDeviceMidiNoteDestinationNode::markChannel(int32_t channel) noexcept VANTOR_NONBLOCKING
{
    // Masking with 15 keeps the shift within the sixteen bits: channel 3 sets bit 3 (value 8),
    // channel 17 sets bit 1. Marks pile up until takeChannelsToReset collects them.
    mChannelsToReset = static_cast<uint16_t>(mChannelsToReset | (1u << (channel & 15)));
}

void EngineDeviceMidiNoteDestinationNode::sourceAdded(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    NoteDestinationNode::sourceAdded(index);
    // Sources of other classes are still merged, but they mark no channel and get no pointer back.
    if (auto* source = dynamic_cast<SelectableNoteSourceNode*>(getSource(index))) {
        markChannel(source->midiChannel());
        source->setDestination(this);
    }
}

void EngineDeviceMidiNoteDestinationNode::sourceRemoved(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The base call is what makes the next block write the note-offs; leaving it out would let the
    // removed source's keys hang.
    NoteDestinationNode::sourceRemoved(index);
    if (auto* source = dynamic_cast<SelectableNoteSourceNode*>(getSource(index))) {
        markChannel(source->midiChannel());
        // The source may have been pointed at another destination in the meantime, and that link
        // must survive.
        if (source->destination() == this)
            source->setDestination(nullptr);
    }
}

// ---- DestinationSelectorNode

DestinationSelectorNode::DestinationSelectorNode(DestinationSelector& selector) noexcept : IoBusSelectorNode(&selector)
{
}

// ---- MonitoringRouterNode

MonitoringRouterNode::MonitoringRouterNode(MonitoringRouter& router)
    : EngineObjectNode(&router),
      mRouter(router),
      mOutport(kFrames, 2),
      mMonoPreview(router.getMonoPreview()),
      mSoloAsCue(router.getSoloAsCue())
{
}

// Either pointer may be null, which delete accepts. A node disposed on its own was cleared by
// embeddedNodeDisposed and is not deleted a second time.
MonitoringRouterNode::~MonitoringRouterNode()
{
    delete mSource;
    delete mDestination;
}

void MonitoringRouterNode::initialize()
{
    EngineObjectNode::initialize();
    if (SendAudioSource* source = mRouter.getSourceToPull()) {
        // A node of another class leaves mSource null, and the router then works without one.
        mSource = dynamic_cast<SendAudioSourceNode*>(source->provideNode());
        if (mSource != nullptr) {
            // The source hands out the router's own outport. The destructor deletes the source in
            // its body, before the member mOutport is destroyed.
            mSource->setOutput(&mOutport);
            mSource->setParent(this);
            mSource->setEmbedder(this);
        }
    }
    if (MonitoringRouterAudioDestination* destination = mRouter.getDestination())
        mDestination = dynamic_cast<AudioDestinationNode*>(destination->provideNode());
    // Being the embedder is what brings the node's disposal back to embeddedNodeDisposed.
    if (mDestination != nullptr)
        mDestination->setEmbedder(this);
}

void MonitoringRouterNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Compares addresses only and deletes nothing. Once mDestination is null, processBlock gives
    // silence.
    if (&node == mSource)
        mSource = nullptr;
    else if (&node == mDestination)
        mDestination = nullptr;
}

void MonitoringRouterNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    switch (id) {
    case monitoring_router_messages::kMonoPreviewMessage: mMonoPreview = arguments->getBool(0); break;
    case monitoring_router_messages::kSoloAsCueMessage: mSoloAsCue = arguments->getBool(0); break;
    default: break;
    }
}

engine::Outport* MonitoringRouterNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

void MonitoringRouterNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = std::clamp(time != nullptr ? time->frames : 0, 0, kFrames);
    // The silence is written in every such block, since the source goes on offering this outport
    // and would otherwise repeat the last mix.
    if (mDestination == nullptr || mDestination->getChannelCount() == 0) {
        out.mode = 0;
        std::memset(out.samples(), 0, 32);
        return;
    }
    // The destination is mixed here, immediately before its buffer is read; reading first would
    // give the previous block.
    mDestination->processBlock(time);
    const engine::AudioBuffer& mix = mDestination->buffer();
    // The channel count is 1 or 2 at this point, as 0 has returned above.
    if (mix.channels == 1)
        engine::AudioBuffer::setStereoUpmix(out, mix, frames);
    else
        engine::AudioBuffer::copyFrom(out, mix, frames);
    if (!mMonoPreview)
        return;
    // Works on the router's copy, so the destination's own mix keeps its stereo image. A frame of
    // 0.8 and 0.2 becomes 0.5 on both sides.
    float* y = out.samples();
    const int32_t n = out.isConstant() ? 4 : frames; // a constant buffer's lanes: four L, R pairs
    for (int32_t j = 0; j < n; ++j) {
        const float m = (y[2 * j] + y[2 * j + 1]) * 0.5f;
        y[2 * j] = m;
        y[2 * j + 1] = m;
    }
}

} // namespace zrv::core
