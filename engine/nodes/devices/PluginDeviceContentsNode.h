// The node of a plug-in device's contents: once per block it lets the plug-in
// process through its audio context (pluginhost/core/PluginAudioContext.h).
//
// Block, in order: the parameter nodes (container 0) queue their changes
// (queueParameterChange: held to 0..1, NaN as 0; a change of the last
// record's index replaces it); the value lists of message 15 are queued
// (the latest list wins per index, no-echo) and go back with report 16; the
// main and side-chain inputs are copied into the plug-in's input channels (a
// mono plug-in input takes (L+R)/2); the note translator writes the block's
// events; the time info is written; the plug-in processes; the fade runs
// (smoothstep of a gain moving 1/50 s per unit); the output is copied to
// outport 0 (a mono plug-in on both channels; a peak below 2^-23 becomes
// constant silence) or the output chains take it; the plug-in's note output
// becomes engine notes on outport 1 (offsets held non-decreasing, below the
// block's end); last, the output fx slot runs. With auto-suspend on, more
// than 2 x the sample rate of silent output with nothing that keeps it awake
// stops the plug-in's processing and disables the node; upstream activity, a
// parameter node waking, an open window or auto-suspend off enable it again.
//
// Restart (message 11): answered at once with report 12 while the plug-in
// does not process; else the output fades out, the node deactivates (which
// stops the plug-in's processing) and report 12 follows; the next message 0
// brings the new context and the next activate fades in from 0. Unload
// (message 13) stops the processing first, then report 14. A host that died
// (message 3 naming the current proxy, or a failed call of the context)
// leaves the node silent and disabled until message 0 brings a new context:
// no exception crosses the node.
//
// The calls go through the plug-in audio memory's block of the thread that
// runs the node's block (BlockTimeInfo::processorIndex: 0 on the audio
// thread, a worker's own index in a parallel block); calls outside a block
// (a deactivation by the node manager) are the audio thread's. A thread the
// memory has no block for leaves that block silent, the plug-in and its
// context as they were (reported once).
//
// The output fx slot (the model's "output_fx_chain", embedded: owned here,
// its object's node) takes the audio output and the note output (the
// plug-in's notes when it has a note output, else the notes that came in);
// outports 0 and 1 forward to the slot's outports, and to the node's own
// while there is no slot.
//
// What the host wrote into the block is outside input: the output event
// count is held to the list's capacity, records of other kinds are skipped,
// offsets are held to the block and velocities to 0..1.
//
// Threads: construction, initialize and the destructor on the model thread;
// everything else on the thread that runs the node's block.
#pragma once

#include "engine/nodes/devices/NestedDeviceChainNodes.h"
#include "engine/nodes/devices/PluginDeviceContentsMessages.h"
#include "engine/nodes/devices/PluginNoteTranslator.h"
#include "engine/nodes/devices/PluginOutputChainNodes.h"
#include "engine/nodes/tracks/ProcessCallbackList.h"
#include "engine/nodes/values/PluginDeviceParameterAtomNode.h"

#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/NodeOwner.h"
#include "engine/graph/Ports.h"
#include "engine/processors/NoteWriters.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace pluginhost {
class NotAutomatableParameterValues;
class PluginAudioContext;
class PluginHostProxy;
} // namespace pluginhost

namespace zrv::core {

class PluginDeviceContents;

// The model's values the node starts from.
struct PluginDeviceContentsSetup {
    int32_t deviceType = 0;
    int32_t autoSuspendMode = 2; // 0 off, 1 on, 2 from the plug-in
    int32_t timeAlignmentDelay = 0;
    bool supportsMpe = false;
    bool forceMpe = false;
    bool supportsVst3NoteExpressions = false;
    int32_t pitchBendRange = 48;
    bool keyExpressions = false; // room for VST 3 note expressions (a VST 3 plug-in)
    double sampleRate = 48000.0; // until the first block says
};

class alignas(64) PluginDeviceContentsNode final : public ComponentNodeWithChildren,
                                                   public PluginParameterChangeSink,
                                                   public engine::NodeEmbedder {
public:
    // 49.999996f: a fade of 1/50 s at every rate.
    static constexpr float kFadeRate = std::bit_cast<float>(0x4247FFFFu);
    // 2^-23: a smaller peak is silence.
    static constexpr float kSilenceThreshold = 1.1920929e-7f;
    static constexpr uint32_t kParameterStepRoom = 256;
    static constexpr uint32_t kPendingListRoom = 10;
    static constexpr uint32_t kNoteOutputCapacity = 64;
    static constexpr int32_t kMaxFrames = 1024;

    PluginDeviceContentsNode(engine::NodeOwner* contents, const PluginDeviceContentsSetup& setup);
    // Releases what the node still holds (model thread).
    ~PluginDeviceContentsNode() override;

    // 0: the audio output; 1: the note output (the plug-in's notes when it
    // has a note output, else the notes that came in); both after the
    // output fx slot.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0: audio in; 1: notes in; any other index is a caller's fault, as for
    // every node (notImplemented: ignored, or fatal with assertions on).
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    // Also the output fx slot's.
    void attachSettingsNode() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Fades in when the fade did not end at 1.
    void activate() noexcept VANTOR_NONBLOCKING override;
    // Silence; stops the plug-in's processing; sends a pending report 12.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The enclosing chain's upstream activity: 0 audio, 1 notes.
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    // One block (the process callback).
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // Queues a change into the context's list (see above).
    void queueParameterChange(int32_t parameterIndex, float value, bool noEcho) noexcept VANTOR_NONBLOCKING override;
    // The device is enabled (PluginDeviceNode).
    void setShouldProcess(bool shouldProcess) noexcept VANTOR_NONBLOCKING { mShouldProcess = shouldProcess; }

    // Set while the node is built (model thread) or by tests.
    void setSidechainNode(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING { mSidechainNode = node; }
    void setOutputChainsNode(PluginMultioutDeviceChainContainerNode* chains) noexcept VANTOR_NONBLOCKING
    {
        mOutputChainsNode = chains;
    }
    void setRootModuleNode(engine::EngineNode* module) noexcept VANTOR_NONBLOCKING { mRootModuleNode = module; }
    // Embeds the node of the slot (made when it has none, which registers it
    // as the slot's node) and feeds it the node's outputs. Model thread,
    // once, while the node is built; null or a node of another class leaves
    // the node without a slot.
    void embedOutputFxSlot(engine::NodeOwner* slot);
    // The slot disposed on its own: the outputs leave it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // --- state, for tests and the device node --------------------------------
    pluginhost::PluginAudioContext* audioContext() const noexcept VANTOR_NONBLOCKING { return mAudioContext; }
    pluginhost::PluginHostProxy* hostProxy() const noexcept VANTOR_NONBLOCKING { return mHostProxy; }
    bool isProcessing() const noexcept VANTOR_NONBLOCKING { return mIsProcessing; }
    int32_t deviceType() const noexcept VANTOR_NONBLOCKING { return mDeviceType; }
    bool isHostCrashed() const noexcept VANTOR_NONBLOCKING { return mHostCrashed; }
    bool shouldProcess() const noexcept VANTOR_NONBLOCKING { return mShouldProcess; }
    const PluginNoteTranslator& noteState() const noexcept VANTOR_NONBLOCKING { return mNoteState; }
    bool isRestartPending() const noexcept VANTOR_NONBLOCKING { return mRestartPending; }
    bool isWindowOpen() const noexcept VANTOR_NONBLOCKING { return mWindowOpen; }
    int32_t autoSuspendMode() const noexcept VANTOR_NONBLOCKING { return mAutoSuspendMode; }
    int64_t silentSamples() const noexcept VANTOR_NONBLOCKING { return mSilentSamples; }
    float fadeGain() const noexcept VANTOR_NONBLOCKING { return mFadeGain; }
    float fadeTarget() const noexcept VANTOR_NONBLOCKING { return mFadeTarget; }
    float fadeIncrement() const noexcept VANTOR_NONBLOCKING { return mFadeIncrement; }
    float fadeStep() const noexcept VANTOR_NONBLOCKING { return mFadeStep; }
    std::array<int32_t, 2> inputChannels() const noexcept VANTOR_NONBLOCKING { return mInputChannels; }
    std::array<int32_t, 2> sidechainChannels() const noexcept VANTOR_NONBLOCKING { return mSidechainChannels; }
    int32_t timeAlignmentDelay() const noexcept VANTOR_NONBLOCKING { return mTimeAlignmentDelay; }
    engine::EngineNode* noteDestinationNode() const noexcept VANTOR_NONBLOCKING { return mNoteDestinationNode; }
    const NodeChildContainerBase& parameterNodes() const noexcept VANTOR_NONBLOCKING { return mParameterNodes; }
    const engine::AudioOutport& audioOutport() const noexcept VANTOR_NONBLOCKING { return mAudioOutport; }
    const engine::EventOutport& noteOutport() const noexcept VANTOR_NONBLOCKING { return mNoteOutport; }
    NestedDeviceChainSlotNode* outputFxSlotNode() const noexcept VANTOR_NONBLOCKING { return mOutputFxSlotNode; }
    // Changes and events that found their list full, since construction.
    uint64_t droppedParameterChanges() const noexcept VANTOR_NONBLOCKING { return mDroppedParameterChanges; }
    // Output events of the host skipped (unknown kind) or beyond the list.
    uint64_t refusedOutputEvents() const noexcept VANTOR_NONBLOCKING { return mRefusedOutputEvents; }

private:
    enum class Call : uint8_t { Start, Process, Stop };

    // Processing of the block; false when the host failed or the thread has
    // no block of the plug-in audio memory.
    bool processBlock(engine::BlockTimeInfo* time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // A call of the context that no exception leaves: false when the host
    // failed (the node then takes it for dead).
    bool call(Call what, int32_t frames, bool inputActive, bool realtime, int32_t& result) noexcept VANTOR_NONBLOCKING;
    // beginProcessing on mProcessorIndex; false when the thread has no block
    // (nothing else changes) or the host failed (hostFailed).
    bool beginCall() noexcept VANTOR_NONBLOCKING;
    void hostFailed() noexcept VANTOR_NONBLOCKING;
    void releaseContext() noexcept VANTOR_NONBLOCKING;
    void releaseProxy() noexcept VANTOR_NONBLOCKING;
    void enable() noexcept VANTOR_NONBLOCKING;
    void disable() noexcept VANTOR_NONBLOCKING;
    void silenceOutputs() noexcept VANTOR_NONBLOCKING;
    void setFadeStepFor(double sampleRate) noexcept VANTOR_NONBLOCKING;
    void requestRestart() noexcept VANTOR_NONBLOCKING;
    void sendReadyToRestartIfPending() noexcept VANTOR_NONBLOCKING;
    void unload(int32_t requestId) noexcept VANTOR_NONBLOCKING;
    void takeContext(engine::Arguments& arguments) noexcept VANTOR_NONBLOCKING;
    void rebuildParameterSteps() noexcept VANTOR_NONBLOCKING;
    void queuePendingValueLists() noexcept VANTOR_NONBLOCKING;
    void copyInputs(engine::BlockTimeInfo* time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void copyInput(const engine::AudioBuffer* source, const std::array<int32_t, 2>& channels,
                   int32_t frames) noexcept VANTOR_NONBLOCKING;
    void writeTimeInfo(const engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void runFade(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void writeOutput(engine::BlockTimeInfo* time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void writeNoteOutput(const engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    bool mustStayAwake(int32_t result) const noexcept VANTOR_NONBLOCKING;
    void suspend() noexcept VANTOR_NONBLOCKING;
    void report(const char* text) noexcept VANTOR_NONBLOCKING;
    // The notes the slot and outport 1 take: the plug-in's with a note
    // output, else the incoming ones.
    engine::Outport* noteOutput() const noexcept VANTOR_NONBLOCKING;
    // Points the slot's note input and both outports where they belong now.
    void routeOutputs() noexcept VANTOR_NONBLOCKING;

    bool mIsProcessing = false;
    bool mHasNoteOutput = false;
    engine::AudioOutport mAudioOutport;
    engine::EventOutport mNoteOutport;
    engine::EngineNode* mSidechainNode = nullptr;
    PluginMultioutDeviceChainContainerNode* mOutputChainsNode = nullptr;
    NestedDeviceChainSlotNode* mOutputFxSlotNode = nullptr; // embedded, owned
    engine::ProxyAudioOutport mAudioOutput;                 // outport 0
    engine::ProxyEventOutport mNoteOutput;                  // outport 1
    engine::EngineNode* mRootModuleNode = nullptr;          // the plug-in root module's
    engine::Outport* mNoteSource = nullptr;
    PluginNoteTranslator mNoteState;
    engine::NoteMidiWriter mNoteMidiWriter;
    pluginhost::PluginHostProxy* mHostProxy = nullptr;       // one reference, the node's
    pluginhost::PluginAudioContext* mAudioContext = nullptr; // one reference, the node's
    engine::EngineNode* mNoteDestinationNode = nullptr;
    int32_t mDeviceType;
    int32_t mTimeAlignmentDelay;
    engine::AudioInport mAudioInport;
    OwnedNodeChildContainerBase mParameterNodes; // owns the parameter nodes
    ProcessCallbackList mParameterSteps;
    bool mParameterStepsDirty = true;
    bool mHostCrashed = false;
    bool mShouldProcess = true;
    bool mUpstreamEventsActive = false;
    bool mUpstreamAudioActive = false;
    int32_t mAutoSuspendMode;
    int64_t mSilentSamples = 0;
    bool mSupportsMpe;
    bool mForceMpe;
    bool mSupportsVst3NoteExpressions;
    int32_t mPitchBendRange;
    std::array<int32_t, 2> mInputChannels{-1, -1};
    std::array<int32_t, 2> mSidechainChannels{-1, -1};
    double mLastBeatPosition = 0.0;
    double mLastTimeInSeconds = 0.0;
    int64_t mLastSamplePosition = 0;
    double mFadeSampleRate = 0.0;
    float mFadeStep = 0.0f;
    float mFadeTarget = 1.0f;
    float mFadeIncrement = 0.0f;
    float mFadeGain = 1.0f;
    std::vector<pluginhost::NotAutomatableParameterValues*> mPendingValueLists; // each one reference
    // Per plug-in parameter index, the last pending value list that holds
    // it, while the lists are queued.
    static constexpr size_t kParameterIndexes = 65536;
    static_assert(kPendingListRoom <= 256);
    std::unique_ptr<uint8_t[]> mLatestList;
    bool mRestartPending = false;
    bool mWindowOpen = false;
    // The processing thread of the block under way, 0 outside one.
    int32_t mProcessorIndex = 0;
    bool mNoBlockReported = false;
    uint64_t mDroppedParameterChanges = 0;
    uint64_t mRefusedOutputEvents = 0;
};

// The node of a plug-in device's contents, as PluginDeviceContents makes
// it. Model thread.
engine::EngineNodePtr makePluginDeviceContentsNode(PluginDeviceContents& contents);

} // namespace zrv::core
