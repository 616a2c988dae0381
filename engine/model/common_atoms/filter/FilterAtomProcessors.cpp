/*
 * Implements the processors of the filter atoms: two allpass delays, the high cut, the low cut and
 * the biquad coefficient source. Constructors read the atom, get the rings and fix the sizes,
 * while the methods marked nonblocking use only what was prepared there. Where a process method is
 * shown, it reads its time or cutoff from the first sample of the block, recomputes derived values
 * only when that control or the pole count changes, and then runs the filter over the block.
 * Filter state stays in the processor between blocks, so the order of blocks matters.
 */
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"

#include "engine/model/common_atoms/filter/AllpassFilterAtom.h"
#include "engine/model/common_atoms/filter/LowOrHighCutAtom.h"
#include "engine/model/common_atoms/filter/NestedAllpassFilterAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/processors/ProcessorReports.h"

#include "base/core/text/String.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <numbers>
#include <string>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The ring of an allpass processor's description, or an empty array (with
// a report line) when it cannot be had. Model thread.
engine::AlignedFloatArray allpassRing(int64_t size, const char* what)
{
    // A size of 0 is ringSize's answer for a ring that would be too large. It skips the allocation
    // and ends in the same report and empty array as a failed one.
    if (size > 0) {
        try {
            return engine::makeAllpassRing(static_cast<int32_t>(size));
        } catch (const std::bad_alloc&) {
        }
    }
    base::core::report(base::core::String(std::string(what) + ": no ring for max_delay_time; the output stays silent"));
    return {};
}

// The cast gives null for a missing atom as well as for one of another type, and both then use the
// default time.
template <typename A>
double maxDelayTimeOf(const engine::ProcessorDescription& description)
{
    const auto* atom = dynamic_cast<const A*>(description.atom);
    return atom != nullptr ? atom->getMaxDelayTime() : AllpassSizing::kDefaultMaxDelayTime;
}

// The first sample of an audio inport (channel 0), 0 when unconnected.
float firstSample(const engine::AudioInport& inport) noexcept VANTOR_NONBLOCKING
{
    return engine::channelZeroAt(inport.buffer(), 0);
}

// `sections` one-pole sections in cascade over C channels, each fed with
// the previous one's output: low-passes y = (1 - d) x + d y', or (High) the
// complements of the bilinear low-passes y = (1 - d) (x + x') / 2 + d y',
// computed as y = (1 + d) (x - x') / 2 + d y'. state[s * 8 + c] holds y' of
// section s, inputs[s * 8 + c] its x' (High only).
template <uint32_t C, bool High>
void runSections(const AudioBuffer& in, AudioBuffer& out, float* state, float* inputs, float d, int32_t sections,
                 int32_t frames) noexcept VANTOR_NONBLOCKING
{
    constexpr uint32_t kLanes = LowOrHighCutAtomProcessor::kMaxChannels;
    // The gain makes the pass band exactly 1: at zero frequency for the low-pass, at half the
    // sample rate for the high-pass. With d = 0.5 it is 0.5 or 0.75, so a step of ones from rest
    // gives 0.5, 0.75 for low and 0.75, 0.375 for high.
    const float g = High ? (1.0f + d) * 0.5f : 1.0f - d;
    const float* x = in.samples();
    // A constant buffer is read at its first frame for the whole block, hence the stride of 0.
    const size_t stride = in.isConstant() ? 0 : C;
    float* y = out.samples();
    // The loop works on local copies that are written back once at the end. Only the first
    // `sections` rows are filled, and no others are read.
    float s[LowOrHighCutAtomProcessor::kMaxPoles][C];
    float xs[LowOrHighCutAtomProcessor::kMaxPoles][C];
    for (int32_t k = 0; k < sections; ++k) {
        for (uint32_t c = 0; c < C; ++c) {
            s[k][c] = state[static_cast<uint32_t>(k) * kLanes + c];
            // The low-pass caller passes a null `inputs`, so it may be touched only when High is
            // true.
            xs[k][c] = High ? inputs[static_cast<uint32_t>(k) * kLanes + c] : 0.0f;
        }
    }
    for (int32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < C; ++c) {
            float v = x[static_cast<size_t>(i) * stride + c];
            for (int32_t k = 0; k < sections; ++k) {
                if constexpr (High) {
                    const float next = g * (v - xs[k][c]) + d * s[k][c];
                    // The section's input must be saved before v is replaced, because v then
                    // becomes the input of the next section.
                    xs[k][c] = v;
                    v = next;
                } else {
                    v = g * v + d * s[k][c];
                }
                s[k][c] = v;
            }
            y[static_cast<size_t>(i) * C + c] = v;
        }
    }
    for (int32_t k = 0; k < sections; ++k) {
        for (uint32_t c = 0; c < C; ++c) {
            state[static_cast<uint32_t>(k) * kLanes + c] = s[k][c];
            if constexpr (High)
                inputs[static_cast<uint32_t>(k) * kLanes + c] = xs[k][c];
        }
    }
    out.mode = static_cast<int32_t>(C);
}

} // namespace

// ---- AllpassSizing

int64_t AllpassSizing::ringSize(int32_t rate, double maxDelayTime) noexcept VANTOR_NONBLOCKING
{
    // Zero, negative and NaN times all fail the comparison and count as 0 seconds.
    const double seconds = maxDelayTime > 0.0 ? std::min(maxDelayTime, kMaxDelayTimeLimit) : 0.0;
    const double hertz = rate > 0 ? static_cast<double>(static_cast<float>(rate)) : 0.0;
    // The 100 extra samples keep the size above zero even for a time or rate of 0: that case needs
    // 100 and gets a ring of 128. At 44100 Hz, 0.5 s needs 22150 and gets 32768, if the limits
    // allow it.
    const auto needed = static_cast<int64_t>(hertz * seconds + 100.0);
    if (needed > kLargestRing)
        return 0;
    // The process methods wrap delays with size - 1 as a bit mask, which works only for a power of
    // two.
    return static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(needed)));
}

// Truncates toward zero, so a product just under a whole number loses a sample: 0.01f at 48000 Hz
// is slightly below 480 and gives 479. NaN and infinite products give 0, and finite ones outside
// int32_t are held at its ends, since converting them directly would be undefined. The result may
// be negative.
int32_t AllpassSizing::delayInSamples(float seconds, double rate) noexcept VANTOR_NONBLOCKING
{
    const double product = static_cast<double>(seconds) * rate;
    if (!std::isfinite(product))
        return 0;
    if (product >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (product <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(product);
}

// ---- AllpassFilterAtomProcessor

AllpassFilterAtomProcessor::AllpassFilterAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), 1), mSilence(engine::silentOutport(1))
{
    const int64_t size = AllpassSizing::ringSize(engine::processorSampleRate(description),
                                                 maxDelayTimeOf<AllpassFilterAtom>(description));
    mRing = allpassRing(size, "Allpass filter");
    // mRing owns the memory and mDelay only borrows it, so the array must live as long as the
    // processor uses mDelay.
    if (mRing.data() != nullptr) {
        mDelay.ring = mRing.data();
        mDelay.size = static_cast<int32_t>(size);
    }
    mDelay.delay = 0;
}

void AllpassFilterAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback AllpassFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // The empty callback keeps process from running without a ring or an output buffer, which is
    // why process uses both unchecked.
    if (mDelay.ring == nullptr || mOutport.buffer() == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&AllpassFilterAtomProcessor::process>(this);
}

void AllpassFilterAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    // The clear reaches four floats past mDelay.size, so the array must hold at least size + 4. It
    // removes the old signal, which would otherwise sound again after the next activation.
    if (mDelay.ring != nullptr)
        std::memset(mDelay.ring, 0, (static_cast<size_t>(mDelay.size) + 4) * sizeof(float));
    FixedPortsProcessor::deactivate();
}

void AllpassFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t samples = AllpassSizing::delayInSamples(firstSample(mDelayTime), time->sampleRate);
    // The comparison uses the unmasked count, so mLastDelay must be kept apart from mDelay.delay.
    if (samples != mLastDelay) {
        mLastDelay = samples;
        // The mask brings any count into 0 to size - 1 by wrapping, not by clamping: with a ring
        // of 128, a count of 130 becomes 2 and -1 becomes 127.
        mDelay.delay = samples & (mDelay.size - 1);
    }
    engine::AllpassDelay::process(mDelay, engine::audioOrSilence(mCoefficient, *mSilence),
                                  engine::audioOrSilence(mSignal, *mSilence), *mOutport.buffer(), time->frames);
}

// ---- NestedAllpassFilterAtomProcessor

NestedAllpassFilterAtomProcessor::NestedAllpassFilterAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), 1), mSilence(engine::silentOutport(1))
{
    const int64_t size = AllpassSizing::ringSize(engine::processorSampleRate(description),
                                                 maxDelayTimeOf<NestedAllpassFilterAtom>(description));
    mOuterRing = allpassRing(size, "Nested allpass filter");
    // The second ring is tried only after the first succeeded, so one failure gives one report
    // line.
    if (mOuterRing.data() != nullptr)
        mInnerRing = allpassRing(size, "Nested allpass filter");
    // Both pointers are set together or not at all. The test of ringA in getProcessCallback
    // therefore covers ringB too.
    if (mInnerRing.data() != nullptr) {
        mDelay.ringA = mOuterRing.data();
        mDelay.ringB = mInnerRing.data();
        mDelay.size = static_cast<int32_t>(size);
    }
    mDelay.outerDelay = 0;
    mDelay.innerDelay = 0;
}

void NestedAllpassFilterAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback NestedAllpassFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mDelay.ringA == nullptr || mOutport.buffer() == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&NestedAllpassFilterAtomProcessor::process>(this);
}

void NestedAllpassFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t outer = AllpassSizing::delayInSamples(firstSample(mOuterTime), time->sampleRate);
    const int32_t inner = AllpassSizing::delayInSamples(firstSample(mInnerTime), time->sampleRate);
    // A change of either time recomputes both delays; masking the unchanged one again gives the
    // same value.
    if (outer != mLastOuter || inner != mLastInner) {
        mLastOuter = outer;
        mLastInner = inner;
        mDelay.outerDelay = outer & (mDelay.size - 1);
        mDelay.innerDelay = inner & (mDelay.size - 1);
    }
    engine::NestedAllpassDelay::process(mDelay, engine::audioOrSilence(mSignal, *mSilence), *mOutport.buffer(),
                                        engine::audioOrSilence(mOuterCoefficient, *mSilence),
                                        engine::audioOrSilence(mInnerCoefficient, *mSilence), time->frames);
}

// ---- LowOrHighCutAtomProcessor

LowOrHighCutAtomProcessor::LowOrHighCutAtomProcessor(const engine::ProcessorDescription& description)
    : mLastFrequency(std::numeric_limits<float>::quiet_NaN()),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0)))
{
    const auto* atom = dynamic_cast<const LowOrHighCutAtom*>(description.atom);
    // mState and mInputs are indexed by section, so the count must stay within 1 to kMaxPoles.
    // Without a matching atom there is one pole.
    mPoleCount = std::clamp(atom != nullptr ? static_cast<int32_t>(atom->getPoleCount()) : 1, 1, kMaxPoles);
    setup(description);
}

void LowOrHighCutAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Other ids, and messages without an argument, leave the pole count as it is.
    if (id != low_or_high_cut_messages::kPoleCountMessage || arguments == nullptr || arguments->getCount() == 0)
        return;
    const int32_t poles = std::clamp(arguments->getInt(0), 1, kMaxPoles);
    // Sections that join start from rest.
    for (int32_t k = mPoleCount; k < poles; ++k) {
        std::fill_n(mState + static_cast<size_t>(k) * kMaxChannels, kMaxChannels, 0.0f);
        std::fill_n(mInputs + static_cast<size_t>(k) * kMaxChannels, kMaxChannels, 0.0f);
    }
    // Sections that drop out keep their old state, which the loop above clears when they return.
    // Going from 1 to 2 poles clears row 1 while row 0 runs on. LowCutAtomProcessor sees the new
    // count in its next block and redesigns.
    mPoleCount = poles;
}

// Gives the cutoff in radians per sample: 1000 Hz at 48000 Hz is about 0.131. The casts here and
// in blockInput are unchecked, so inport 0 must be the audio signal and inport 1 the audio cutoff.
float LowOrHighCutAtomProcessor::blockFrequency(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    const auto& cutoff = static_cast<const engine::AudioInport&>(*mInports[1]);
    return static_cast<float>(static_cast<double>(firstSample(cutoff)) * kTwoPi * time.sampleRateReciprocal);
}

const AudioBuffer& LowOrHighCutAtomProcessor::blockInput() const noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer* in = static_cast<const engine::AudioInport&>(*mInports[0]).buffer();
    const AudioBuffer& silence = *mSilence->buffer();
    // runSections steps through its input by the compiled channel count, so a buffer with another
    // count would be read at wrong positions. The silence has the outport's channel count and
    // takes its place.
    return in != nullptr && in->channels == silence.channels ? *in : silence;
}

AudioBuffer* LowOrHighCutAtomProcessor::outputBuffer() noexcept VANTOR_NONBLOCKING
{
    return static_cast<AudioBuffer*>(mOutports[0]->ownBuffer());
}

// ---- HighCutAtomProcessor

HighCutAtomProcessor::HighCutAtomProcessor(const engine::ProcessorDescription& description)
    : LowOrHighCutAtomProcessor(description)
{
}

// Solves |H(w)|^2 = 1/2 for y = (1 - d) x + d y'. That gives d^2 - 2 b d + 1 = 0 with b = 2 -
// cos(w), and the smaller root is the stable one. For w = pi / 2, b is 2 and d about 0.268. A
// cutoff of zero, below zero or NaN gives d = 1, so the input gain is 0 and the output holds its
// last value.
float HighCutAtomProcessor::smoothingFor(float w) noexcept VANTOR_NONBLOCKING
{
    const double held = w > 0.0f ? std::min(static_cast<double>(w), kTwoPi) : 0.0;
    const double b = 2.0 - std::cos(held);
    return static_cast<float>(b - std::sqrt(b * b - 1.0));
}

engine::ProcessCallback HighCutAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return channelCallback(this);
}

template <uint32_t Channels>
void HighCutAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const float w = blockFrequency(*time);
    // mLastFrequency starts as NaN, which equals nothing, so the first block computes the
    // smoothing. A NaN cutoff likewise recomputes it in each block.
    if (!(w == mLastFrequency)) {
        mLastFrequency = w;
        mSmoothing = smoothingFor(w);
    }
    AudioBuffer& out = *outputBuffer();
    // The high cut runs one section whatever mPoleCount says. The frame count is held to the
    // output's capacity so that the loop cannot write past it.
    runSections<Channels, false>(blockInput(), out, mState, nullptr, mSmoothing, 1,
                                 std::clamp(time->frames, 0, out.frameCapacity));
}

// ---- LowCutAtomProcessor

LowCutAtomProcessor::LowCutAtomProcessor(const engine::ProcessorDescription& description)
    : LowOrHighCutAtomProcessor(description)
{
}

float LowCutAtomProcessor::smoothingFor(float w, int32_t poles) noexcept VANTOR_NONBLOCKING
{
    // A section is H = (1 + d) / 2 (1 - 1/z) / (1 - d/z), with d = (1 - K) /
    // (1 + K): |H(w)|^2 = t^2 / (t^2 + K^2), t = tan(w / 2). Setting it to
    // 2^(-1/n) at the cutoff (-3/n dB, n sections) gives
    // K = tan(w / 2) sqrt(2^(1/n) - 1).
    const double held = w > 0.0f ? std::min(static_cast<double>(w), kHighestCutoff) : 0.0;
    const double n = std::clamp(poles, 1, kMaxPoles);
    // The root term lowers K as sections are added, so that the whole cascade, not each section,
    // is 3 dB down at the cutoff. Where tan(w / 2) is 1, one pole gives K = 1 and d = 0, and two
    // give K of about 0.644 and d of about 0.217. The tangent has a pole at w = pi, hence the
    // upper limit on w.
    const double k = std::tan(held * 0.5) * std::sqrt(std::exp2(1.0 / n) - 1.0);
    return static_cast<float>((1.0 - k) / (1.0 + k));
}

engine::ProcessCallback LowCutAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return channelCallback(this);
}

template <uint32_t Channels>
void LowCutAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const float w = blockFrequency(*time);
    // The coefficient depends on the number of sections too, so a new pole count needs a new
    // design even at an unchanged cutoff.
    if (!(w == mLastFrequency) || mPoleCount != mDesignedPoles) {
        mLastFrequency = w;
        mDesignedPoles = mPoleCount;
        mSmoothing = smoothingFor(w, mPoleCount);
    }
    AudioBuffer& out = *outputBuffer();
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity);
    // A cutoff of 0 gives exactly 1, and a very small one rounds to it. With d = 1 the recursion
    // would be y = x - x' + y', which keeps any offset in the state forever, so the input is
    // copied instead.
    if (mSmoothing >= 1.0f) {
        // No cut: the signal passes, and the sections rest until one comes.
        AudioBuffer::copyFrom(out, blockInput(), frames);
        std::fill(std::begin(mState), std::end(mState), 0.0f);
        std::fill(std::begin(mInputs), std::end(mInputs), 0.0f);
        return;
    }
    runSections<Channels, true>(blockInput(), out, mState, mInputs, mSmoothing, mPoleCount, frames);
}

// ---- BiquadCoefficientAtomProcessor

BiquadCoefficientAtomProcessor::BiquadCoefficientAtomProcessor(const engine::ProcessorDescription& description)
    : BiquadCoeffProcessor(description), mReports(engine::processorReports())
{
    // The interval is set in the constructor, before any block is processed.
    setUpdateInterval(kDefaultUpdateInterval);
}

// The position in this table is the atom's filter type ordinal, from 0 for low-pass to 7 for
// allpass, so reordering entries changes which filter a stored value selects. The codes must not
// be negative, since mapFilterType takes a negative result as unknown.
constexpr int32_t kCodes[] = {
    engine::biquad_lowpass, engine::biquad_highpass,  engine::biquad_bandpass,   engine::biquad_peak,
    engine::biquad_notch,   engine::biquad_low_shelf, engine::biquad_high_shelf, engine::biquad_allpass,
};

int32_t BiquadCoefficientAtomProcessor::calculatorType(int32_t ordinal) noexcept VANTOR_NONBLOCKING
{
    return ordinal >= 0 && ordinal < static_cast<int32_t>(std::size(kCodes)) ? kCodes[ordinal] : -1;
}

// Falls back to the low-pass for an ordinal outside the table, such as 8 or -1. Only the first
// unknown value of a processor is reported: the flag stops a bad value that persists, and also
// later different ones, from filling the reports.
int32_t BiquadCoefficientAtomProcessor::mapFilterType(int32_t value) const noexcept VANTOR_NONBLOCKING
{
    const int32_t code = calculatorType(value);
    if (code >= 0)
        return code;
    if (!mReportedUnknownType) {
        mReportedUnknownType = true;
        engine::reportWithNumber(mReports, "Unknown biquad filter type: ", value);
    }
    return engine::biquad_lowpass;
}

} // namespace zrv::common_atoms
