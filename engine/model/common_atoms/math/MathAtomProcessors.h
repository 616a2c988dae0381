// The processors of the math atoms: two-operand arithmetic on
// ScalarCapableTwoOpAtomProcessor (shared with the logic atoms), the
// comparison, the one-input functions, the clamp, the sum of products and
// the domain converter.
//
// Layouts. The two-operand processors choose their routine by the output's
// channel count when their callback is chosen: one channel; two channels,
// b two-channel too; two channels with a one-channel b (the atom's
// second_input_is_scalar at construction); four or eight channels, every
// channel processed, b in the output's layout or one-channel under the
// same flag. Every other input is read in the output's layout (inputs in
// another layout read as silence, SignalInputs.h).
//
// Constant inputs give a constant output: one frame computed and repeated
// through the first eight floats (AudioBuffer.h). No guard is applied:
// division by zero, reciprocals of 0 and logarithms of x <= 0 give the
// infinities and NaNs of the arithmetic. Division and reciprocal use the
// processor's reciprocal estimate (relative error at most 1.5 x 2^-12).
//
// Built on the model thread ("Object Manager"); messages and callbacks on
// the audio thread: no allocation, no locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/model/common_atoms/math/CompareAtomMessages.h"
#include "engine/model/common_atoms/math/DomainConverterAtomMessages.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Report.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

// Inports 0 (a) and 1 (b), outport 0; secondInputIsScalar comes from the
// atom at construction only. Its derived classes add no fields: each names
// the routines of its operation.
class alignas(64) ScalarCapableTwoOpAtomProcessor : public engine::Processor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    enum class Layout : uint8_t { mono, stereo, stereoWithScalar, wide, wideWithScalar };

    explicit ScalarCapableTwoOpAtomProcessor(const engine::ProcessorDescription& description);

    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    bool secondInputIsScalar() const noexcept VANTOR_NONBLOCKING { return mSecondInputIsScalar; }
    Layout layout() const noexcept VANTOR_NONBLOCKING;

    // The routines of Routines (static mono, stereo, stereoWithScalar, wide
    // and wideWithScalar members taking dst, a, b, frames) for the layout;
    // empty without an output buffer. Defined in MathRoutines.h.
    template <class Routines>
    engine::ProcessCallback chooseCallback() noexcept VANTOR_NONBLOCKING;

protected:
    template <class Routines, Layout L>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::AudioInport mA;
    engine::AudioInport mB;
    engine::AudioOutport mOutport;
    bool mSecondInputIsScalar = false;
    const engine::AudioBuffer* mSilence;     // the output's layout
    const engine::AudioBuffer* mMonoSilence; // a scalar b's
};

#define VANTOR_TWO_OP_PROCESSOR(Name)                                                                                  \
    class alignas(64) Name final : public ScalarCapableTwoOpAtomProcessor {                                            \
    public:                                                                                                            \
        using ScalarCapableTwoOpAtomProcessor::ScalarCapableTwoOpAtomProcessor;                                        \
        engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;                             \
    }

// a + b, a - b, a x b, a x approx(1/b), min(a, b), max(a, b); min and max as
// AudioBuffer.h defines them (a NaN in either gives b).
VANTOR_TWO_OP_PROCESSOR(AddProcessor);
VANTOR_TWO_OP_PROCESSOR(SubtractProcessor);
VANTOR_TWO_OP_PROCESSOR(MultiplyProcessor);
VANTOR_TWO_OP_PROCESSOR(DivideAtomProcessor);
VANTOR_TWO_OP_PROCESSOR(MinProcessor);
VANTOR_TWO_OP_PROCESSOR(MaxProcessor);

// The comparison: inports a, b, both in the output's layout; outport 0 the
// mask of (a op b), all bits set where it holds. The value id (0 equal ..
// 9 not_less_than_or_equal; the ordered predicates false on NaN, their
// negations true) comes from the atom at construction (equal while the
// atom holds none), later as message 0 (int32). An id outside 0..9 writes a
// constant all-zero mask and reports once per such id.
class alignas(64) CompareProcessor final : public engine::FixedPortsProcessor<CompareProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature = ScalarCapableTwoOpAtomProcessor::kPortSignature;

    explicit CompareProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 2> inports() noexcept VANTOR_NONBLOCKING { return {&mA, &mB}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    int32_t comparison() const noexcept VANTOR_NONBLOCKING { return mComparison; }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mA;
    engine::AudioInport mB;
    engine::AudioOutport mOutport;
    int32_t mComparison = 0;
    bool mReported = false; // the current out-of-range id was reported
    const engine::AudioBuffer* mSilence;
    base::core::ReportRing& mReports;
};

// The one-input functions: inport k to outport k for k below the smaller of
// the two counts (an outport without an inport stays constant zero), each
// input in its outport's layout.
class alignas(64) OneInputProcessor : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({}, 1, engine::kFloatAudioPort),
                                                          engine::portRule({}, 1, engine::kFloatAudioPort)};

    explicit OneInputProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

protected:
    // dst = the function of src over frames (AudioBuffer.h's contract).
    using Map = void (*)(engine::AudioBuffer& dst, const engine::AudioBuffer& src,
                         int32_t frames) noexcept VANTOR_NONBLOCKING;

    // The callback of process<M>, empty when an outport lacks its buffer.
    template <Map M>
    engine::ProcessCallback callbackOf() noexcept VANTOR_NONBLOCKING;
    template <Map M>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

#define VANTOR_ONE_INPUT_PROCESSOR(Name)                                                                               \
    class alignas(64) Name final : public OneInputProcessor {                                                          \
    public:                                                                                                            \
        using OneInputProcessor::OneInputProcessor;                                                                    \
        engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;                             \
    }

// |x| (the sign bit cleared: -0 gives +0, NaN stays NaN), approx(1/x), e^x,
// ln x, sin x (radians), tanh x: the vector routines of the signal layer.
VANTOR_ONE_INPUT_PROCESSOR(AbsProcessor);
VANTOR_ONE_INPUT_PROCESSOR(ReciprocalProcessor);
VANTOR_ONE_INPUT_PROCESSOR(ExponentialProcessor);
VANTOR_ONE_INPUT_PROCESSOR(LogarithmProcessor);
VANTOR_ONE_INPUT_PROCESSOR(SineProcessor);
VANTOR_ONE_INPUT_PROCESSOR(TanhProcessor);

// The clamp: inports 0 the value, 1 the lower bound, 2 the upper bound;
// outport 0 = min(max(x, lower), upper), so a lower bound above the upper
// one gives the upper bound.
class alignas(64) LimitRangeProcessor final : public engine::FixedPortsProcessor<LimitRangeProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit LimitRangeProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 3> inports() noexcept VANTOR_NONBLOCKING { return {&mValue, &mLower, &mUpper}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mValue;
    engine::AudioInport mLower;
    engine::AudioInport mUpper;
    engine::AudioOutport mOutport;
    const engine::AudioBuffer* mSilence;
};

// The sum of products: inport 0 the addend c, then pairs (2k + 1, 2k + 2)
// for k below (n - 1) / 2 of the n inports; outport 0 = c + sum of the
// products, in pair order. With fewer than three inports the output is
// inport 0 (constant zero without one).
class alignas(64) MultiplyAddProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({}, 0, engine::kFloatAudioPort),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit MultiplyAddProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    const engine::AudioBuffer* mSilence;
};

// The domain converter: inport 0 in the output's layout; outport 0 = the
// input converted from the source domain to the destination domain
// (convertSignalDomain, SignalDomain.h) at the block's sample rate. Domain
// ids from the atom at construction, later as messages 0 (source) and 1
// (destination), int32 each.
class alignas(64) DomainConverterAtomProcessor final
    : public engine::FixedPortsProcessor<DomainConverterAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit DomainConverterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInport}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    int32_t sourceDomain() const noexcept VANTOR_NONBLOCKING { return mSource; }
    int32_t destinationDomain() const noexcept VANTOR_NONBLOCKING { return mDestination; }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mInport;
    engine::AudioOutport mOutport;
    int32_t mSource = 0;
    int32_t mDestination = 0;
    const engine::AudioBuffer* mSilence;
};

} // namespace zrv::common_atoms
