// The processors of the delay-compensation atoms and of the fixed delay.
//
// The compensators are the library's delay processors (PdcDelayProcessors.h):
// built with the atom's delay, its store made there, and following message
// 0. The message is a VoiceDelayArguments pack from the model thread with a
// store for each processor of the node (one per voice); each processor takes
// the next one and hands its old store back into it, so nothing is made or
// freed on the audio thread. Delays are held to 0 .. kMaxCompensationDelay
// samples.
//
// Built on the model thread; messages and callbacks on the audio thread.
#pragma once

#include "engine/dsp/DelayLine.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/PdcDelayProcessors.h"
#include "engine/processors/ProcessorSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::common_atoms {

inline constexpr int32_t kMaxCompensationDelay = 1 << 20;

// A compensation delay as the processors take it: negative is 0, beyond
// kMaxCompensationDelay is that.
int32_t heldCompensationDelay(int32_t delay) noexcept VANTOR_NONBLOCKING;

// Message 0 for every processor of a node: slot 0 the delay, one library
// delay pack per processor.
class VoiceDelayArguments final : public engine::Arguments {
public:
    explicit VoiceDelayArguments(int32_t delay);
    ~VoiceDelayArguments() override;

    void add(std::unique_ptr<engine::DelayArguments> pack) { mPacks->push_back(std::move(pack)); }
    // The next processor's pack; null once every pack is taken.
    engine::DelayArguments* take() noexcept VANTOR_NONBLOCKING;

private:
    std::unique_ptr<std::vector<std::unique_ptr<engine::DelayArguments>>> mPacks;
    uint32_t mNext = 0;
};
static_assert(sizeof(VoiceDelayArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

// What a library processor's handleMessage is given for message id: the
// next per-processor pack of a VoiceDelayArguments, else the pack itself.
engine::Arguments* delayPackFor(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING;

// Audio: outport 0 forwards the input while the delay is 0, else the input
// through the delay line. Runs every block.
class alignas(64) DelayCompensationProcessor final : public engine::FixedDelayProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kAnyPort),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kAnyPort)};

    explicit DelayCompensationProcessor(const engine::ProcessorDescription& description);
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
};

// Events: each event leaves the delay later, in order, whichever block that
// falls in; carried-over input events are not delayed. Going to 0 drops the
// pending ones; a full queue (16383 pending) drops the newest and counts it.
template <typename T, uint32_t Code>
class alignas(64) EventDelayCompensationProcessor final
    : public engine::GenericPdcDelayProcessor<T, engine::EventOutport> {
public:
    using Base = engine::GenericPdcDelayProcessor<T, engine::EventOutport>;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(Code)}, 1, engine::kAnyPort),
        engine::portRule({engine::PortKind::code(Code)}, 1, engine::kAnyPort)};

    explicit EventDelayCompensationProcessor(const engine::ProcessorDescription& description);
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
};

using NoteDelayCompensationAtomProcessor = EventDelayCompensationProcessor<engine::NoteEvent, 12>;
using BoolDelayCompensationAtomProcessor = EventDelayCompensationProcessor<engine::BoolEvent, 25>;
using IntDelayCompensationAtomProcessor = EventDelayCompensationProcessor<engine::IntEvent, 13>;

extern template class EventDelayCompensationProcessor<engine::NoteEvent, 12>;
extern template class EventDelayCompensationProcessor<engine::BoolEvent, 25>;
extern template class EventDelayCompensationProcessor<engine::IntEvent, 13>;

// The per-processor packs of message 0 for a delay: `count` of them, each
// with a store for `channels` (audio) or a queue (events) when the delay
// needs one. Model thread.
std::unique_ptr<VoiceDelayArguments> makeAudioDelayMessage(int32_t delay, uint32_t channels, int32_t count);
template <typename T>
std::unique_ptr<VoiceDelayArguments> makeEventDelayMessage(int32_t delay, int32_t count);

// Fixed delay: outport 0 is inport 0 delayed by k x the atom's length, k 1
// below 64 kHz, 2 below 128 kHz, else 4 (the rate including oversampling);
// the first delay-many frames after activation are silent.
class alignas(64) FixedDelayAtomProcessor final : public engine::FixedPortsProcessor<FixedDelayAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1)};

    explicit FixedDelayAtomProcessor(const engine::ProcessorDescription& description);

    // The delay factor of a processor rate.
    static int32_t rateFactor(int32_t rate) noexcept VANTOR_NONBLOCKING;

    void activate() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInport}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    int32_t delay() const noexcept VANTOR_NONBLOCKING { return mDelay; }

private:
    engine::AudioInport mInport;
    engine::AudioOutport mOutport;
    int32_t mDelay = 0;
    engine::DelayLine mLine;
    engine::AudioOutport* mSilence; // looked up when built
};

} // namespace zrv::common_atoms
