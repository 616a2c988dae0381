// The engine class of transport_component and its node: the transport's
// state for a device's graph, read from the document's block time record
// and delayed by the component's absolute delay, so that a device placed
// late in a latency-compensated chain sees the transport as it was when its
// input was made.
//
// Outputs, in port order (mono audio outputs of 1,024 frames; the event
// outputs start with room for 32 and grow by doubling):
//   0 playing (boolean parameter, 25)      5 one float event (9) per grid line:
//   1 position, beats                        its beat position (not delayed)
//   2 beats per sample (float, 0)          6 grooved position, beats
//   3 transport time, seconds              7 monotonic beats
//   4 tempo, quarter notes a minute        8 in pre-roll (boolean parameter)
//     (float, 0)                           9 bar length, quarter notes (not delayed)
// Ports 1, 3, 6, 7 and 9 are double audio (4) with double precision on,
// else float audio (0). Any other index has no port (29).
//
// The delayed value of sample i of an n-sample block is the history entry
// max(n - 1 + D - i, 0) behind the newest, D held to the histories' length
// (BlockTimeInfo's look-back); without a history the block's own value
// stands in. Both sets of beat-time outputs are made with the node, so that
// a change of precision only switches between them on the audio thread (no
// allocation there); the change refreshes the node's callback, which tells
// the parent to rebuild its steps.
//
// Node messages: 0 (int32) the absolute delay; 1 (bool) double precision;
// the voice count as every component node. Model side: each apply stores
// the value and posts it (without a node the pack is dropped); a precision
// is posted with a rewire of the enclosing root module in one transaction,
// so that the consumers of ports 1, 3, 6, 7 and 9 are wired anew to the
// outports of the new precision and their types.
//
// Threads: the model class, construction and initialize on the model
// thread; messages and blocks on the audio thread.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"

#include "zorva_common_atoms/TransportComponentBase.h"

#include <cstdint>
#include <memory>

namespace zrv::common_atoms {

class TransportComponent : public TransportComponentBase {
public:
    static constexpr int32_t kDelayMessage = 0;
    static constexpr int32_t kPrecisionMessage = 1;

    // A TransportComponentNode; std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    void applyAbsoluteDelay(int32_t value) override;
    void applyUseDoublePrecisionBeattime(bool value) override;
    // The ten outports' types at the stored precision (no inports, shift
    // 0), for the converters of the enclosing module's wiring.
    std::unique_ptr<engine::ProcessorDescription> describeProcessor() override;
};

class alignas(64) TransportComponentNode final : public ::zrv::core::ComponentNode {
public:
    enum Port : uint32_t {
        kPlaying = 0,
        kPosition = 1,
        kBeatsPerSample = 2,
        kSeconds = 3,
        kTempo = 4,
        kGridLines = 5,
        kGroovedPosition = 6,
        kMonotonicBeats = 7,
        kInPreRoll = 8,
        kBarLength = 9,
        kPortCount = 10,
    };
    static constexpr uint32_t kFrames = 1024;
    static constexpr uint32_t kEventCapacity = 32;
    static constexpr uint32_t kFloatAudio = 0;
    static constexpr uint32_t kDoubleAudio = 4;
    static constexpr uint32_t kFloatEvents = 9;
    static constexpr uint32_t kBooleanParameter = 25;

    // Every output made; double precision as the component says. Model
    // thread.
    explicit TransportComponentNode(TransportComponent& component);
    ~TransportComponentNode() override;

    // The component node's set-up, then the delay from absolute_delay.
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return kPortCount; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    // The type of outport index at a precision (kNoPortType past the ports).
    static uint32_t outportType(uint32_t index, bool doublePrecision) noexcept VANTOR_NONBLOCKING;

    // The two variants of the block step.
    void processSingle(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processDouble(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t delay() const noexcept VANTOR_NONBLOCKING { return mDelay; }
    bool isDoublePrecision() const noexcept VANTOR_NONBLOCKING { return mDoublePrecision; }

private:
    // Ports 1, 3, 6, 7, 9 in that order.
    static constexpr uint32_t kBeatPorts[5] = {kPosition, kSeconds, kGroovedPosition, kMonotonicBeats, kBarLength};
    static int32_t beatSlot(uint32_t port) noexcept VANTOR_NONBLOCKING;

    template <bool Double>
    void process(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    void processEvents(engine::BlockTimeInfo& time, int32_t frames, int32_t delay) noexcept VANTOR_NONBLOCKING;
    void setPrecision(bool doublePrecision) noexcept VANTOR_NONBLOCKING;

    TransportComponent& mComponent;
    engine::DiscreteParameterOutport mPlaying{kBooleanParameter, kEventCapacity};
    engine::AudioOutport mBeatsPerSample{kFrames, 1};
    engine::AudioOutport mTempo{kFrames, 1};
    engine::EventOutport mGridLines{kFloatEvents, kEventCapacity};
    engine::DiscreteParameterOutport mInPreRoll{kBooleanParameter, kEventCapacity};
    std::unique_ptr<engine::AudioOutport> mFloatBeats[5];
    std::unique_ptr<engine::Audio64Outport> mDoubleBeats[5];
    int32_t mDelay = 0;
    bool mDoublePrecision = false;
};

} // namespace zrv::common_atoms
