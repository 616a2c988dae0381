// The audio sources and the selectable note source: what a destination or a
// source selector pulls from another part of the document or from a
// hardware input.
//
// - SelectableAudioSourceNode and SelectableNoteSourceNode: an output
//   pointer set by the producer and the recording delay (message 0, and for
//   notes the MIDI channel as message 0, the delay as 1).
// - SendAudioSourceNode: silent while any of the track mixers it mutes from
//   is muted; those mixers' nodes are its child container 0 (non-owning).
//   A mixer whose object is gone leaves by its index (message 0).
// - EngineHardwareAudioSourceNode: a stereo buffer of its own that the
//   document's root node fills from the device by the channel routing
//   (HardwareChannelRouting.h), metered by its VU meter node.
//
// Threads: constructors, initialize and destructors on the model thread;
// the rest on the audio thread.
#pragma once

#include "engine/nodes/routing/HardwareChannelRouting.h"
#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/routing/SelectableAudioSourceMessages.h"
#include "engine/nodes/routing/SelectableNoteSourceMessages.h"
#include "engine/nodes/routing/SendAudioSourceMessages.h"

#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>
#include <source_location>

namespace zrv::core {

class EngineDeviceMidiNoteDestinationNode;
class EngineHardwareAudioSource;
class SelectableAudioSource;
class SelectableNoteSource;
class SendAudioSource;

class SelectableAudioSourceNode final : public AudioSourceNode {
public:
    explicit SelectableAudioSourceNode(SelectableAudioSource& source);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    int32_t getRecordingCompensationDelay(int32_t x, int32_t y) const noexcept VANTOR_NONBLOCKING override;
    int32_t recordingDelay() const noexcept VANTOR_NONBLOCKING { return mRecordingDelay; }

private:
    int32_t mRecordingDelay;
};

// What a send source asks of a track mixer's node: whether the mixer's mute
// result (the first value of output 0 of its mute and solo expression) is
// set. The track mixer module node implements it. Audio thread.
class TrackMuteState {
public:
    virtual bool isMuteResultSet() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TrackMuteState() = default;
};

class SendAudioSourceNode final : public AudioSourceNode {
public:
    // The mixers' nodes of track_mixers_to_mute_from join container 0 in
    // initialize.
    explicit SendAudioSourceNode(SendAudioSource& source);
    void initialize() override;

    // Container 0 only; any other ends the process ("Illegal state: Unknown
    // child type"). The mixers stay their tracks' children.
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0: the entry at the index leaves container 0 (an index past the end is
    // ignored); others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // The engine's silent buffer while a listed mixer is muted, else the
    // output pointer's buffer.
    const engine::AudioBuffer* getAudioBuffer() const noexcept VANTOR_NONBLOCKING override;

    const NodeChildContainerBase& mixers() const noexcept VANTOR_NONBLOCKING { return mMixers; }

private:
    // "Illegal state: Unknown child type", naming the caller.
    [[noreturn]] static void unknownChildType(std::source_location where = std::source_location::current()) noexcept;

    NodeChildContainerBase mMixers;
};

class EngineHardwareAudioSourceNode final : public AudioSourceNode, public engine::NodeEmbedder {
public:
    static constexpr int32_t kFrames = 1024;

    // Takes the routing and the bus type; the meter comes in initialize.
    explicit EngineHardwareAudioSourceNode(EngineHardwareAudioSource& source);
    ~EngineHardwareAudioSourceNode() override;

    // The VU meter's node (made when it has none, owned here) reads the
    // source's outport and meters while the user interface wants values.
    void initialize() override;
    // Model thread, while the node is built: the meter node (owned; null for
    // none). initialize passes the vu_meter's node.
    void attachMeter(engine::EngineNode* meter);

    bool isExternalInput(const engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING override;
    const engine::AudioBuffer* getAudioBuffer() const noexcept VANTOR_NONBLOCKING override;
    // hardwareRecordingCompensation on the current engine's device, with the
    // process-wide compensateLatencyForAudioRecording as it is now (the
    // document's latest setting).
    int32_t getRecordingCompensationDelay(int32_t x, int32_t y) const noexcept VANTOR_NONBLOCKING override;

    const ChannelRouting& routing() const noexcept VANTOR_NONBLOCKING { return mRouting; }
    bool hasChannels() const noexcept VANTOR_NONBLOCKING { return mRouting.count > 0; }
    int32_t busType() const noexcept VANTOR_NONBLOCKING { return mBusType; }
    engine::AudioOutport& ownOutport() noexcept VANTOR_NONBLOCKING { return mOwnOutport; }
    engine::EngineNode* meter() const noexcept VANTOR_NONBLOCKING { return mMeter; }
    // The meter's node disposed on its own: let go of it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    // The meter's cached callback, after the root node read the inputs.
    void runMeter(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioOutport mOwnOutport;
    ChannelRouting mRouting;
    int32_t mBusType;
    engine::EngineNode* mMeter = nullptr; // owned
};

// A hardware source's recording compensation (frames) for a recorder's x
// and y: x when the engine is not running, the document does not compensate
// or the routing names no channel the device has; else the device's input
// latency of the first such channel plus y, and, when the device says that
// latency includes its output latency, plus x and the output latency.
int32_t hardwareRecordingCompensation(const engine::IoDevice* device, bool running, bool compensate,
                                      const ChannelRouting& routing, int32_t x, int32_t y) noexcept VANTOR_NONBLOCKING;

class SelectableNoteSourceNode final : public NoteSourceNode {
public:
    explicit SelectableNoteSourceNode(SelectableNoteSource& source);

    // 0: marks the old and the new channel in the destination's reset mask
    // (when it feeds one), then takes the channel (AND 15); 1: the delay.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    int32_t getRecordingCompensationDelay(int32_t x) const noexcept VANTOR_NONBLOCKING override;

    int32_t midiChannel() const noexcept VANTOR_NONBLOCKING { return mMidiChannel; }
    // A channel of 0 to 15 other than the current one, marked as message 0
    // marks it; any other value changes nothing. The MIDI-out routing
    // component's channel input.
    void setMidiChannel(int32_t channel) noexcept VANTOR_NONBLOCKING;
    int32_t recordingDelay() const noexcept VANTOR_NONBLOCKING { return mRecordingDelay; }
    // Set and cleared by the device MIDI destination that it feeds.
    void setDestination(EngineDeviceMidiNoteDestinationNode* destination) noexcept VANTOR_NONBLOCKING
    {
        mDestination = destination;
    }
    EngineDeviceMidiNoteDestinationNode* destination() const noexcept VANTOR_NONBLOCKING { return mDestination; }

private:
    // Marks the old and the new channel in the destination, then takes it.
    void takeMidiChannel(int32_t channel) noexcept VANTOR_NONBLOCKING;

    int32_t mMidiChannel;
    int32_t mRecordingDelay;
    EngineDeviceMidiNoteDestinationNode* mDestination = nullptr;
};

} // namespace zrv::core
