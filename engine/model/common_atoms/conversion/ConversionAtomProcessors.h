// The processors of the conversion atoms: beat time to time, integer to
// audio, integer to Boolean, key to frequency and linear to ranged log.
//
// Built on the model thread ("Object Manager"); messages and callbacks on
// the audio thread: no allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/model/common_atoms/conversion/IntToAudioAtomMessages.h"
#include "engine/processors/ParameterSmoother.h"

#include <cstdint>

namespace zrv::common_atoms {

// Beat time to time: outport 0 = inport 0 x 60 / tempo, the tempo of the
// block's first sample. A block without a usable tempo writes zero.
class alignas(64) BeattimeToTimeAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit BeattimeToTimeAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// Integer to audio: inport 0 integers, outport 0 one channel of
// value x multiplier + offset, through the smoother when smoothing is on.
// The target is taken at the first block and at every block with new
// integers (0 until the source sends one); a changed multiplier, offset or
// smoothing takes effect with the next integer. Messages: 0 offset, 1
// multiplier (doubles), 2 smoothing (bool).
class alignas(64) IntToAudioAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kIntegerValuePort}, 1),
        engine::portRule({engine::kMonoAudioPort}, 1, engine::kAnyPort)};

    explicit IntToAudioAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float multiplier() const noexcept VANTOR_NONBLOCKING { return mMultiplier; }
    float offset() const noexcept VANTOR_NONBLOCKING { return mOffset; }
    bool smoothing() const noexcept VANTOR_NONBLOCKING { return mSmoothing; }
    const engine::ParameterSmoother& smoother() const noexcept VANTOR_NONBLOCKING { return mSmoother; }

private:
    int32_t mLastValue = 0;
    float mMultiplier = 1.0f;
    float mOffset = 0.0f;
    bool mSmoothing = true;
    bool mFirstBlock = true;
    engine::ParameterSmoother mSmoother;
};

// Integer to Boolean: inport 0 integers, outport 0 Booleans (non-zero is
// true) at the same times. The first block after construction also converts
// the event carried over from the source, so a rebuilt processor sends the
// state again; later blocks convert only new events.
class alignas(64) IntToBoolAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kIntegerValuePort}, 1),
                                                          engine::portRule({engine::kBooleanParameterPort}, 1)};

    explicit IntToBoolAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    bool mFirstBlock = true;
};

// 2^y for every float of data[0 .. count - 1], count a multiple of 4: the
// exponent from y + 127 truncated, the mantissa from a cubic in its
// fraction. Exact at whole y.
void fastPow2InPlace(float* data, int32_t count) noexcept VANTOR_NONBLOCKING;

// Key to frequency: outport i = 440 x 2^((inport i - 69) / 12) for the
// first min(inports, outports) pairs; further outports stay silent.
class alignas(64) KeyToFrequencyProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({}, 1, engine::kFloatAudioPort),
                                                          engine::portRule({}, 1, engine::kFloatAudioPort)};

    explicit KeyToFrequencyProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// Linear to ranged log: outport i = 1 + 20 log10(x) / r for the first
// min(inports, outports) pairs, x clamped to [10^(-r/20), 1]: 0 dB gives 1,
// -r dB and below 0. r is the atom's range in decibels when the processor
// is built, at least kMinimumRange.
class alignas(64) LinearToRangedLogAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr float kMinimumRange = 0.01f;
    static constexpr engine::PortSignature kPortSignature{engine::portRule({}, 1, engine::kFloatAudioPort),
                                                          engine::portRule({}, 1, engine::kFloatAudioPort)};

    explicit LinearToRangedLogAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float range() const noexcept VANTOR_NONBLOCKING { return mRange; }

private:
    float mRange = 60.0f;
    float mFloor = 0.001f; // 10^(-range / 20)
    float mScale = 0.0f;   // -1 / ln(floor)
};

} // namespace zrv::common_atoms
