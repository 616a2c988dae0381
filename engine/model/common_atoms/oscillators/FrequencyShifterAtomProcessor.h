// The processor of the frequency shifter atom: a single-sideband (Weaver)
// shift of every partial by the same number of hertz.
//
// Inport 0 the signal, inport 1 the shift in hertz (audio, channel c for
// lane c, read at frame 0 once per block); outport 0 audio, per sample.
// Every output channel is a lane of its own (reading the signal's and the
// shift's channel c, or their last channel when they have fewer). Per lane:
// the signal times a quadrature oscillator A turning by pi/2 + max(-x, 0)
// per sample (x = 2 pi shift / rate) gives I and Q; each goes through a
// half-band lowpass (two branches of six second-order allpass sections,
// 0.5 (P[n] + D[n - 1])); a second oscillator B turning by
// pi/2 + max(x, 0) demodulates them, and the output is 2 (I + Q). The
// oscillators run in double precision across blocks and are renormalised
// once per block.
//
// Built on the model thread; callbacks on the audio thread: no allocation,
// no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <complex>
#include <cstdint>

namespace zrv::common_atoms {

// The half-band lowpass of one signal: the two allpass branches.
class HalfBandLowpass {
public:
    static constexpr int32_t kSections = 6;
    static const std::array<float, kSections> kBranchP;
    static const std::array<float, kSections> kBranchD;

    float process(float x) noexcept VANTOR_NONBLOCKING;

private:
    struct Section {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    static float run(std::array<Section, kSections>& sections, const std::array<float, kSections>& a,
                     float x) noexcept VANTOR_NONBLOCKING;

    std::array<Section, kSections> mP{};
    std::array<Section, kSections> mD{};
    float mLastD = 0.0f;
};

// A phasor turning by a fixed angle per step; starts at -i.
class QuadratureOscillator {
public:
    // Stores (cos, sin) of the angle and rescales the phasor to unit length.
    void setAngle(double radians) noexcept VANTOR_NONBLOCKING;
    const std::complex<double>& advance() noexcept VANTOR_NONBLOCKING
    {
        mZ *= mStep;
        return mZ;
    }

private:
    std::complex<double> mZ{0.0, -1.0};
    std::complex<double> mStep{1.0, 0.0};
};

class alignas(64) FrequencyShifterAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr uint32_t kMaxLanes = 8;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit FrequencyShifterAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    struct Lane {
        QuadratureOscillator a;
        QuadratureOscillator b;
        HalfBandLowpass i;
        HalfBandLowpass q;
    };
    std::array<Lane, kMaxLanes> mLanes{};
};

} // namespace zrv::common_atoms
