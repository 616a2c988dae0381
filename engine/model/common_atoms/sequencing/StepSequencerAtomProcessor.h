// The step sequencer's processor: the index of the current step of a cycle
// of step-count steps, advanced at a rate that is free (steps per second)
// or synced to the transport (steps per beat), optionally shuffled by the
// transport's groove.
//
// Ports: inport 0 the rate (audio, read at the frame where a step is
// scheduled), 1 sync and 2 groove (booleans), 3 the step count (ints), 4
// resets (events); outport 0 the step index (int events), starting with
// {0, 0} and ending every block with the current index.
//
// Timing: a countdown to the next step, in 32.32 beats when synced and in
// 32.32 samples when free (so that a free rate keeps its pace exactly; one
// step is sample rate / rate samples). A step falls on the first sample at
// or after its time; at most one a sample. A synced atom follows the
// transport `transport_time_alignment_delay` samples late (StepTiming.h):
// a position jump resynchronises it to the step grid, a further transport
// event splits the block, and the groove shifts each step by the shuffle of
// its unshuffled position. A reset event restarts at index 0 with a full
// step.
//
// Rates not above zero make no steps (the countdown holds); step counts
// below 1 count as 1; positions before zero map to the index of their whole
// step count modulo the step count.
//
// Built on the model thread ("Object Manager"); messages and callbacks on
// the audio thread: no allocation, no locks.
#pragma once

#include "engine/model/common_atoms/sequencing/StepSequencerAtomMessages.h"
#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) StepSequencerAtomProcessor final : public engine::FixedPortsProcessor<StepSequencerAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kBooleanParameterPort, engine::kBooleanParameterPort,
                          engine::kIntegerValuePort, engine::kEventPort | engine::kDiscreteParameterPort},
                         5),
        engine::portRule({engine::kIntegerValuePort}, 1)};

    explicit StepSequencerAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index == 4; }
    // Message 0: the alignment delay (an int32, held to [0, 2^23]).
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 5> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mRate, &mSyncIn, &mGrooveIn, &mStepCountIn, &mReset};
    }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOut}; }

    int32_t currentStep() const noexcept VANTOR_NONBLOCKING { return mStep; }
    int32_t alignmentDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }
    int64_t countdown() const noexcept VANTOR_NONBLOCKING { return mCountdown.remaining; }

private:
    struct Block;

    void advance(Block& block, int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING;
    // Walks [a, b) per sample; `playing` is the transport's state at a.
    void walk(Block& block, int32_t a, int32_t b, bool playing) noexcept VANTOR_NONBLOCKING;
    // What sample i moves the countdown by in the current unit.
    int64_t incrementAt(const Block& block, int32_t i, bool playing) const noexcept VANTOR_NONBLOCKING;
    // false when the rate at i makes no step.
    bool stepAt(Block& block, int32_t i) noexcept VANTOR_NONBLOCKING;
    void scheduleAt(Block& block, int32_t i) noexcept VANTOR_NONBLOCKING;
    void resynchroniseAt(Block& block, int32_t a) noexcept VANTOR_NONBLOCKING;
    void write(int32_t time, int32_t index) noexcept VANTOR_NONBLOCKING;

    float rateAt(int32_t frame) const noexcept VANTOR_NONBLOCKING;
    bool syncAt(int32_t frame) const noexcept VANTOR_NONBLOCKING;
    bool grooveOn() const noexcept VANTOR_NONBLOCKING;

    engine::AudioInport mRate;
    engine::DiscreteParameterInport mSyncIn;
    engine::DiscreteParameterInport mGrooveIn;
    engine::DiscreteParameterInport mStepCountIn;
    engine::EventInport mReset;
    engine::DiscreteParameterOutport mOut;

    int32_t mStep = 0;
    int32_t mStepCount = 1;
    int32_t mDelay = 0;
    StepCountdown mCountdown;
    bool mSync = true;
};

} // namespace zrv::common_atoms
