// The destinations: where routing meets. Any number of sources (track
// outputs, sends, hardware inputs, keyboards) are listed in a destination's
// `sources`; the destination combines them into one output that its owner
// reads. Destination nodes have no callback in a track's graph of their own
// making: the document's root node, a track node or a routing component
// calls their processBlock at a fixed point of the block.
//
// The source list (non-owning, in the model's order) changes by messages 0
// (insert at i), 1 (remove at i) and 2 (clear). Its room is planned on the
// model thread: DestinationIoBus asks planSourceInsert for a larger array
// when the list outgrows its room and sends it in the insert's pack
// (SourceListArguments); the node swaps it in and the old array goes back to
// the model thread in that pack. An index of message 1 past the list is
// ignored (an assertion while engine assertions are on).
//
// Mixing (AudioDestinationNode::processBlock, n frames):
// - no sources, or none active with a buffer: a constant zero;
// - one channel: per-sample; a one-channel source gives sample j (a constant
//   one its value everywhere), a source of two or more channels
//   (x[j c] + x[j c + 1]) / 2; the first source copied, the others added;
// - two channels: AudioBuffer copy of the first, add of the others.
// A destination whose bus type is neither mono nor stereo has 0 channels:
// its buffer stays a constant zero and it is never mixed or written
// (reported once when it is built).
//
// Merging (NoteDestinationNode::processBlock): the sources' events in
// source order; after a source left while keys were held, a note-off at time
// 0 for every held key first (channels 0-15, keys ascending); then the held
// set follows the merged note-ons and note-offs; the buffer is sorted by time
// (stable) only when there is more than one source or note-offs were written.
//
// Threads: constructors, initialize and destructors on the model thread;
// messages and processing on the audio thread.
#pragma once

#include "engine/nodes/routing/DestinationIoBusMessages.h"
#include "engine/nodes/routing/EngineHardwareAudioDestinationMessages.h"
#include "engine/nodes/routing/HardwareChannelRouting.h"
#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/routing/MonitoringRouterMessages.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class AudioDestination;
class DestinationIoBus;
class DestinationSelector;
class EngineDeviceMidiNoteDestination;
class EngineHardwareAudioDestination;
class MonitoringRouter;
class NoteDestination;
class SendAudioSourceNode;

// Message 0's pack: the index, the source's node and, when the list
// outgrew its room, the larger array; the node leaves the array it replaced
// here, freed with the pack on the model thread.
class SourceListArguments final : public engine::Arguments {
public:
    SourceListArguments(int32_t index, engine::EngineNode* source, NodeChildContainerBase::Room room) noexcept;
    ~SourceListArguments() override;
    NodeChildContainerBase::Room room;
};

class DestinationIoBusNode : public IoBusNode {
public:
    // Takes the nodes of the model's sources (made when they have none).
    explicit DestinationIoBusNode(DestinationIoBus& destination);
    ~DestinationIoBusNode() override;

    // sourceAdded for every source, in order.
    void initialize() override;
    // 0, 1 and 2 (above); others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    uint32_t getSourceCount() const noexcept VANTOR_NONBLOCKING { return mSources.size(); }
    engine::EngineNode* getSource(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mSources.at(index); }

    // The planning of the list's room (see the file comment). Model thread.
    NodeChildContainerBase::Room planSourceInsert() { return mSources.planInsert(); }
    void planSourceRemove() noexcept { mSources.planRemove(); }
    void planSourcesClear() noexcept { mSources.planClear(); }

protected:
    // After source i joined the list, and before it leaves. Default nothing.
    virtual void sourceAdded(uint32_t index) noexcept VANTOR_NONBLOCKING;
    virtual void sourceRemoved(uint32_t index) noexcept VANTOR_NONBLOCKING;

private:
    NodeChildContainerBase mSources;
};

class AudioDestinationNode : public DestinationIoBusNode {
public:
    static constexpr int32_t kFrames = 1024;

    // The buffer's channels from audio_bus_type: mono 1, stereo 2, any
    // other value 0 (reported).
    explicit AudioDestinationNode(AudioDestination& destination);

    // Also turns the buffer into a constant zero.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // The mix (see the file comment). Audio thread.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t getChannelCount() const noexcept VANTOR_NONBLOCKING { return mChannelCount; }
    engine::AudioOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }
    const engine::AudioBuffer& buffer() const noexcept VANTOR_NONBLOCKING { return *mOutport.buffer(); }

private:
    void mixMono(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void mixStereo(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void setConstantZero() noexcept VANTOR_NONBLOCKING;

    int32_t mChannelCount;
    engine::AudioOutport mOutport;
};

class TrackAudioDestinationNode final : public AudioDestinationNode {
public:
    using AudioDestinationNode::AudioDestinationNode;
};

class MonitoringAudioDestinationNode final : public AudioDestinationNode {
public:
    using AudioDestinationNode::AudioDestinationNode;
};

class MonitoringRouterAudioDestinationNode final : public AudioDestinationNode {
public:
    using AudioDestinationNode::AudioDestinationNode;
};

class EngineHardwareAudioDestinationNode final : public AudioDestinationNode {
public:
    explicit EngineHardwareAudioDestinationNode(EngineHardwareAudioDestination& destination);

    // The sources, then the routing of channel_routing.
    void initialize() override;
    // 3: isCueAndPreviewOutput; others as every destination.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    const ChannelRouting& routing() const noexcept VANTOR_NONBLOCKING { return mRouting; }
    bool hasChannels() const noexcept VANTOR_NONBLOCKING { return mRouting.count > 0; }
    bool isCueAndPreviewOutput() const noexcept VANTOR_NONBLOCKING { return mCueAndPreview; }

private:
    EngineHardwareAudioDestination& mDestination;
    ChannelRouting mRouting;
    bool mCueAndPreview;
};

class NoteDestinationNode : public DestinationIoBusNode {
public:
    static constexpr uint32_t kInitialCapacity = 32;

    explicit NoteDestinationNode(NoteDestination& destination);

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // The merge (see the file comment). Audio thread.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::EventOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }
    const engine::EventBuffer<engine::NoteEvent>& notes() const noexcept VANTOR_NONBLOCKING;
    const engine::HeldNoteSet& heldNotes() const noexcept VANTOR_NONBLOCKING { return mHeld; }

protected:
    void sourceRemoved(uint32_t index) noexcept VANTOR_NONBLOCKING override;

private:
    engine::EventBuffer<engine::NoteEvent>& events() noexcept VANTOR_NONBLOCKING;
    // The note-offs of the held keys once a source left; whether it wrote.
    bool flushHeldNotes() noexcept VANTOR_NONBLOCKING;

    engine::HeldNoteSet mHeld;
    bool mSourcesChanged = false;
    engine::EventOutport mOutport;
};

class TrackNoteDestinationNode final : public NoteDestinationNode {
public:
    using NoteDestinationNode::NoteDestinationNode;
};

// A plug-in device's note input: marks in channelsToReset the MIDI channel
// of every source that joins or leaves (and both channels of a source whose
// channel changes); the plug-in device reads and clears the mask.
class EngineDeviceMidiNoteDestinationNode final : public NoteDestinationNode {
public:
    explicit EngineDeviceMidiNoteDestinationNode(EngineDeviceMidiNoteDestination& destination);
    // Forgets itself in the sources it feeds, while they exist (the audio
    // thread, when the node manager disposes of it).
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    uint16_t channelsToReset() const noexcept VANTOR_NONBLOCKING { return mChannelsToReset; }
    // The mask, cleared. The plug-in device's step.
    uint16_t takeChannelsToReset() noexcept VANTOR_NONBLOCKING;
    void markChannel(int32_t channel) noexcept VANTOR_NONBLOCKING;

protected:
    void sourceAdded(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void sourceRemoved(uint32_t index) noexcept VANTOR_NONBLOCKING override;

private:
    uint16_t mChannelsToReset = 0;
};

// Holds its model object only.
class DestinationSelectorNode final : public IoBusSelectorNode {
public:
    explicit DestinationSelectorNode(DestinationSelector& selector) noexcept;
};

// The document's monitoring router: its destination's mix, made mono on
// request, offered again as a source through its source_to_pull (a send
// source whose output is the router's stereo outport). Owns both nodes and
// embeds them (engine::NodeEmbedder): one disposed on its own is let go of
// on the audio thread, the router then silent without a destination.
class MonitoringRouterNode final : public EngineObjectNode, public engine::NodeEmbedder {
public:
    static constexpr int32_t kFrames = 1024;

    explicit MonitoringRouterNode(MonitoringRouter& router);
    ~MonitoringRouterNode() override;

    // The source's node (made on demand) pointed at the router's outport,
    // the router its parent; the destination's node.
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    // The root node's step: the destination mixed, the mix copied (a mono
    // mix on both channels), both channels (L + R) / 2 with mono preview.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool monoPreview() const noexcept VANTOR_NONBLOCKING { return mMonoPreview; }
    bool soloAsCue() const noexcept VANTOR_NONBLOCKING { return mSoloAsCue; }
    AudioDestinationNode* destination() const noexcept VANTOR_NONBLOCKING { return mDestination; }
    SendAudioSourceNode* source() const noexcept VANTOR_NONBLOCKING { return mSource; }
    const engine::AudioBuffer& buffer() const noexcept VANTOR_NONBLOCKING { return *mOutport.buffer(); }
    // The source's or the destination's node disposed on its own: let go
    // of it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

private:
    MonitoringRouter& mRouter;
    engine::AudioOutport mOutport;
    bool mMonoPreview;
    bool mSoloAsCue;
    SendAudioSourceNode* mSource = nullptr;       // owned
    AudioDestinationNode* mDestination = nullptr; // owned
};

} // namespace zrv::core
