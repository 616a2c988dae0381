// The node of a send: one tap of its mixer's signal, scaled, muted and
// aligned, offered as the send's audio source.
//
//   pre-fader tap (the mixer's input)  --+
//   post-fader tap (after volume, pan) --+--> input delay --> x amount --> mute --> send_output
//                                                                          ^
//   the mixer's mute value ----------------------------------------------- '
//
// The mixer connects the taps and the mute value (connectInport 0, 1, 2):
// the mute input is the channel's mute switch, not its mute decision, so a
// solo elsewhere does not silence the send. Switching the tap while the
// chosen one is unconnected keeps the previous connection. Without signal
// at the mixer the amount node is deactivated and not run, and the send
// processes until its input delay has drained.
//
// The amount node and the send output node are made from the send's
// objects while the node is built and owned here (NodeEmbedder).
//
// Threads: construction, initialize, attachSettingsNode and destruction on
// the model thread; the rest on the audio thread.
#pragma once

#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/EngineNode.h"
#include "engine/nodes/tracks/SendModuleMessages.h"
#include "engine/processors/ArithmeticProcessors.h"
#include "engine/processors/MuteProcessor.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class AudioSourceNode;
class SendModule;

class alignas(64) SendModuleNode final : public ComponentNodeWithChildren, public engine::NodeEmbedder {
public:
    explicit SendModuleNode(SendModule& send);
    ~SendModuleNode() override;

    // 0: the mute processor's output (what send_output reads).
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0 the pre-fader tap, 1 the post-fader tap, 2 the mixer's mute value.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    // process while the mixer has signal or the input delay still drains.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // Whether the mixer has signal; the mixer calls it.
    void setHasSignal(bool value) noexcept VANTOR_NONBLOCKING;

    // One block (the process callback).
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- state, for tests ------------------------------------------------------
    bool isPreFader() const noexcept VANTOR_NONBLOCKING { return mPreFader; }
    bool hasSignal() const noexcept VANTOR_NONBLOCKING { return mHasSignal; }
    engine::EngineNode* amountNode() const noexcept VANTOR_NONBLOCKING { return mAmount; }
    AudioSourceNode* outputNode() const noexcept VANTOR_NONBLOCKING { return mOutputNode; }
    const engine::FixedDelayProcessor& inputDelay() const noexcept VANTOR_NONBLOCKING { return *mInputDelay; }
    // The outport the input delay reads (null before any tap).
    engine::Outport* tapInUse() const noexcept VANTOR_NONBLOCKING { return mTapInUse; }

private:
    void reconnectTap() noexcept VANTOR_NONBLOCKING;

    SendModule& mSend;
    bool mPreFader = false;
    engine::EngineNode* mAmount = nullptr;
    AudioSourceNode* mOutputNode = nullptr;
    std::unique_ptr<engine::MuteProcessor> mMute;
    std::unique_ptr<engine::MultiplicationProcessor21> mMultiplier;
    std::unique_ptr<engine::FixedDelayProcessor> mInputDelay;
    engine::Outport* mPreFaderTap = nullptr;
    engine::Outport* mPostFaderTap = nullptr;
    engine::Outport* mTapInUse = nullptr;
    bool mHasSignal = false;
};

} // namespace zrv::core
