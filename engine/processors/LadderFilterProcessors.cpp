/*
 * Runs two four-stage ladder filters that share their inports and coefficients. Per block,
 * computeCoefficients turns cutoff and resonance into g (stage gain), r (feedback) and s (input
 * gain) in the scratch buffers mG, mR and mS. The process methods then load the filter state into
 * a Ladder, step it once per frame and store it back, which joins the blocks. The Moog filter
 * gives the last stage as output, while the multimode filter mixes five points of the ladder with
 * weights from its further inports. Constant and per-sample streams run through the same loops,
 * since each is read with its own stride.
 */
#include "engine/processors/LadderFilterProcessors.h"

#include "engine/dsp/BufferKernels.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace engine {

using kernels::Float4;

namespace {

uint32_t firstInportChannels(const ProcessorDescription& description) noexcept
{
    // A description without inports, or with a channel count of 0, is treated as mono, so that the
    // buffers built from this count have at least one channel.
    const uint32_t channels = description.inportTypes.size() > 0 ? description.inportTypes.channelCountAt(0) : 0;
    return channels != 0 ? channels : 1;
}

// The coefficient scratch holds the work frames, and at least the 8 lanes
// that constant results write.
int32_t scratchFrames(const ProcessorDescription& description) noexcept
{
    return static_cast<int32_t>(std::max(workFrames(description), 8u));
}

// dst (mono) = channel 0 of src, constant when src is.
void takeFirstChannel(AudioBuffer& dst, const AudioBuffer& src, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // A constant source has a single frame to read, so the loop below must not run for it.
    if (src.isConstant()) {
        AudioBuffer::setConstantFrame(dst, src.samples());
        return;
    }
    const auto stride = static_cast<size_t>(src.mode);
    for (int32_t i = 0; i < frames; ++i)
        dst.samples()[i] = src.samples()[static_cast<size_t>(i) * stride];
    dst.mode = 1;
}

// A lane type: float for one channel, Float4 for up to four.
template <typename V>
V broadcast(float x) noexcept VANTOR_NONBLOCKING
{
    if constexpr (std::is_same_v<V, float>)
        return x;
    else
        return kernels::splat(x);
}

// u - u^3 / 3456 after holding u to +-12 (NaN becomes -12).
template <typename V>
V saturate(V u) noexcept VANTOR_NONBLOCKING
{
    const V lo = broadcast<V>(-12.0f);
    const V hi = broadcast<V>(12.0f);
    // The order of the operands matters: a comparison with NaN is false and picks lo. At the limit
    // of 12 the result is 12 - 1728 / 3456 = 11.5, and the curve still rises there with a slope of
    // 0.875, so it does not fold back.
    u = u > lo ? u : lo;
    u = u < hi ? u : hi;
    // u^2 and u / 3456 side by side: a shorter chain than ((u u) u) / 3456.
    return u - (u * u) * (u * broadcast<V>(1.0f / 3456.0f));
}

// Frame i of a block's coefficients, each read with its own stride.
struct CoefficientStreams {
    // A constant coefficient has stride 0, so the index k * stride stays at its one value; a
    // per-sample one advances with the frame.
    const float* g;
    const float* r;
    const float* s;
    size_t gStride;
    size_t rStride;
    size_t sStride;

    explicit CoefficientStreams(const LadderCoefficients& c) noexcept
        : g(c.g.samples()),
          r(c.r.samples()),
          s(c.s.samples()),
          gStride(static_cast<size_t>(c.g.mode)),
          rStride(static_cast<size_t>(c.r.mode)),
          sStride(static_cast<size_t>(c.s.mode))
    {
    }
};

// One group's ladder in registers for a block.
template <typename V>
struct Ladder {
    // z1 to z3 are the outputs of the first three stages, y1 that of the fourth and y2 the
    // fourth's value one sample earlier.
    V z1, z2, z3, y1, y2;

    static Ladder load(const LadderState& state, uint32_t lane) noexcept VANTOR_NONBLOCKING
    {
        // A float ladder takes the one lane asked for; a Float4 ladder takes all four lanes and
        // ignores the lane number.
        if constexpr (std::is_same_v<V, float>)
            return {state.z1[lane], state.z2[lane], state.z3[lane], state.y1[lane], state.y2[lane]};
        else
            return {state.z1, state.z2, state.z3, state.y1, state.y2};
    }
    void store(LadderState& state, uint32_t lane) const noexcept VANTOR_NONBLOCKING
    {
        if constexpr (std::is_same_v<V, float>) {
            state.z1[lane] = z1;
            state.z2[lane] = z2;
            state.z3[lane] = z3;
            state.y1[lane] = y1;
            state.y2[lane] = y2;
        } else {
            state = {z1, z2, z3, y1, y2};
        }
    }

    // The Moog step: the saturation on the first stage.
    V moog(V x, V g, V r, V s) noexcept VANTOR_NONBLOCKING
    {
        // The feedback uses the outputs of the two previous samples, so the step needs no equation
        // solved for the current one.
        const V in = s * x - r * (y1 + y2);
        // The stage's new value is saturated before it is stored, so z1 stays within +-11.5
        // whatever the input, and a NaN in the input does not stay in the state.
        z1 = saturate(z1 + g * (in - z1));
        return lastStages(g);
    }

    // The multimode step: the saturation on the input; answers u, the
    // stages follow in z1 to z3 and y1.
    V multimode(V x, V g, V r, V s) noexcept VANTOR_NONBLOCKING
    {
        // Saturating the sum before the first stage bounds what enters the ladder, and u itself is
        // returned because the mix weighs it as the point ahead of the first stage.
        const V u = saturate(s * x - r * (y1 + y2));
        z1 += g * (u - z1);
        lastStages(g);
        return u;
    }

    // Stages 2 to 4 after the first; answers the output.
    V lastStages(V g) noexcept VANTOR_NONBLOCKING
    {
        // Each stage reads the value its predecessor has just taken in this same sample. With g =
        // 0.5, z1 = 1 and the others 0, z2 becomes 0.5, z3 0.25 and the output 0.125.
        z2 += g * (z1 - z2);
        z3 += g * (z2 - z3);
        const V y = y1 + g * (z3 - y1);
        // The old output moves to y2 before y1 is overwritten; the next sample's feedback needs
        // both.
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Loads and stores of `Channels` (2 or 4) consecutive floats in the low
// lanes. Element by element for 2: a narrow copy through memory would stall
// the wide load that follows it.
template <uint32_t Channels>
Float4 loadLanes(const float* p) noexcept VANTOR_NONBLOCKING
{
    if constexpr (Channels == 2)
        return Float4{p[0], p[1], 0.0f, 0.0f};
    else
        return kernels::load4(p);
}

template <uint32_t Channels>
void storeLanes(float* p, Float4 v) noexcept VANTOR_NONBLOCKING
{
    // Two channels write two floats and no more: a full four-lane store would run over the next
    // frame, and past the block at the last one.
    if constexpr (Channels == 2) {
        p[0] = v[0];
        p[1] = v[1];
    } else {
        kernels::store4(p, v);
    }
}

// The Moog ladder over a block of Channels (1, 2, 4 or 8) channels.
template <uint32_t Channels>
void moogBlock(std::array<LadderState, 2>& groups, const AudioBuffer& input, AudioBuffer& output,
               const CoefficientStreams& c, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const float* in = input.samples();
    float* out = output.samples();
    // Input and output have separate strides: a constant input is read again for each frame while
    // the filter keeps moving, and the output is always written frame after frame.
    const auto inStride = static_cast<size_t>(input.mode);
    if constexpr (Channels == 1) {
        Ladder<float> a = Ladder<float>::load(groups[0], 0);
        for (int32_t i = 0; i < frames; ++i) {
            const auto k = static_cast<size_t>(i);
            out[k] = a.moog(in[k * inStride], c.g[k * c.gStride], c.r[k * c.rStride], c.s[k * c.sStride]);
        }
        a.store(groups[0], 0);
    } else {
        // The channels handled by the first group: 2 of a stereo frame, 4 of four or eight. The
        // second group takes channels 4 to 7.
        constexpr uint32_t kFirst = Channels < 4 ? Channels : 4;
        Ladder<Float4> a = Ladder<Float4>::load(groups[0], 0);
        Ladder<Float4> b = Ladder<Float4>::load(groups[1], 0);
        for (int32_t i = 0; i < frames; ++i) {
            const auto k = static_cast<size_t>(i);
            const Float4 g = kernels::splat(c.g[k * c.gStride]);
            const Float4 r = kernels::splat(c.r[k * c.rStride]);
            const Float4 s = kernels::splat(c.s[k * c.sStride]);
            const float* x = in + k * inStride;
            float* y = out + k * Channels;
            storeLanes<kFirst>(y, a.moog(loadLanes<kFirst>(x), g, r, s));
            if constexpr (Channels == 8)
                storeLanes<4>(y + 4, b.moog(loadLanes<4>(x + 4), g, r, s));
        }
        // Without the store the next block would start from the old state and click. The second
        // group is written back just in the case that has stepped it.
        a.store(groups[0], 0);
        if constexpr (Channels == 8)
            b.store(groups[1], 0);
    }
}

// The weights of one frame.
struct WeightStreams {
    // Each weight has its own pointer and stride, so some may be constant and others change per
    // sample within one block.
    const float* m[MultimodeFilterProcessor::kWeights];
    size_t stride[MultimodeFilterProcessor::kWeights];

    float at(uint32_t w, size_t k) const noexcept VANTOR_NONBLOCKING { return m[w][k * stride[w]]; }
};

// Must follow the multimode step of the same frame, as it reads the stages that step has left.
// Weights 0 to 4 belong to u, z1, z2, z3 and y1, the signal after none to four stages: 0, 0, 0, 0,
// 1 gives the four-stage lowpass, and 1, -1, 0, 0, 0 gives u - z1, a one-stage highpass.
template <typename V>
V mix(const Ladder<V>& ladder, V u, const WeightStreams& weights, size_t k) noexcept VANTOR_NONBLOCKING
{
    return broadcast<V>(weights.at(0, k)) * u + broadcast<V>(weights.at(1, k)) * ladder.z1 +
           broadcast<V>(weights.at(2, k)) * ladder.z2 + broadcast<V>(weights.at(3, k)) * ladder.z3 +
           broadcast<V>(weights.at(4, k)) * ladder.y1;
}

} // namespace

// ---- LadderFilterProcessor

LadderFilterProcessor::LadderFilterProcessor(const ProcessorDescription& description)
    : mChannels(firstInportChannels(description)),
      mOutport(workFrames(description), outportChannels(description, 0)),
      mMonoSilence(silentOutport(1)),
      mSilence(silentOutport(mChannels)),
      mG(AudioBuffer::create(scratchFrames(description), 1)),
      mR(AudioBuffer::create(scratchFrames(description), 1)),
      mS(AudioBuffer::create(scratchFrames(description), 1))
{
}

Inport* LadderFilterProcessor::ladderInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The first three inports are common to both filters; null tells the caller that the index
    // lies beyond them.
    switch (index) {
    case 0: return &mSignal;
    case 1: return &mCutoff;
    case 2: return &mResonance;
    default: return nullptr;
    }
}

Outport* LadderFilterProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

LadderCoefficients LadderFilterProcessor::blockCoefficients(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // A cutoff read from silence is pitch 0, about 8.18 Hz, and a resonance read from silence
    // gives r = 0, no feedback.
    return computeCoefficients(time, audioOrSilence(mCutoff, *mMonoSilence), audioOrSilence(mResonance, *mMonoSilence));
}

void LadderFilterProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

int32_t LadderFilterProcessor::blockFrames(const BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING
{
    // Bounds the frames by the scratch capacity, because the coefficients are written there before
    // the output is.
    return std::clamp(time.frames, 0, mG->frameCapacity);
}

LadderCoefficients LadderFilterProcessor::computeCoefficients(const BlockTimeInfo& time, const AudioBuffer& cutoff,
                                                              const AudioBuffer& resonance) noexcept VANTOR_NONBLOCKING
{
    const int32_t n = blockFrames(time);
    AudioBuffer& g = *mG;
    AudioBuffer& r = *mR;
    AudioBuffer& s = *mS;

    // f = exp(min(c ln2/12, 9.24196243) + ln(440 2^(-69/12))): 440 Hz at 69,
    // the cutoff held to 160.
    if (cutoff.channels == 1) {
        // Works on the logarithm of the frequency: a cutoff of 69 gives 3.9856, the offset added
        // below makes it 6.0868, and exp turns that into 440.
        AudioBuffer::setProductWithScalar(g, cutoff, 0.0577622652f, n);
    } else {
        takeFirstChannel(g, cutoff, n);
        AudioBuffer::multiplyScalarInPlace(g, 0.0577622652f, n);
    }
    // The limit applies to the scaled pitch and so has to come before the offset is added; it also
    // keeps the exponential finite for huge cutoffs.
    AudioBuffer::minScalarInPlace(g, 9.24196243f, n);
    AudioBuffer::addScalarInPlace(g, 2.10117841f, n);
    AudioBuffer::setExp(g, g, n);
    // -w = f (-2 pi / R), held to [-1.17495573, 0]; g = 1 - exp(-w).
    const float minusTwoPiOverRate =
        static_cast<float>(-2.0 * std::numbers::pi) * static_cast<float>(time.sampleRateReciprocal);
    AudioBuffer::multiplyScalarInPlace(g, minusTwoPiOverRate, n);
    // At 48000 Hz a cutoff of 440 Hz gives -0.0576 and g = 0.056. The lower limit is reached at
    // 0.187 of the sample rate, 8976 Hz here, and holds g to about 0.691; the upper limit keeps g
    // from going negative.
    AudioBuffer::clampInPlace(g, -1.17495573f, 0.0f, n);
    AudioBuffer::setExp(g, g, n);
    AudioBuffer::oneMinusInPlace(g, n);

    // r = min(clamp(2.15 q, 0, 2.15), 0.5 rcp(g^4)); s serves as scratch.
    if (resonance.channels == 1) {
        AudioBuffer::setProductWithScalar(r, resonance, 2.15f, n);
    } else {
        takeFirstChannel(r, resonance, n);
        AudioBuffer::multiplyScalarInPlace(r, 2.15f, n);
    }
    // A negative resonance becomes 0, so the feedback does not change its sign.
    AudioBuffer::clampInPlace(r, 0.0f, 2.15f, n);
    // s is free for scratch use until r is finished, since its own value is derived from r. Moving
    // the last step up would both read an unfinished r and be overwritten here.
    AudioBuffer::setPower(s, g, 4, n);
    AudioBuffer::reciprocalInPlace(s, n);
    AudioBuffer::multiplyScalarInPlace(s, 0.5f, n);
    AudioBuffer::minInPlace(r, s, n);

    // s = 3 rcp(3 - r).
    AudioBuffer::setScalarMinus(s, 3.0f, r, n);
    // r is at most 2.15, so the divisor stays at 0.85 or above and s runs from 1 to about 3.53.
    // The gain makes up part of the level that feedback takes away: at r = 1, s is 1.5 and a small
    // steady input x settles at 1.5 x / (1 + 2) = 0.5 x instead of a third.
    AudioBuffer::reciprocalInPlace(s, n);
    AudioBuffer::multiplyScalarInPlace(s, 3.0f, n);
    return {g, r, s};
}

// ---- MoogFilterProcessor

MoogFilterProcessor::MoogFilterProcessor(const ProcessorDescription& description) : LadderFilterProcessor(description)
{
}

ProcessCallback MoogFilterProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences the outport's buffer unchecked, so no callback is given without one.
    if (mOutport.buffer() == nullptr)
        return {};
    return ProcessCallback::make<&MoogFilterProcessor::process>(this);
}

void MoogFilterProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOutport.buffer();
    // The smaller of two capacities counts, as the loop reads the scratch buffers and writes the
    // output.
    const int32_t frames = std::min(blockFrames(*time), out.frameCapacity);
    const AudioBuffer& in = input();
    // The work needs input, output and description to agree on the channels.
    if (in.channels == mChannels && out.channels == mChannels) {
        const CoefficientStreams c(blockCoefficients(*time));
        // The channel count is a template argument of the loop, so the choice is made once per
        // block and not per frame.
        switch (mChannels) {
        case 1: moogBlock<1>(mGroups, in, out, c, frames); break;
        case 2: moogBlock<2>(mGroups, in, out, c, frames); break;
        case 4: moogBlock<4>(mGroups, in, out, c, frames); break;
        case 8: moogBlock<8>(mGroups, in, out, c, frames); break;
        default: break;
        }
    }
    out.mode = static_cast<int32_t>(out.channels);
}

// ---- MultimodeFilterProcessor

MultimodeFilterProcessor::MultimodeFilterProcessor(const ProcessorDescription& description)
    : LadderFilterProcessor(description)
{
}

Inport* MultimodeFilterProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The weights follow the three common inports: index 3 is mWeights[0], and an index past the
    // last weight answers null.
    if (index < 3)
        return ladderInport(index);
    return index < 3 + kWeights ? &mWeights[index - 3] : nullptr;
}

ProcessCallback MultimodeFilterProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    // The outport's width picks the version, not the input's, which may differ from it.
    if (mOutport.buffer()->channels == 2)
        return ProcessCallback::make<&MultimodeFilterProcessor::processStereo>(this);
    return ProcessCallback::make<&MultimodeFilterProcessor::processMono>(this);
}

// Shared body of the mono and stereo callbacks. The one-lane version keeps its state in lane 0 of
// mState, the two-lane version in the whole vectors. A mono output reads channel 0 of the input,
// whatever its width.
template <uint32_t Lanes>
void MultimodeFilterProcessor::process(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = std::min(blockFrames(time), out.frameCapacity);
    const AudioBuffer& in = input();
    const CoefficientStreams c(blockCoefficients(time));
    WeightStreams weights{};
    for (uint32_t w = 0; w < kWeights; ++w) {
        // A weight read from silence is 0 and takes its point out of the mix.
        const AudioBuffer& m = audioOrSilence(mWeights[w], *mMonoSilence);
        weights.m[w] = m.samples();
        weights.stride[w] = static_cast<size_t>(m.mode);
    }
    const float* x = in.samples();
    float* y = out.samples();
    const auto inStride = static_cast<size_t>(in.mode);
    const size_t outStride = out.channels;
    if constexpr (Lanes == 1) {
        Ladder<float> ladder = Ladder<float>::load(mState, 0);
        for (int32_t i = 0; i < frames; ++i) {
            const auto k = static_cast<size_t>(i);
            const float u =
                ladder.multimode(x[k * inStride], c.g[k * c.gStride], c.r[k * c.rStride], c.s[k * c.sStride]);
            // The step has to run before the mix, which takes u from it and the stages from the
            // ladder it updated.
            y[k * outStride] = mix(ladder, u, weights, k);
        }
        ladder.store(mState, 0);
    } else {
        // Channel 1 of a mono input repeats channel 0.
        const size_t second = in.channels > 1 ? 1 : 0;
        Ladder<Float4> ladder = Ladder<Float4>::load(mState, 0);
        for (int32_t i = 0; i < frames; ++i) {
            const auto k = static_cast<size_t>(i);
            // Lanes 2 and 3 are fed zeros and are not written out; they fill up the vector.
            const Float4 xi{x[k * inStride], x[k * inStride + second], 0.0f, 0.0f};
            const Float4 u = ladder.multimode(xi, kernels::splat(c.g[k * c.gStride]),
                                              kernels::splat(c.r[k * c.rStride]), kernels::splat(c.s[k * c.sStride]));
            storeLanes<2>(y + k * outStride, mix(ladder, u, weights, k));
        }
        ladder.store(mState, 0);
    }
    // Marks the output as per-sample, so readers step through its frames even when the input was
    // constant.
    out.mode = static_cast<int32_t>(out.channels);
}

void MultimodeFilterProcessor::processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { process<2>(*time); }

void MultimodeFilterProcessor::processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { process<1>(*time); }

} // namespace engine
