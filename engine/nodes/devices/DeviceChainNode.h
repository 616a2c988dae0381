// The node of a device chain: runs its devices (container 0, DeviceNode) one
// after another every block.
//
// Moving proxies: every device's inputs are connected once, to the chain
// audio proxy and the chain notes proxy. While a block runs, each proxy is
// re-pointed after a producing device at that device's output, so that the
// next device reads its predecessor through the same connection; at the end
// the proxies point at the last producer. A device whose output already
// forwards to the proxy (it passes its input through) leaves it where it is.
//
// Per block: the preview note player's events and the chain's note input
// are merged (NoteMergeProcessor), both inputs pass the chain's input
// delays, the input meter reads them, the first-instrument switcher (made
// when inport 2, its control, is first connected) chooses between the chain
// audio and the alternative input (inport 3) before the first device
// (position -1) or after device p, and the pre-FX proxy carries the audio
// there. A device with a note output joining, or one that holds notes
// leaving, makes every device release its held notes in the next block.
// With observe_input_events, the largest note-on velocity of the merged
// input is reported (kind 0, Float) when above 0.
//
// Idle: without an effective-active device with a callback, inputs, tails
// or meters, the chain has no callback and outport 0 passes the audio input
// straight through.
//
// Threads: construction, initialize, attachSettingsNode and destruction on
// the model thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/devices/DeviceNode.h"

#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/Ports.h"
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/NoteMergeProcessor.h"
#include "engine/processors/NoteSwitchProcessors.h"
#include "engine/processors/PdcDelayProcessors.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>
#include <source_location>

namespace zrv::core {

class DeviceChain;
class PreviewNotePlayerNode;

class alignas(64) DeviceChainNode : public ComponentNodeWithChildren, public engine::NodeEmbedder {
public:
    static constexpr uint32_t kDeviceContainer = 0;
    static constexpr int32_t kObserveInputEventsMessage = 1;
    static constexpr int32_t kPositionOfFirstInstrumentMessage = 2;
    static constexpr int32_t kVelocityReport = 0;

    explicit DeviceChainNode(DeviceChain& chain);
    ~DeviceChainNode() override;

    // 0: the chain audio proxy; 1: the output note mute's outport.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0 audio, 1 notes, 2 the switch control, 3 the alternative audio.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // To empty: the chain audio proxy reads the audio input.
    void processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override;
    void reset() noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // Container 0 only; another ends the process ("Illegal state: Unknown
    // child type").
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    // The chain's input delay compensation, in samples (its owner sets it).
    // Not on the audio thread.
    void prepareInputDelay(int32_t samples);
    // The same from a delay pack made on the model thread (its stores are
    // taken, the replaced ones travel back in it). Audio thread.
    void takeInputDelay(DeviceDelayArguments& delay) noexcept VANTOR_NONBLOCKING;
    // Rewires the devices and the proxies (after an input change).
    void reconnect() noexcept VANTOR_NONBLOCKING;

    // One block (the process callback).
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- state, for the owner and tests -------------------------------------
    const NodeChildContainerBase& devices() const noexcept VANTOR_NONBLOCKING { return mDevices; }
    DeviceNode* deviceAt(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<DeviceNode*>(mDevices.at(index));
    }
    engine::Outport* preFxOutport() noexcept VANTOR_NONBLOCKING { return &mPreFxProxy; }
    engine::Outport* mergedNotes() const noexcept VANTOR_NONBLOCKING { return mMerge->getOutport(0); }
    bool releasePending() const noexcept VANTOR_NONBLOCKING { return mReleasePending; }
    bool observesInputEvents() const noexcept VANTOR_NONBLOCKING { return mObserveInputEvents; }
    int32_t positionOfFirstInstrument() const noexcept VANTOR_NONBLOCKING { return mFirstInstrument; }
    bool hasSwitcher() const noexcept VANTOR_NONBLOCKING { return mSwitcher != nullptr; }
    DeviceChainMeterNode* inputMeter() const noexcept VANTOR_NONBLOCKING { return mInputMeter; }
    PreviewNotePlayerNode* previewPlayer() const noexcept VANTOR_NONBLOCKING { return mPreview; }
    // Velocity reports posted, and the last one's velocity.
    uint64_t velocityReports() const noexcept VANTOR_NONBLOCKING { return mVelocityReports; }
    float lastReportedVelocity() const noexcept VANTOR_NONBLOCKING { return mLastVelocity; }

private:
    // "Illegal state: Unknown child type", naming the caller.
    [[noreturn]] static void unknownChildType(std::source_location where = std::source_location::current()) noexcept;
    engine::Outport* audioInput() const noexcept VANTOR_NONBLOCKING;
    // Runs the switcher on the current chain audio; the chain audio proxy
    // (and, after a device, the pre-FX proxy) then reads its output.
    void runSwitcher(engine::BlockTimeInfo* time, bool preFx) noexcept VANTOR_NONBLOCKING;

    DeviceChain& mChain;
    OwnedNodeChildContainerBase mDevices;
    DeviceChainMeterNode* mInputMeter = nullptr;
    PreviewNotePlayerNode* mPreview = nullptr;
    engine::EngineNode* mPreFxSource = nullptr;

    std::unique_ptr<engine::NoteMergeProcessor<engine::NoteEvent>> mMerge;
    std::unique_ptr<engine::NoteMuteProcessor> mOutputMute;
    std::unique_ptr<engine::FixedDelayProcessor> mAudioDelay;
    std::unique_ptr<engine::NotePdcDelayProcessor> mNoteDelay;
    // Made on the model thread with the node; in use once inport 2 is
    // connected.
    std::unique_ptr<engine::AudioSwitcherProcessor> mSwitcherStore;
    engine::AudioSwitcherProcessor* mSwitcher = nullptr;

    engine::ProxyAudioOutport mAudioProxy;
    engine::ProxyAudioOutport mPreFxProxy;
    engine::ProxyEventOutport mNotesProxy;

    engine::Outport* mAudioIn = nullptr;
    engine::Outport* mNoteIn = nullptr;
    engine::Outport* mControlIn = nullptr;
    engine::Outport* mAlternativeIn = nullptr;

    bool mObserveInputEvents = false;
    int32_t mFirstInstrument = -1;
    bool mAudioInputActive = false;
    bool mNoteInputActive = false;
    bool mReleasePending = false;
    uint64_t mVelocityReports = 0;
    float mLastVelocity = 0.0f;
};

} // namespace zrv::core
