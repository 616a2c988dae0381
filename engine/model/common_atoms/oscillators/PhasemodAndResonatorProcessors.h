// The processors of the phase-modulation oscillator and the sine resonator
// atoms, both on the wrapping 32-bit phase of OscillatorPhase.h.
//
// Phase-modulation oscillator: inport 0 the frequency in hertz, 1 the phase
// modulation in cycles (1.0 = one cycle), 2 accepted and not read (all
// audio, channel 0); outport 0 audio, per sample, every channel alike.
// Frames go in groups of four: the frequency is read at each group's first
// frame, its step d added four times; frame k of a group reads
// phase + k d + (round(m_k 2^28) << 4) through the refined parabola.
//
// Phase-modulation oscillator bank: four operators. Inport 0 the external
// modulation, inports 1, 3, 5, 7 the operators' frequencies in hertz and 2,
// 4, 6, 8 their levels (all audio, channel 0, read per frame); outports 0 .. 3
// the operators' bare parabolas, every channel alike. Operator j's phase
// offset is trunc(s_j 2^30) (1.0 is a quarter cycle) with
// s_j = sum_k feedback_k matrix[k][j] + external matrix[4][j], where
// feedback_k is operator k's last output times its level. The matrix (five
// rows of four) is copied from the atom; message 0 (int32 row, four floats)
// replaces row 0 .. 4, other rows are ignored.
//
// Sine resonator: inport 0 strikes (float events), 1 the frequency in hertz
// or, with exponential pitch (message 0, a bool), the pitch in semitones
// (69 is 440 Hz), 2 the decay time in seconds (audio, channel 0); outport 0
// audio, every channel alike. A strike sets the amplitude to its value and
// restarts the phase at the peak (2^30), sounding from the frame after its
// own; at most one strike per frame. The amplitude falls by 0.01 per decay
// time. The control inputs are read every eighth frame, the countdown
// running on across blocks, and recomputed only when they change. While
// nothing rings (no strikes and an amplitude below 2^-23) the output is a
// constant zero block. deactivate silences it at once.
//
// Built on the model thread; messages and callbacks on the audio thread:
// no allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/model/common_atoms/oscillators/PhasemodOscillatorBankAtomMessages.h"
#include "engine/model/common_atoms/oscillators/SineResonatorAtomMessages.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) PhasemodOscillatorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit PhasemodOscillatorAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }

private:
    int32_t mPhase = 0;
};

class alignas(64) PhasemodOscillatorBankAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kOperators = 4;
    static constexpr int32_t kRows = 5;
    static constexpr engine::PortSignature kPortSignature{engine::portRule({}, 9, engine::kFloatAudioPort),
                                                          engine::portRule({}, 4, engine::kFloatAudioPort)};

    explicit PhasemodOscillatorBankAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    // Message 0: (int32 row, float x 4) replaces a row 0 .. 4.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float matrix(int32_t row, int32_t column) const noexcept VANTOR_NONBLOCKING { return mMatrix[row][column]; }

private:
    std::array<int32_t, kOperators> mPhase{};
    std::array<float, kOperators> mFeedback{};
    std::array<std::array<float, kOperators>, kRows> mMatrix{};
};

class alignas(64) SineResonatorAtomProcessor final : public engine::FixedPortsProcessor<SineResonatorAtomProcessor> {
public:
    static constexpr int32_t kControlFrames = 8;
    static constexpr int32_t kPeakPhase = 1 << 30;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(9), engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit SineResonatorAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    // Message 0: exponential pitch (a bool); other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Phase and amplitude to 0; the active flag as the base leaves it.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mStrikes, &mFrequency, &mDecay}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOut}; }

    bool exponentialPitch() const noexcept VANTOR_NONBLOCKING { return mExponentialPitch; }
    int32_t phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }
    int32_t increment() const noexcept VANTOR_NONBLOCKING { return mIncrement; }
    float amplitude() const noexcept VANTOR_NONBLOCKING { return mAmplitude; }
    float decayFactor() const noexcept VANTOR_NONBLOCKING { return mDecayFactor; }

private:
    // Reads the control inputs at frame j, recomputing what changed.
    void readControls(const engine::BlockTimeInfo& time, int32_t j) noexcept VANTOR_NONBLOCKING;

    engine::EventInport mStrikes;
    engine::AudioInport mFrequency;
    engine::AudioInport mDecay;
    engine::AudioOutport mOut;
    int32_t mPhase = 0;
    int32_t mIncrement = 0;
    float mAmplitude = 0.0f;
    float mDecayFactor = 0.0f;
    float mLastFrequency = 0.0f;
    float mLastDecay = 0.0f;
    int32_t mCountdown = 0;
    bool mExponentialPitch = false;
};

} // namespace zrv::common_atoms
