// The processors of the noise and sine oscillator atoms.
//
// Noise: no inports; outport 0 audio of the description's channels, per
// sample, every frame and channel an independent value uniform in [-1, 1)
// from the processor's own 32-bit seed (drawn from the process-wide
// generator when it is built).
//
// Sine oscillator: inport 0 the frequency in hertz (audio, channel 0);
// outport 0 audio, per sample, every channel alike. A wrapping 32-bit phase
// (OscillatorPhase.h) read through the parabola, refined when high quality
// is on (message 0, a bool). Each output sample is the phase before its
// step; the step is trunc(f x 2^32 / rate) wrapped modulo 2^32.
//
// Built on the model thread; messages and callbacks on the audio thread:
// no allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/model/common_atoms/oscillators/SineOscillatorAtomMessages.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) NoiseProcessor final : public engine::FixedPortsProcessor<NoiseProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({}, 0),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit NoiseProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 0> inports() noexcept VANTOR_NONBLOCKING { return {}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOut}; }

    uint32_t seed() const noexcept VANTOR_NONBLOCKING { return mSeed; }

private:
    engine::AudioOutport mOut;
    uint32_t mSeed;
};

class alignas(64) SineOscillatorProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit SineOscillatorProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    // Message 0: high quality (a bool); other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The high-quality routine when the flag is set, else the plain one.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    template <bool HighQuality>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool highQuality() const noexcept VANTOR_NONBLOCKING { return mHighQuality; }
    int32_t phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }

private:
    int32_t mPhase = 0;
    bool mHighQuality = false;
};

} // namespace zrv::common_atoms
