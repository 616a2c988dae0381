// The processors of the allpass, cut and biquad-coefficient atoms (the
// biquad, ladder and multimode atoms run the library's processors as they
// are).
//
// Allpass and nested allpass: one channel through the library's all-pass
// delays (AllpassDelay.h) over rings sized when the processor is built: the
// smallest power of two of at least int(rate x max_delay_time + 100)
// samples, rate the processor's integer rate and max_delay_time held to
// 0 .. 600 s. A ring that cannot be had (beyond 2^30 floats, or no memory)
// leaves the processor with the empty callback: its output stays silent.
// The delays are read once per block from the first sample of their
// inports, delay = int(seconds x the block's rate) (a non-finite product
// counts as 0, the conversion saturates), and taken modulo the ring; the
// library runs delays below 4 samples as 4.
//
// High cut: a one-pole low-pass per channel, y = (1 - d) x + d y', with
// d = b - sqrt(b^2 - 1), b = 2 - cos w, w = 2 pi cutoff / rate held to
// 0 .. 2 pi: -3 dB at the cutoff. One pole whatever pole_count says.
// Low cut: pole_count sections in cascade, each x - lowpass(x) for the
// bilinear one-pole low-pass y = (1 - d) (x + x') / 2 + d y' (6 dB per
// octave per section, DC removed, 0 dB at half the rate: the high cut's own
// one-pole would lose 1 - d at every frequency above the cutoff), its d
// chosen so that the whole cascade is -3 dB at the cutoff; a cutoff of 0
// passes the signal. Both read the cutoff once per block (its first sample)
// and recompute d only when it (or the pole count) changed; 1, 2, 4 and 8
// channels.
//
// Biquad coefficients: the library's coefficient processor with the
// model's type numbering (calculatorType).
//
// Built on the model thread ("Object Manager"); messages, activation and
// callbacks on the audio thread: no allocation, no locks.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/model/common_atoms/filter/LowOrHighCutAtomMessages.h"
#include "engine/processors/AllpassDelay.h"
#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Report.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

// The allpass rings' sizing and the delay conversion of both allpasses.
struct AllpassSizing {
    static constexpr double kMaxDelayTimeLimit = 600.0; // seconds
    static constexpr int64_t kLargestRing = int64_t{1} << 30;
    static constexpr double kDefaultMaxDelayTime = 0.2; // without an atom

    // The ring size for a processor rate (Hz) and max_delay_time
    // (seconds; NaN and negative count as 0, more than 600 as 600); 0 when
    // it would exceed kLargestRing. Any thread.
    static int64_t ringSize(int32_t rate, double maxDelayTime) noexcept VANTOR_NONBLOCKING;
    // int(seconds x rate) truncated and saturated to int32; 0 when the
    // product is not finite. Any thread.
    static int32_t delayInSamples(float seconds, double rate) noexcept VANTOR_NONBLOCKING;
};

// Inports 0 the signal, 1 the delay in seconds, 2 the coefficient g;
// outport 0. Mono signal, coefficient and output.
class alignas(64) AllpassFilterAtomProcessor final : public engine::FixedPortsProcessor<AllpassFilterAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kMonoAudioPort, engine::kFloatAudioPort, engine::kMonoAudioPort}, 3),
        engine::portRule({engine::kMonoAudioPort}, 1)};

    // The ring from the atom's max_delay_time (0.2 s without an atom).
    explicit AllpassFilterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // process, or empty (the outport silent) without a ring.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Zeroes the ring (its mirror too); the delay and the write position stay.
    void deactivate() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 3> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mSignal, &mDelayTime, &mCoefficient};
    }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // For tests, on the thread that runs the processor: 0 without a ring.
    int32_t ringSize() const noexcept VANTOR_NONBLOCKING { return mDelay.size; }
    int32_t ringDelay() const noexcept VANTOR_NONBLOCKING { return mDelay.delay; }
    const float* ring() const noexcept VANTOR_NONBLOCKING { return mDelay.ring; }

private:
    engine::AudioInport mSignal;
    engine::AudioInport mDelayTime;
    engine::AudioInport mCoefficient;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;
    engine::AlignedFloatArray mRing;
    engine::AllpassDelay mDelay;
    int32_t mLastDelay = -1; // samples, as read from inport 1
};

// Inports 0 the signal, 1 the outer delay, 2 the inner delay (seconds), 3
// the outer coefficient, 4 the inner one; outport 0. An allpass (inner)
// inside the delay of another (outer). Mono signal, coefficients and
// output. The rings are zeroed when built only.
class alignas(64) NestedAllpassFilterAtomProcessor final
    : public engine::FixedPortsProcessor<NestedAllpassFilterAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kMonoAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kMonoAudioPort, engine::kMonoAudioPort},
                         5),
        engine::portRule({engine::kMonoAudioPort}, 1)};

    explicit NestedAllpassFilterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 5> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mSignal, &mOuterTime, &mInnerTime, &mOuterCoefficient, &mInnerCoefficient};
    }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t ringSize() const noexcept VANTOR_NONBLOCKING { return mDelay.size; }

private:
    engine::AudioInport mSignal;
    engine::AudioInport mOuterTime;
    engine::AudioInport mInnerTime;
    engine::AudioInport mOuterCoefficient;
    engine::AudioInport mInnerCoefficient;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;
    engine::AlignedFloatArray mOuterRing;
    engine::AlignedFloatArray mInnerRing;
    engine::NestedAllpassDelay mDelay;
    int32_t mLastOuter = -1;
    int32_t mLastInner = -1;
};

// What the two cut processors share: ports from the description (inports 0
// the signal, 1 the cutoff in Hz; outport 0), the pole count (from the
// atom, then kPoleCountMessage, held to 1 .. 4), one-pole sections over
// 1, 2, 4 or 8 channels and the cutoff last designed for.
class LowOrHighCutAtomProcessor : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kMaxPoles = 4;
    static constexpr uint32_t kMaxChannels = 8;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    // kPoleCountMessage sets the pole count (int32); other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    int32_t poleCount() const noexcept VANTOR_NONBLOCKING { return mPoleCount; }
    // d of the sections as last designed.
    float smoothing() const noexcept VANTOR_NONBLOCKING { return mSmoothing; }

protected:
    explicit LowOrHighCutAtomProcessor(const engine::ProcessorDescription& description);

    // The block's normalised cutoff: w = cutoff x 2 pi / rate, in double,
    // rounded to float.
    float blockFrequency(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING;
    // The block's input, or silence when it has not the output's channels.
    const engine::AudioBuffer& blockInput() const noexcept VANTOR_NONBLOCKING;
    // P::process<C> for the output's channel count C; empty, the outport
    // silent, without an output buffer.
    template <typename P>
    static engine::ProcessCallback channelCallback(P* self) noexcept VANTOR_NONBLOCKING
    {
        const engine::AudioBuffer* out = self->outputBuffer();
        if (out == nullptr) {
            engine::clearOutports(*self);
            return {};
        }
        switch (out->channels) {
        case 1: return engine::ProcessCallback::make<&P::template process<1>>(self);
        case 2: return engine::ProcessCallback::make<&P::template process<2>>(self);
        case 4: return engine::ProcessCallback::make<&P::template process<4>>(self);
        default: return engine::ProcessCallback::make<&P::template process<8>>(self);
        }
    }
    engine::AudioBuffer* outputBuffer() noexcept VANTOR_NONBLOCKING;

    int32_t mPoleCount;
    float mSmoothing = 1.0f;
    float mLastFrequency; // NaN until the first block
    int32_t mDesignedPoles = 0;
    // y' of section s, channel c at [s * kMaxChannels + c]; the low cut's
    // x' likewise.
    alignas(32) float mState[kMaxPoles * kMaxChannels] = {};
    alignas(32) float mInputs[kMaxPoles * kMaxChannels] = {};
    engine::AudioOutport* mSilence;
};

class alignas(64) HighCutAtomProcessor final : public LowOrHighCutAtomProcessor {
public:
    explicit HighCutAtomProcessor(const engine::ProcessorDescription& description);

    // d for a normalised cutoff w (held to 0 .. 2 pi; NaN as 0).
    static float smoothingFor(float w) noexcept VANTOR_NONBLOCKING;

    // The process for the output's channel count; empty (the outport
    // silent) for a description it cannot run.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    template <uint32_t Channels>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) LowCutAtomProcessor final : public LowOrHighCutAtomProcessor {
public:
    explicit LowCutAtomProcessor(const engine::ProcessorDescription& description);

    // The highest cutoff, just below half the rate.
    static constexpr double kHighestCutoff = 0.99 * 3.14159265358979323846;

    // d of each of `poles` sections for a normalised cutoff w (held to
    // 0 .. kHighestCutoff; NaN as 0), so that the cascade is -3 dB at w; 1
    // at w = 0.
    static float smoothingFor(float w, int32_t poles) noexcept VANTOR_NONBLOCKING;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    template <uint32_t Channels>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// Inports 0 the filter type (integer discrete parameter, a
// biquad_filter_type ordinal), 1 to 3 the frequency (Hz), the linear gain
// and Q; outport 0 biquad records. The library's processor (its check
// every 512 samples, its first record at once) with the model's types.
class alignas(64) BiquadCoefficientAtomProcessor final : public engine::BiquadCoeffProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule(
            {engine::PortKind::code(24), engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 4),
        engine::portRule({engine::PortKind::code(26)}, 1)};

    explicit BiquadCoefficientAtomProcessor(const engine::ProcessorDescription& description);

    // The calculator's type code of a biquad_filter_type ordinal (lowpass 0,
    // highpass 1, bandpass 2, peak 4, notch 6, loshelf 7, hishelf 8,
    // allpass 3); -1 for an ordinal outside 0 .. 7. Any thread.
    static int32_t calculatorType(int32_t ordinal) noexcept VANTOR_NONBLOCKING;
    // calculatorType; an unknown ordinal gives code 0 (lowpass), reported
    // once per processor. Audio thread.
    int32_t mapFilterType(int32_t value) const noexcept VANTOR_NONBLOCKING override;

private:
    base::core::ReportRing& mReports;
    mutable bool mReportedUnknownType = false;
};

} // namespace zrv::common_atoms
