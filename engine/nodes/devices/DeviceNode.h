// The node of a device in a chain, and the chain's meter node.
//
// DeviceNode wraps the device's contents node (a native device's
// DeviceContentsNode) with what makes a device a device in a chain:
//
//   chain audio --+--> dry audio delay --> bypass A --+
//                 +--> contents in 0                  |
//   chain notes --+--> input note mute --> contents in 1
//                 +--> dry note delay ---> note switch A
//   contents out 0 ------------------------> bypass B --> outport 0
//   contents out 1 ------------------------> note switch B --> outport 1
//
// The enable signal (the enabled atom's node, outport 0) drives the bypass
// crossfader (a fading switcher: about 10 ms from wet to dry), the note
// switch and the input note mute. The dry delays are device_contents_delay
// samples, so that bypassing does not move the signal in time. Without a
// contents node only the dry path runs (both sides of the crossfader read
// the input, notes pass the dry note delay); that is logged once.
//
// Run rules per block: a device with a note output (or a dry note delay)
// runs its contents while the note switch holds notes or the enable signal
// is true or changes; one with an audio output also until the crossfade
// reaches the dry side; one with neither output never runs its contents
// (they are deactivated) and has no outports.
//
// The activity word (the first 32 bits of the device's shared-memory
// record) is 1 while the node is active and has a process callback; the
// user interface reads it. Relaxed atomic stores.
//
// The nodes of the device's parts (enabled, output_meter, the output
// sources, the modulator grid, the shared-memory helper) and the contents
// node are made from their objects while the node is built and owned here;
// one disposed on its own is let go of (NodeEmbedder).
//
// DeviceChainMeterNode: a level meter and a note indicator (the meter's
// vu_meter and note_trigger_led nodes, owned), run in that order.
//
// Threads: construction, initialize, attachSettingsNode and destruction on
// the model thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/tracks/ProcessCallbackList.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/Ports.h"
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/NoteSwitchProcessors.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class AudioSourceNode;
class Device;
class DeviceChainMeter;
class EngineSharedMemoryHelperNode;
class NoteSourceNode;

// ---- DeviceChainMeterNode

class alignas(64) DeviceChainMeterNode final : public ComponentNode, public engine::NodeEmbedder {
public:
    explicit DeviceChainMeterNode(DeviceChainMeter& meter);
    ~DeviceChainMeterNode() override;

    // The component steps, then the level meter and the note indicator from
    // the meter's objects, parented here.
    void initialize() override;

    // 0: the level meter's audio; 1: the indicator's notes. Each refreshed.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // process while either part has a callback.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // The level meter, then the note indicator.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::EngineNode* levelMeter() const noexcept VANTOR_NONBLOCKING { return mLevel; }
    engine::EngineNode* noteIndicator() const noexcept VANTOR_NONBLOCKING { return mIndicator; }

private:
    engine::EngineNode* mLevel = nullptr;
    engine::EngineNode* mIndicator = nullptr;
};

// ---- DeviceNode

// Message 1's pack: the delay and the stores of both dry delays, made on the
// model thread; the replaced stores travel back in it.
class DeviceDelayArguments final : public engine::Arguments {
public:
    explicit DeviceDelayArguments(int32_t delay);
    ~DeviceDelayArguments() override;
    std::unique_ptr<engine::DelayArguments> audio;
    std::unique_ptr<engine::DelayArguments> notes;
};

class alignas(64) DeviceNode : public ComponentNodeWithChildren, public engine::NodeEmbedder {
public:
    static constexpr int32_t kMaxContentsDelay = 1 << 21;
    static constexpr uint32_t kStepRoom = 9;

    // Message ids (Device::Message).
    static constexpr int32_t kContentsMessage = 0;
    static constexpr int32_t kContentsDelayMessage = 1;
    static constexpr int32_t kEffectiveActiveMessage = 2;
    static constexpr int32_t kHasAudioOutputMessage = 3;
    static constexpr int32_t kHasNoteOutputMessage = 4;

    // The output flags and effective_active from the device. Model thread.
    explicit DeviceNode(Device& device);
    ~DeviceNode() override;

    // 0: the bypass crossfader's outport with an audio output, else null;
    // 1: the note switch's outport with a note output or a dry note delay,
    // else null.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0: the audio input (a change rewires); 1: the notes, to the input note
    // mute and the dry note delay (null disconnects both).
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The activity word follows whether there is a callback.
    void processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;
    // process while there is no contents node (the dry path), or the
    // contents or the output meter has a callback; else empty.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    // The input note mute releases its notes; the contents are reset.
    void reset() noexcept VANTOR_NONBLOCKING override;
    // Activates or deactivates to match effective_active.
    virtual void syncActivation() noexcept VANTOR_NONBLOCKING;

    // One block (the process callback).
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- for the chain ---------------------------------------------------
    bool hasAudioOutput() const noexcept VANTOR_NONBLOCKING { return mHasAudioOutput; }
    bool hasNoteOutput() const noexcept VANTOR_NONBLOCKING { return mHasNoteOutput; }
    bool isEffectiveActive() const noexcept VANTOR_NONBLOCKING { return mEffectiveActive; }
    // A note output or a nonzero dry note delay: notes leave through outport 1.
    bool passesNotes() const noexcept VANTOR_NONBLOCKING { return mHasNoteOutput || mDryNotes->getDelay() != 0; }
    // The chain's facts of this block; a change is passed to the contents,
    // the wet paths are rewired and the node refreshed.
    void setInputPresence(bool audio, bool notes) noexcept VANTOR_NONBLOCKING;
    // The input note mute releases its held notes in the next block.
    void releaseHeldNotes() noexcept VANTOR_NONBLOCKING;
    // Whether the note switch holds a note on either input.
    bool holdsNotes() const noexcept VANTOR_NONBLOCKING;
    DeviceChainMeterNode* outputMeter() const noexcept VANTOR_NONBLOCKING { return mMeter; }

    // --- state, for tests --------------------------------------------------
    ComponentNode* contents() const noexcept VANTOR_NONBLOCKING { return mContents; }
    engine::EngineNode* enableNode() const noexcept VANTOR_NONBLOCKING { return mEnable; }
    const engine::FadingAudioSwitcherProcessor& bypass() const noexcept VANTOR_NONBLOCKING { return *mBypass; }
    const engine::NoteSwitchProcessor& noteSwitch() const noexcept VANTOR_NONBLOCKING { return *mNoteSwitch; }
    int32_t dryDelay() const noexcept VANTOR_NONBLOCKING { return mDryAudio->getDelay(); }
    AudioSourceNode* audioOutputSource() const noexcept VANTOR_NONBLOCKING { return mAudioSource; }
    NoteSourceNode* noteOutputSource() const noexcept VANTOR_NONBLOCKING { return mNoteSource; }

private:
    void rewire() noexcept VANTOR_NONBLOCKING;
    void rewireWet() noexcept VANTOR_NONBLOCKING;
    void takeContents(ComponentNode* contents) noexcept VANTOR_NONBLOCKING;
    void writeActivity(uint32_t value) noexcept VANTOR_NONBLOCKING;
    engine::Outport* audioInput() const noexcept VANTOR_NONBLOCKING;
    bool contentsMustRun() const noexcept VANTOR_NONBLOCKING;

    Device& mDevice;
    ComponentNode* mContents = nullptr;
    engine::EngineNode* mEnable = nullptr;
    DeviceChainMeterNode* mMeter = nullptr;
    AudioSourceNode* mAudioSource = nullptr;
    NoteSourceNode* mNoteSource = nullptr;
    engine::EngineNode* mGrid = nullptr;
    EngineSharedMemoryHelperNode* mHelper = nullptr;

    std::unique_ptr<engine::NoteMuteProcessor> mInputMute;
    std::unique_ptr<engine::NoteSwitchProcessor> mNoteSwitch;
    std::unique_ptr<engine::FadingAudioSwitcherProcessor> mBypass;
    std::unique_ptr<engine::FixedDelayProcessor> mDryAudio;
    std::unique_ptr<engine::NotePdcDelayProcessor> mDryNotes;
    // Reads the enable signal for the run rules.
    engine::DiscreteParameterInport mEnableReader;

    ProcessCallbackList mSteps;
    bool mStepsDirty = true;
    bool mAudioPresent = false;
    bool mNotesPresent = false;
    bool mHasNoteOutput;
    bool mHasAudioOutput;
    bool mEffectiveActive;
    bool mMissingReported = false;
    engine::Outport* mAudioInput = nullptr;
};

// What a native device makes; nothing of its own.
class alignas(64) NativeDeviceNode final : public DeviceNode {
public:
    using DeviceNode::DeviceNode;
};

} // namespace zrv::core
