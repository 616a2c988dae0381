// The processors of the channel and utility audio atoms that are not
// processors of the library: mute (the library's mute for every channel
// count), interleave, deinterleave, multiplexer, stereo width and velocity
// amp multiplier.
//
// Each declares the port signature its code relies on; its creator builds
// the silent processor for a description that does not fit. Audio ports of
// one atom normally share the atom's channel count; where they do not, a
// channel that an input lacks reads as zero, so no read leaves a buffer.
//
// Constant inputs: when every input a routine reads is constant, it
// computes one frame and leaves its output constant.
//
// Built on the model thread ("Object Manager"); messages and callbacks on
// the audio thread: no allocation, no locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/MuteProcessor.h"
#include "engine/processors/ProcessorSupport.h"

#include <cstdint>

namespace zrv::common_atoms {

// The mute atom's processor: inports 0 the signal, 1 the mute (boolean);
// outport 0. Invert comes from the atom at construction, later as message
// 0. Unlike the library's mute it runs for 1, 2, 4 and 8 channels.
class alignas(64) MuteAtomProcessor final : public engine::MuteProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kBooleanParameterPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit MuteAtomProcessor(const engine::ProcessorDescription& description);

    // process for every channel count; empty (the outport silent) without a
    // work buffer.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
};

// Interleave: inport j (mono, or its first channel) becomes channel j of the
// N-channel outport; channels without an inport, or whose inport is
// unconnected, are zero. Per-sample mono inputs run four frames at a time
// (4 x 4 transposes for four and eight channels).
class alignas(64) InterleaveProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({}, 0, engine::kFloatAudioPort),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1)};

    explicit InterleaveProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// Deinterleave: channel j of the inport becomes outport j (on every channel
// of that outport); outports past the input's channels are zero. Mono
// outports run four frames at a time (4-float shuffles for two channels,
// 4 x 4 transposes for four and eight).
class alignas(64) DeinterleaveProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1),
        engine::portRule({}, 0, engine::kFloatAudioPort)};

    explicit DeinterleaveProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// Multiplexer: inport 0 the selector ({time, int32} values), inports 1..N
// audio; outport 0. Value v selects inport v + 1; a value outside
// 0 .. N - 1, or an unconnected input, gives silence. Within a block each
// selector event applies from its sample on; a block without new selector
// events copies the selected input whole (constant stays constant).
class alignas(64) MultiplexerAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kIntegerValuePort}, 1, engine::kFloatAudioPort),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1)};

    explicit MultiplexerAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    // The audio of the selected input for value v, or null for silence.
    const engine::AudioBuffer* selected(int32_t v) const noexcept VANTOR_NONBLOCKING;
};

// Stereo width: inports 0 the signal, 1 the width w (its first channel);
// outport 0. Per channel pair: m = (L + R) / 2, s = (L - R) w / 2,
// L' = m + s, R' = m - s. A one-channel signal passes unchanged; a constant
// zero signal gives a constant zero.
class alignas(64) StereoWidthAtomProcessor final : public engine::FixedPortsProcessor<StereoWidthAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit StereoWidthAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 2> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal, &mWidth}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mSignal;
    engine::AudioInport mWidth;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;
};

// Velocity amp multiplier: inports 0 the signal x, 1 the velocity v, 2 the
// range r in decibels (the first channel of each); outport 0:
// x e^((v - 1) r ln(10) / 20) on every channel (velocity 1: 0 dB, velocity
// 0: -r dB). The exponential is the signal layer's vector e^x.
class alignas(64) VelocityAmpMultiplierAtomProcessor final
    : public engine::FixedPortsProcessor<VelocityAmpMultiplierAtomProcessor> {
public:
    static constexpr float kDecibelsToNepers = 0.115129254758358f; // ln(10) / 20

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit VelocityAmpMultiplierAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal, &mVelocity, &mRange}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mSignal;
    engine::AudioInport mVelocity;
    engine::AudioInport mRange;
    engine::AudioOutport mOutport;
    engine::AudioOutport mGain; // mono work buffer of the per-sample gain
    engine::AudioOutport* mSilence;
};

} // namespace zrv::common_atoms
