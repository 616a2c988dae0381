// The processors of the AHDSR and exponential-decay atoms (the analog ADSR
// atom runs the library's AnalogAdsrProcessor as it is).
//
// AHDSR: inports 0 the gate (boolean events), 1 attack time, 2 attack
// shape, 3 hold time, 4 decay time, 5 decay shape, 6 sustain level, 7
// release time, 8 release shape (times in seconds); outports 0 the envelope
// (mono), 1 whether it is active (boolean events, false at time 0 from
// construction). One value per group of four samples, written as linear
// ramps (EnvelopeWriter); a group that does not fit the block is finished at
// the start of the next, and the block's groups start after it. Times and
// shapes are read once per block from their first sample, the sustain at
// each group's first frame. Each group takes at most one gate event; a stage
// advances its phase by G / time (G the group's duration; a time that is
// not above 0, or NaN, ends the stage in one group) and the phase stops at
// 1. An attack of 0.0011 s or less, or shorter than 40 samples, skips to
// hold. Segment values follow f(f(phase)), f(x) = x (1 + s - s x) for the
// segment's shape s. Idle, and in sustain on a constant sustain input, a
// block without gate events outputs a constant.
//
// Exponential decay: inport 0 float events (the value a new peak), 1 the
// decay time, 2 the attack time (seconds, first sample per block; the
// attack may stay unconnected: an immediate rise); outport 0 mono audio. A
// peak rises by v += l max(0, 1.5 - v) towards 1.5, stopping at the peak
// (l = 1 - 0.333333^(1 / (attack x rate))), then falls by v -= g v
// (g = 1 - 0.01^(1 / (decay x rate)): 40 dB per decay time). Negative and
// NaN times count as 0, an immediate change. Silent without triggers, it
// outputs a constant zero.
//
// Carried-over events (kept from an earlier block) are passed over: they
// restate a value, they do not happen. Built on the model thread ("Object
// Manager"); messages, activation and callbacks on the audio thread: no
// allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/EnvelopeWriter.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) AhdsrAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    enum Stage : int32_t { kIdle = 0, kAttack = 1, kHold = 2, kDecay = 3, kSustain = 4, kRelease = 5 };

    // Attacks up to this long (seconds) skip to hold, as do steps above 0.1.
    static constexpr double kShortestAttack = 0.0011;
    static constexpr float kLargestAttackStep = 0.1f;

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kBooleanParameterPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort},
                         9, engine::kFloatAudioPort),
        engine::portRule({engine::kMonoAudioPort, engine::kBooleanParameterPort}, 2)};

    explicit AhdsrAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Idle with a last value of 0; a pending false on outport 1 when active.
    void deactivate() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // For tests, on the thread that runs the processor.
    int32_t stage() const noexcept VANTOR_NONBLOCKING { return mStage; }
    float phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }
    float lastValue() const noexcept VANTOR_NONBLOCKING { return mLastValue; }
    bool isActive() const noexcept VANTOR_NONBLOCKING { return mActive; }

    // The segment curve of shape s.
    static float curve(float x, float s) noexcept VANTOR_NONBLOCKING { return x * (1.0f + s - s * x); }

private:
    // One gate event by the rules of a group at `time` (24.8).
    void applyGate(bool on, int32_t time, float attackStep) noexcept VANTOR_NONBLOCKING;

    int32_t mStage = kIdle;
    float mPhase = 0.0f;
    float mLastValue = 0.0f;
    float mReleaseStart = 0.0f;
    bool mActive = false;
    engine::EnvelopeWriter mWriter{&mLastValue};
};

class alignas(64) ExponentialDecayAtomProcessor final
    : public engine::FixedPortsProcessor<ExponentialDecayAtomProcessor> {
public:
    static constexpr float kRiseTarget = 1.5f;
    static constexpr float kSilence = 1.1920929e-7f; // 2^-23

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(9), engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kMonoAudioPort}, 1)};

    explicit ExponentialDecayAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index == 2; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Silent and falling.
    void activate() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mTrigger, &mDecay, &mAttack}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float value() const noexcept VANTOR_NONBLOCKING { return mValue; }
    float peak() const noexcept VANTOR_NONBLOCKING { return mPeak; }
    bool isFalling() const noexcept VANTOR_NONBLOCKING { return mFallMask != 0; }

private:
    engine::EventInport mTrigger;
    engine::AudioInport mDecay;
    engine::AudioInport mAttack;
    engine::AudioOutport mOutport;
    float mValue = 0.0f;
    float mPeak = 0.0f;
    int32_t mFallMask = 0; // all ones while falling, 0 while rising
};

} // namespace zrv::common_atoms
