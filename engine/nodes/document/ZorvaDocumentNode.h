// The root of a project's audio graph: the node of zorva_document.
//
// The engine runs two of its operations per engine block: beginBlock, which
// applies the node manager's committed transactions, and process, the whole
// block. process fixes the block's order: the transport and the document
// time, the master track's sequencers, the time-signature data, the
// device's inputs, the note-source merge, the hardware-controller events,
// the track graph (the step list of collectSteps), the direct MIDI
// destinations, the outputs, the recording step, the port observers, and
// the load statistics that publish the engine's status.
//
// Members of the document become the root's member nodes; nine lists are
// mirrored into child containers (index: list):
//   0 engine_hardware_audio_sources     5 recorded_file_name_providers
//   1 engine_hardware_audio_destinations 6 port_observers
//   2 control_script_note_sources       7 midi_clock_master_components
//   3 direct_midi_note_destinations     8 hardware_controllers
//   4 per_user_engine_settings
// A member whose relationship is null, or whose class makes no node, is left
// out of the build and the block. The top-level track group's node is held
// through TrackOrTrackGroupNode; the master track's sequencers run through
// MasterTrackSequencing when the master track's node offers it.
//
// Ownership: the member nodes, the nodes left in the containers, the track
// group's node with its whole track graph and the transport's node with its
// related nodes are deleted with the root (their model objects forget
// them); a node removed from a container is disposed of with its model
// object.
//
// Outputs: every active destination (one with channels) is written to the
// device; a device channel that several destinations route to gets their
// sum, built in channel sums that are allocated on the model thread for
// every device output channel (at most 512) when the root is built and when
// it is made the root for a device (prepareForDevice). Sums cover every
// output channel, so destinations and routings need none of their own; a
// shared channel the sums do not reach yet is written by each destination
// directly (reported once) rather than left silent. Routing entries outside
// [0, min(512, output channels)) are ignored. Every write holds the frames
// to the 1024 the sums and temporaries have room for.
//
// Threads: construction, initialize and destruction on the model thread
// while the node is not (or no longer) the engine's root; beginBlock,
// process, messages and child edits on the audio thread (on the model
// thread during offline and test rendering, while the audio thread keeps
// away). Nothing on the audio thread allocates, locks or logs (reports go
// through the processor report ring).
#pragma once

#include "engine/nodes/hardware/HardwareControllerEvent.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/io/audio/Engine.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {
class BoolAttributeProcessor;
class IoDevice;
class MediaStatistics;
} // namespace engine

namespace zrv::core {

class AudioDestinationNode;
class ComputerKeyboardSourceNode;
class ControlScriptNoteSourceNode;
class DecimalValueAtomNode;
class EngineHardwareAudioDestinationNode;
class EngineSharedMemoryHelperNode;
class HardwareControllerMappingsNode;
class MonitoringRouterNode;
class OmniNoteSourceNode;
class OnscreenKeyboardSourceNode;
class SharedMemoryAnalysisAtomNode;
class TimeSignatureValueAtomNode;
class TrackOrTrackGroupNode;
class TransportNode;
class ZorvaDocument;

// The process-wide launch quantization (the ordinal of the document's
// launch_quantization), published by the root's build and message 0. Any
// thread.
int32_t launchQuantizationOrdinal() noexcept;

// What the root runs of the master track before the transport's
// time-signature data: its track, lane and clip sequencers and its
// automation lanes, in this order (TrackNode). A group without a master
// track's node has no master track step. Audio thread.
class MasterTrackSequencing {
public:
    virtual void processMasterSequencers(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~MasterTrackSequencing() = default;
};

// Where a root registers the ring the hardware-controller producers post to:
// the engine configuration's event target, which lives above this layer and
// is reached through the registry the program's runtime installs. Model
// thread.
class HardwareEventTargetRegistry {
public:
    // Makes ring the target, when a configuration exists.
    virtual void registerHardwareEventTarget(HardwareControllerEventRing& ring) = 0;
    // Clears the target when it is still ring.
    virtual void unregisterHardwareEventTarget(HardwareControllerEventRing& ring) = 0;

protected:
    ~HardwareEventTargetRegistry() = default;
};

// The process's registry (null: none, the start). Any thread.
void setHardwareEventTargetRegistry(HardwareEventTargetRegistry* registry) noexcept;
HardwareEventTargetRegistry* hardwareEventTargetRegistry() noexcept;

// The engine status record (the document's shared-memory helper), 52 bytes.
struct EngineStatusRecord {
    static constexpr size_t averageLoad = 0;          // float
    static constexpr size_t overload = 4;             // int32 0/1
    static constexpr size_t jitter = 8;               // float 0..1
    static constexpr size_t mediaReads = 12;          // int64 (unaligned)
    static constexpr size_t mediaMemory = 20;         // int64 (unaligned)
    static constexpr size_t readUnderrun = 28;        // int32 0/1
    static constexpr size_t writerPoolUse = 32;       // float
    static constexpr size_t writeUnderrun = 36;       // int32 0/1
    static constexpr size_t midiClockTempo = 40;      // float: the clock slave's tempo, 0 without one
    static constexpr size_t linkTempo = 44;           // float
    static constexpr size_t runningCompilations = 48; // int32
    static constexpr size_t bytes = 52;
};
static_assert(EngineStatusRecord::runningCompilations + 4 == EngineStatusRecord::bytes);

// The count of DSP-language compilations in progress that the status record
// publishes: the tresk atom adds to it on the model thread, the root stores
// it every block. Any thread.
void addRunningCompilations(int32_t delta) noexcept VANTOR_NONBLOCKING;
int32_t runningCompilations() noexcept VANTOR_NONBLOCKING;

// The CPU-load buffer record (short buffers): int32 index of the sample
// written last, then int16 block times in microseconds.
struct CpuLoadRecord {
    static constexpr size_t lastIndex = 0;
    static constexpr size_t samples = 4;
    static constexpr size_t bytesFor(int32_t capacity) noexcept { return samples + static_cast<size_t>(capacity) * 2; }
};

class ZorvaDocumentNode final : public ComponentNodeWithChildren, public engine::RootNode {
public:
    static constexpr uint32_t kContainerCount = 9;
    static constexpr int32_t kMaxDeviceChannels = 512;
    static constexpr int32_t kMaxFrames = 1024;
    static constexpr int32_t kLoadSlots = 16;
    static constexpr uint32_t kMaxScriptBuffers = 1022;
    static constexpr uint32_t kMaxControllerMappings = 256;
    static constexpr int32_t kOverloadTicks = 50;

    enum Container : uint32_t {
        kHardwareSources = 0,
        kHardwareDestinations = 1,
        kControlScriptSources = 2,
        kDirectMidiDestinations = 3,
        kPerUserSettings = 4,
        kRecordedFileNameProviders = 5,
        kPortObservers = 6,
        kMidiClockMasters = 7,
        kHardwareControllers = 8,
    };
    enum Message : int32_t {
        kLaunchQuantizationMessage = 0,   // int32
        kTotalProcessingDelayMessage = 1, // int32
        kCrashMessage = 2,
        kClearAllBuffersMessage = 3,
        kSoloAsCueMessage = 4, // bool
    };

    // Component-node defaults for the document; the containers empty.
    explicit ZorvaDocumentNode(ZorvaDocument& document);
    ~ZorvaDocumentNode() override;

    // The build (see the file comment); its last step registers the
    // hardware-event ring with the registry, when one is installed. Model
    // thread.
    void initialize() override;
    // The node is made the root for device (null: none): channel sums for
    // every output channel it has, and the hardware-event ring registered
    // again. Model thread, while the node is not run.
    void prepareForDevice(engine::IoDevice* device);

    // --- engine::RootNode
    engine::Processable& processable() noexcept VANTOR_NONBLOCKING override { return *this; }
    // NodeManager::applyPending of the current engine's node manager.
    void beginBlock() noexcept VANTOR_NONBLOCKING override;
    void setOverloadCountdown(int32_t blocks) noexcept VANTOR_NONBLOCKING override { mOverloadCountdown = blocks; }

    // 0 launch quantization, 1 total processing delay, 2 crash request
    // (ignored and reported once, unless the environment held
    // VANTOR_ALLOW_CRASH_REQUESTS=1 when the node was made: then the process
    // aborts through the crash handler), 3 clearAllBuffers, 4 solo as cue;
    // others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void clearAllBuffers() noexcept VANTOR_NONBLOCKING override;
    // The track group's steps, then each per-user-settings node's.
    void collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING override;
    bool usesStepList() const noexcept VANTOR_NONBLOCKING override { return true; }
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0-8; any other index ends the process ("Unknown track type").
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // 0-8; any other index ends the process ("verboten").
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // Not supported: an assertion while engine assertions are on.
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    // The whole block. Audio thread.
    void process(engine::BlockTimeInfo* engineTime) noexcept VANTOR_NONBLOCKING;
    void mergeNoteSources(engine::BlockTimeInfo* time, bool offline) noexcept VANTOR_NONBLOCKING;
    void processOutputs(engine::BlockTimeInfo* time, bool offline) noexcept VANTOR_NONBLOCKING;
    // The writes take the block's frames held to kMaxFrames.
    void writeDestination(engine::BlockTimeInfo* time, int32_t frames,
                          EngineHardwareAudioDestinationNode& destination) noexcept VANTOR_NONBLOCKING;
    void writeChannels(engine::BlockTimeInfo* time, int32_t frames, const engine::AudioBuffer& buffer,
                       const int32_t* routing, int32_t count) noexcept VANTOR_NONBLOCKING;
    void writeChannel(engine::BlockTimeInfo* time, int32_t frames, const engine::AudioBuffer& buffer, int32_t channel,
                      int32_t stride, int32_t deviceChannel) noexcept VANTOR_NONBLOCKING;
    void updateLoadStatistics(engine::BlockTimeInfo* engineTime, uint64_t start,
                              uint64_t end) noexcept VANTOR_NONBLOCKING;

    // The ring the hardware-controller producers post to, registered by the
    // build and prepareForDevice and let go of by the destructor.
    HardwareControllerEventRing& hardwareEvents() noexcept VANTOR_NONBLOCKING { return mHardwareEvents; }
    // Test and tool access (read on the thread that runs the blocks).
    const engine::BlockTimeInfo& documentTime() const noexcept VANTOR_NONBLOCKING { return mDocumentTime; }
    int32_t totalProcessingDelay() const noexcept VANTOR_NONBLOCKING { return mTotalProcessingDelay; }
    int32_t overloadCountdown() const noexcept VANTOR_NONBLOCKING { return mOverloadCountdown; }
    uint64_t loadInterval(int32_t slot) const noexcept VANTOR_NONBLOCKING { return mIntervals[slot & 15]; }
    float loadRatio(int32_t slot) const noexcept VANTOR_NONBLOCKING { return mRatios[slot & 15]; }
    int32_t loadSlot() const noexcept VANTOR_NONBLOCKING { return mLoadIndex; }
    float jitter() const noexcept VANTOR_NONBLOCKING { return mJitter; }
    uint64_t skippedScriptBuffers() const noexcept VANTOR_NONBLOCKING { return mSkippedScriptBuffers; }
    uint64_t ignoredRoutingEntries() const noexcept VANTOR_NONBLOCKING { return mIgnoredRoutingEntries; }
    uint64_t ignoredCrashRequests() const noexcept VANTOR_NONBLOCKING { return mIgnoredCrashRequests; }
    // Writes of a shared channel that had no sum, made directly instead.
    uint64_t unsummedSharedWrites() const noexcept VANTOR_NONBLOCKING { return mUnsummedSharedWrites; }
    TrackOrTrackGroupNode* trackGroupNode() const noexcept VANTOR_NONBLOCKING { return mTrackGroup; }
    TransportNode* transportNode() const noexcept VANTOR_NONBLOCKING { return mTransport; }
    // The node of the transport's time-signature atom (made with the
    // transport's node, before the track group is attached), or null.
    TimeSignatureValueAtomNode* timeSignatureNode() const noexcept VANTOR_NONBLOCKING { return mTimeSignature; }
    // The master track's sequencing step the root runs, or null.
    MasterTrackSequencing* masterTrackSequencing() const noexcept VANTOR_NONBLOCKING { return mMasterTrack; }
    uint8_t writerCount(int32_t channel) const noexcept VANTOR_NONBLOCKING
    {
        return channel >= 0 && channel < kMaxDeviceChannels ? mWriterCounts[static_cast<size_t>(channel)] : 0;
    }
    engine::BoolAttributeProcessor* soloAsCueProcessor() const noexcept VANTOR_NONBLOCKING { return mSoloAsCue.get(); }
    // Model thread, for a track group node made apart from the document's
    // (tests with a stand-in group): held, attached and built as the build
    // does with the document's.
    void setTrackGroupNode(TrackOrTrackGroupNode* group);

private:
    struct Temporaries;

    // The node of a member, made when it has none; null for none. Recorded
    // among the members the root deletes. Model thread.
    engine::EngineNode* memberNode(engine::NodeOwner* owner);
    void allocateChannelSums(int32_t channels);
    engine::IoDevice* device() const noexcept VANTOR_NONBLOCKING;
    bool routable(int32_t channel) const noexcept VANTOR_NONBLOCKING
    {
        return channel >= 0 && channel < mRoutableChannels;
    }
    void applyHardwareEvents() noexcept VANTOR_NONBLOCKING;
    void writeStatusRecord(engine::Engine* engine) noexcept VANTOR_NONBLOCKING;

    ZorvaDocument& mDocument;

    // Load statistics.
    int32_t mLoadIndex = 0;
    float mRatios[kLoadSlots] = {};
    uint64_t mIntervals[kLoadSlots] = {};
    uint64_t mPreviousStart = 0;
    float mJitter = 0.0f;

    std::array<uint8_t, kMaxDeviceChannels> mWriterCounts{};
    std::array<engine::AudioBufferPtr, kMaxDeviceChannels> mChannelSums{};
    // Device channels the tables cover: min(512, output channels), read at
    // the start of every block.
    int32_t mRoutableChannels = 0;

    TransportNode* mTransport = nullptr;
    TimeSignatureValueAtomNode* mTimeSignature = nullptr;
    engine::EngineNode* mCueMarkerTimeline = nullptr;
    engine::BlockTimeInfo mDocumentTime;
    engine::BlockTimeInfo mOversampled[4];
    engine::EngineNode* mMetronome = nullptr;
    NodeChildContainerBase mContainers[kContainerCount];
    engine::EngineNode* mMidiTimecode = nullptr;
    AudioDestinationNode* mPreviewDestination = nullptr;
    AudioDestinationNode* mCueDestination = nullptr;
    MonitoringRouterNode* mMonitoringRouter = nullptr;
    OmniNoteSourceNode* mOmni = nullptr;
    ComputerKeyboardSourceNode* mComputerKeyboard = nullptr;
    OnscreenKeyboardSourceNode* mOnscreenKeyboard = nullptr;
    TrackOrTrackGroupNode* mTrackGroup = nullptr;
    MasterTrackSequencing* mMasterTrack = nullptr;
    std::unique_ptr<engine::ProcessorDescription> mSoloAsCueDescription;
    std::unique_ptr<engine::BoolAttributeProcessor> mSoloAsCue;
    engine::EngineNode* mDocumentState = nullptr;
    engine::EngineNode* mPreviewDocumentState = nullptr;
    EngineSharedMemoryHelperNode* mSharedMemoryHelper = nullptr;
    SharedMemoryAnalysisAtomNode* mCpuLoad = nullptr;
    int32_t mCpuLoadType = -1;
    int32_t mCpuLoadCapacity = 0;
    int32_t mCpuLoadWriteIndex = 0;
    DecimalValueAtomNode* mCueMix = nullptr;
    DecimalValueAtomNode* mCueLevel = nullptr;
    const engine::MediaStatistics* mMediaStatistics = nullptr;
    int32_t mOverloadCountdown = 0;
    int32_t mTotalProcessingDelay = 0;
    HardwareControllerEventRing mHardwareEvents;

    // Per block, in room of the build.
    std::array<ControlScriptNoteSourceNode*, kMaxScriptBuffers> mMergedScripts{};
    std::array<HardwareControllerMappingsNode*, kMaxControllerMappings> mMappings{};
    std::unique_ptr<Temporaries> mTemporaries;
    uint64_t mSkippedScriptBuffers = 0;
    uint64_t mIgnoredRoutingEntries = 0;
    uint64_t mIgnoredCrashRequests = 0;
    uint64_t mUnsummedSharedWrites = 0;
    bool mCrashRequestsAllowed;

    // Member nodes deleted with the root.
    static constexpr size_t kMaxMembers = 24;
    engine::EngineNode* mMembers[kMaxMembers] = {};
    size_t mMemberCount = 0;
};

} // namespace zrv::core
