// Nested device chains and the containers that hold them.
//
// NestedDeviceChainNode: a channel of its own inside a container device: a
// device chain (owned) and an optional chain mixer (DeviceChainMixerModuleNode,
// owned; a new one arrives by kMixerMessage), its input delay, a note-channel filter and override, and
// a dedicated note input (a note outport of 64 events, made with the node,
// that its container fills each block while the chain uses it). Outports 0 (audio) and 1 (notes) are proxies:
// while the chain or its mixer has work they point at the mixer's output
// (the chain's without a mixer) and the chain's notes; otherwise at the
// inputs, so that an idle or inactive chain passes its input through. An
// inactive chain is reset and disables itself. A plug-in output chain's
// node derives from it (PluginOutputChainNodes.h).
//
// NestedDeviceChainSlotNode: one nested chain (replaced by message 0) run
// with the presence of audio and notes at its inputs.
//
// MultiNestedDeviceChainContainerNode: the base of every multi-chain
// container: the chains (child container 0, owned) read the container's
// inputs; outport 0 is the container's own stereo output that the derived
// processes fill, of the engine's block size when the node is made. ParallelNestedDeviceChainContainerNode runs every chain
// and sums their audio; it copies each note event into the dedicated input
// of every chain whose filter passes it, on the override channel. The
// per-block marks (note input this block, dedicated input written) are kept
// on each chain, so the container has no limit of chains of its own.
//
// DeviceChainMixerModuleNode: the mixer of a nested chain, with three audio
// sources (pre-fader: the mixer's input; post-fader; post-fader after the
// compensation delay) and a mute combiner whose second input the enclosing
// track mixer's mute value joins once bound (kBindTrackMuteMessage); the
// track mixer's node tells it when that value goes (TrackMuteFollower).
//
// Threads: construction, initialize, attachSettingsNode and destruction on
// the model thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/devices/DeviceChainNode.h"
#include "engine/nodes/tracks/MixerModuleNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/Ports.h"
#include "engine/processors/BoolExpressionProcessor.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class AudioSourceNode;
class DeviceChainMixerModule;
class MultiNestedDeviceChainContainer;
class NestedDeviceChain;
class NestedDeviceChainSlot;

// ---- DeviceChainMixerModuleNode

class alignas(64) DeviceChainMixerModuleNode final : public MixerModuleNode, public TrackMuteFollower {
public:
    // One Pointer: the enclosing track mixer's node (TrackMixerModuleNode),
    // whose mute value it follows (null unbinds).
    static constexpr int32_t kBindTrackMuteMessage = 3;

    explicit DeviceChainMixerModuleNode(DeviceChainMixerModule& module);
    ~DeviceChainMixerModuleNode() override;

    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    // The plain expression over the combined mute.
    void buildMuteExpression() override;

    AudioSourceNode* preFaderSource() const noexcept VANTOR_NONBLOCKING { return mPreFader; }
    AudioSourceNode* postFaderSource() const noexcept VANTOR_NONBLOCKING { return mPostFader; }
    AudioSourceNode* delayedPostFaderSource() const noexcept VANTOR_NONBLOCKING { return mDelayedPostFader; }
    bool isBoundToTrack() const noexcept VANTOR_NONBLOCKING { return mTrackMute != nullptr; }
    void trackMuteChanged(engine::Outport* mute) noexcept VANTOR_NONBLOCKING override;
    // Leaves the track mixer it follows.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

protected:
    void inputChanged() noexcept VANTOR_NONBLOCKING override;

private:
    // The combiner over the own and the track's mute value, or the one
    // there is.
    void connectMutes() noexcept VANTOR_NONBLOCKING;

    DeviceChainMixerModule& mChainModule;
    engine::BoolOrProcessor* mCombiner = nullptr; // the extra processor
    AudioSourceNode* mPreFader = nullptr;
    AudioSourceNode* mPostFader = nullptr;
    AudioSourceNode* mDelayedPostFader = nullptr;
    engine::Outport* mTrackMute = nullptr;
};

// ---- NestedDeviceChainNode

class alignas(64) NestedDeviceChainNode : public ComponentNode, public engine::NodeEmbedder {
public:
    static constexpr int32_t kIsForDrumsMessage = 0;            // Bool
    static constexpr int32_t kHasDedicatedNoteInputMessage = 1; // Bool
    static constexpr int32_t kPlayNoteMessage = 2;              // Int32
    static constexpr int32_t kActiveMessage = 3;                // Bool
    static constexpr int32_t kCompensationLatencyMessage = 4;   // DeviceDelayArguments
    static constexpr int32_t kFilterNoteChannelMessage = 5;     // Int32, -1 none
    static constexpr int32_t kOverrideNoteChannelMessage = 6;   // Int32, -1 none
    static constexpr int32_t kMixerMessage = 7;                 // Object: the mixer's node, or null
    static constexpr int32_t kContainerInputMessage = 8;        // ContainerInputArguments
    static constexpr uint32_t kDedicatedNoteCapacity = 64;

    // Message 8's pack: a new container input (owned by the pack until the
    // node swaps it for its old one, which the pack frees on the model
    // thread) and its frames.
    class ContainerInputArguments final : public engine::Arguments {
    public:
        explicit ContainerInputArguments(std::unique_ptr<engine::AudioOutport> input, int32_t frames);
        ~ContainerInputArguments() override;
        std::unique_ptr<engine::AudioOutport> port;
    };

    explicit NestedDeviceChainNode(NestedDeviceChain& chain);
    ~NestedDeviceChainNode() override;

    // 0 the audio proxy, 1 the note proxy.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0 audio, 1 notes.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;
    // Always process.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void reset() noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // What the container found at the inputs this block.
    void setActive(bool audio, bool notes) noexcept VANTOR_NONBLOCKING;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- for containers --------------------------------------------------------
    bool isChainActive() const noexcept VANTOR_NONBLOCKING { return mActive; }
    // What the last setActive found at the audio input.
    bool audioInputActive() const noexcept VANTOR_NONBLOCKING { return mAudioActive; }
    bool hasDedicatedNoteInput() const noexcept VANTOR_NONBLOCKING { return mHasDedicatedNoteInput; }
    int32_t filterNoteChannel() const noexcept VANTOR_NONBLOCKING { return mFilterNoteChannel; }
    int32_t overrideNoteChannel() const noexcept VANTOR_NONBLOCKING { return mOverrideNoteChannel; }
    int32_t playNote() const noexcept VANTOR_NONBLOCKING { return mPlayNote; }
    bool isForDrums() const noexcept VANTOR_NONBLOCKING { return mIsForDrums; }
    // The dedicated input's events (null without one).
    engine::EventOutport* dedicatedNotes() const noexcept VANTOR_NONBLOCKING { return mDedicated.get(); }
    // Whether the chain ran in the last process (its callback ran).
    bool ran() const noexcept VANTOR_NONBLOCKING { return mRan; }
    DeviceChainNode* chain() const noexcept VANTOR_NONBLOCKING { return mChain; }
    DeviceChainMixerModuleNode* mixer() const noexcept VANTOR_NONBLOCKING { return mMixer; }
    // The container's per-block marks.
    bool noteInputThisBlock = false;
    bool dedicatedWritten = false;
    // What a selector or the drum pads keep of the chain between blocks:
    // whether it runs (the running list, the playing pads), the effect
    // selector's fade offsets in the block (-1 none) and fade position, the
    // keys whose note-on it received, and a merge cursor. Kept on the chain
    // so that a container has no limit of chains of its own; the container
    // resets them (and empties the dedicated input) when the chain joins
    // it.
    bool running = false;
    int32_t fadeIn = -1;
    int32_t fadeOut = -1;
    int32_t fadePosition = 0;
    uint16_t mergeCursor = 0;
    uint64_t heldKeys[2] = {};
    void resetContainerMarks() noexcept VANTOR_NONBLOCKING;
    // The stereo buffer of the engine block size that an effect selector
    // writes the chain's faded input into: made here on the model thread
    // before the chain joins the selector, owned by the chain. It has no
    // buffer while no engine block size is set; a later call remakes one
    // that is missing or smaller than the block size (message 8, so that
    // the swap happens between blocks and the chain's input follows it).
    void prepareContainerInput();
    // prepareContainerInput for the node of each chain of a container's
    // list (made when missing), before the container's node adopts them.
    static void prepareContainerInputs(const ostrel::core::OneToManyRelationship& chains);
    engine::AudioOutport* containerInput() const noexcept VANTOR_NONBLOCKING { return mContainerInput.get(); }
    // What a container that feeds the chain through its container input
    // connects: that input, the silent outport while it has none.
    engine::Outport* containerInputOrSilence() const noexcept VANTOR_NONBLOCKING;

private:
    void updateOutputs() noexcept VANTOR_NONBLOCKING;
    void takeMixer(DeviceChainMixerModuleNode* mixer) noexcept VANTOR_NONBLOCKING;
    void selectAudioOutput() noexcept VANTOR_NONBLOCKING;
    // Swaps the container input for the port's, reconnecting the chain's
    // audio input when it read the old one.
    void takeContainerInput(std::unique_ptr<engine::AudioOutport>& port) noexcept VANTOR_NONBLOCKING;
    bool hasWork() const noexcept VANTOR_NONBLOCKING;
    engine::Outport* audioInput() const noexcept VANTOR_NONBLOCKING;
    engine::Outport* noteInput() const noexcept VANTOR_NONBLOCKING;

    NestedDeviceChain& mModel;
    engine::Outport* mEmptyNotes; // what an unconnected note input reads
    DeviceChainNode* mChain = nullptr;
    DeviceChainMixerModuleNode* mMixer = nullptr;
    std::unique_ptr<engine::EventOutport> mDedicated;
    std::unique_ptr<engine::AudioOutport> mContainerInput;
    int32_t mContainerInputFrames = -1; // model thread: what was made last, -1 nothing
    engine::ProxyAudioOutport mAudioProxy;
    engine::ProxyEventOutport mNotesProxy;
    engine::Outport* mAudioIn = nullptr;
    engine::Outport* mNoteIn = nullptr;
    bool mIsForDrums = false;
    bool mHasDedicatedNoteInput = false;
    int32_t mPlayNote = 60;
    bool mActive = true;
    int32_t mFilterNoteChannel = -1;
    int32_t mOverrideNoteChannel = -1;
    bool mAudioActive = false;
    bool mNotesActive = false;
    bool mRan = false;
};

// ---- NestedDeviceChainSlotNode

class alignas(64) NestedDeviceChainSlotNode final : public ComponentNode, public engine::NodeEmbedder {
public:
    static constexpr int32_t kChainMessage = 0; // Object: the chain's node, or null

    explicit NestedDeviceChainSlotNode(NestedDeviceChainSlot& slot);
    ~NestedDeviceChainSlotNode() override;

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    // process while there is a chain.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    NestedDeviceChainNode* chain() const noexcept VANTOR_NONBLOCKING { return mChain; }
    bool isRunning() const noexcept VANTOR_NONBLOCKING { return mRunning; }

private:
    void takeChain(NestedDeviceChainNode* chain) noexcept VANTOR_NONBLOCKING;

    NestedDeviceChainSlot& mSlot;
    engine::Outport* mEmptyNotes;
    NestedDeviceChainNode* mChain = nullptr;
    engine::ProxyAudioOutport mAudioProxy;
    engine::ProxyEventOutport mNotesProxy;
    engine::Outport* mAudioIn = nullptr;
    engine::Outport* mNoteIn = nullptr;
    bool mRunning = false;
};

// ---- MultiNestedDeviceChainContainerNode

class alignas(64) MultiNestedDeviceChainContainerNode : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t kChainContainer = 0;

    explicit MultiNestedDeviceChainContainerNode(MultiNestedDeviceChainContainer& container);
    ~MultiNestedDeviceChainContainerNode() override;

    // 0: the container's output.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0 audio, 1 notes: stored, and passed to every chain.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // Inport and outport 0 stereo audio, 1 notes: what the module that runs
    // the container (a device's graph) wires.
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void attachSettingsNode() override;

    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Container 0 only; another is a broken contract (an assertion naming
    // the index).
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    const NodeChildContainerBase& chains() const noexcept VANTOR_NONBLOCKING { return mChains; }
    NestedDeviceChainNode* chainAt(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<NestedDeviceChainNode*>(mChains.at(index));
    }
    bool isRunning() const noexcept VANTOR_NONBLOCKING { return mRunning; }
    // Note events the container lost: those a full dedicated input did not
    // keep, and those its own note outputs had no room for.
    uint64_t droppedNoteCount() const noexcept VANTOR_NONBLOCKING { return mDropped; }

protected:
    // What a chain's inport 1 reads; default the note input.
    virtual engine::Outport* noteInputForChildren() const noexcept VANTOR_NONBLOCKING;
    // What the chain's inport 0 reads; default the audio input.
    virtual engine::Outport* audioInputFor(NestedDeviceChainNode& chain) const noexcept VANTOR_NONBLOCKING;
    // After an edit, with the chain's index (before its removal); default
    // nothing.
    virtual void chainAdded(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING;
    virtual void chainRemoved(NestedDeviceChainNode& chain, uint32_t index) noexcept VANTOR_NONBLOCKING;
    virtual void chainsCleared() noexcept VANTOR_NONBLOCKING;
    // Wakes the enclosing root generic module node, if any.
    void wakeEnclosingModule() noexcept VANTOR_NONBLOCKING;

    engine::Outport* audioInput() const noexcept VANTOR_NONBLOCKING;
    engine::Outport* noteInput() const noexcept VANTOR_NONBLOCKING;
    engine::AudioOutport& output() noexcept VANTOR_NONBLOCKING { return mOutput; }
    void setRunning(bool running) noexcept VANTOR_NONBLOCKING { mRunning = running; }

    uint64_t mDropped = 0;

private:
    void connectChain(NestedDeviceChainNode& chain) noexcept VANTOR_NONBLOCKING;

    MultiNestedDeviceChainContainer& mContainer;
    OwnedNodeChildContainerBase mChains;
    engine::Outport* mAudioIn = nullptr;
    engine::Outport* mNoteIn = nullptr;
    engine::AudioOutport mOutput;
    bool mRunning = false;
};

// ---- ParallelNestedDeviceChainContainerNode

class alignas(64) ParallelNestedDeviceChainContainerNode final : public MultiNestedDeviceChainContainerNode {
public:
    using MultiNestedDeviceChainContainerNode::MultiNestedDeviceChainContainerNode;

    // process while it holds a chain.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    static constexpr int32_t kChannels = 16;
    // Events sorted by channel on the stack; a longer block scans.
    static constexpr uint16_t kSortedEvents = 1024;

    void routeNote(NestedDeviceChainNode& chain, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
};

} // namespace zrv::core
