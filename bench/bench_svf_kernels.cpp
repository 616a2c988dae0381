// The state-variable filter's four-channel kernels, 128-frame blocks, with
// their coefficient preparation:
// - lowpass12, bell, loshelf and lowpass24 at every factor they run with,
//   plain and limited, with constant controls and with a per-sample cutoff;
// - the baseline in the same run: the same preparation, then one scalar loop
//   over frames and channels that switches on the type and loops over the
//   sub-steps per sample (what the specialised kernels replace).
// Items are channel-frames (four per frame). Compare kernel and baseline of
// the same case within one run; n' scaling shows in the factor rows. A
// shared machine cannot rank changes under about 20%.
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include "engine/dsp/AudioBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
namespace svf = zrv::common_atoms::svf;

// Builds one set of buffers per benchmark and passes the same KernelIo to the filter in each
// iteration, so the filter state carries on from block to block while input and controls stay
// fixed. One benchmark template calls a kernel through a function pointer fetched before timing.
// The other runs Baseline, which prepares its coefficients inside the timed call and keeps its
// state in its own sections rather than in the io's state array. SVF_CASE registers the two side
// by side with equal factor and limit flag, and both report through label.
constexpr int32_t kFrames = 128;

// Owns the buffers and the filter state that io() points into, so a rig must outlive any KernelIo
// taken from it.
struct Rig {
    AudioBufferPtr in = AudioBuffer::create(kFrames, 4);
    AudioBufferPtr out = AudioBuffer::create(kFrames, 4);
    AudioBufferPtr cutoff = AudioBuffer::create(kFrames, 1);
    AudioBufferPtr gain = AudioBuffer::create(kFrames, 1);
    AudioBufferPtr resonance = AudioBuffer::create(kFrames, 1);
    // Zeroed once here and not reset between blocks. The scalar baseline leaves it untouched.
    alignas(32) float state[svf::kStateFloats] = {};

    explicit Rig(bool perSampleCutoff)
    {
        // The fixed seed gives the kernel and its baseline the same noise, so a pair differs in
        // code and not in data.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int32_t i = 0; i < kFrames * 4; ++i)
            in->samples()[i] = u(random);
        // The mode is the distance in samples from one frame to the next: with 4, channel c of
        // frame i lies at i * 4 + c.
        in->mode = 4;
        constant(*cutoff, 1000.0f);
        constant(*gain, 2.0f);
        constant(*resonance, 0.7071f);
        // The sweep runs from 500 to 500 + 20 * 127 = 3040 over the block. Mode 1 must accompany
        // the written samples, as readers find frame i at i * mode. Gain and resonance stay
        // constant in both variants.
        if (perSampleCutoff) {
            for (int32_t i = 0; i < kFrames; ++i)
                cutoff->samples()[i] = 500.0f + 20.0f * static_cast<float>(i);
            cutoff->mode = 1;
        }
    }
    static void constant(AudioBuffer& b, float v)
    {
        const float frame[1] = {v};
        AudioBuffer::setConstantFrame(b, frame);
    }
    // Hands out raw pointers and copies no audio. The control list follows the field order of
    // svf::Controls: buffers first, then the sample period and the remaining parameters.
    svf::KernelIo io()
    {
        return {in.get(),
                out.get(),
                {cutoff.get(), gain.get(), resonance.get(), 1.0 / 48000.0, svf::kResonanceQ, 1.0f},
                state,
                kFrames};
    }
};

void label(benchmark::State& state)
{
    // One iteration counts 128 * 4 = 512 items, so kernel and baseline rates can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * kFrames * 4);
    state.SetLabel(state.range(0) != 0 ? "per-sample cutoff" : "constant controls");
}

// The library's kernel, through the entry's table as the entry calls it.
template <int32_t Type, int32_t Factor, bool SoftLimit>
void Kernel(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    const svf::KernelIo io = rig.io();
    // Channel count, factor and limit are fixed at compile time and the type is looked up at run
    // time. The lookup stays outside the loop, so an iteration pays for the indirect call and the
    // kernel's work alone.
    const svf::Kernel kernel = zrv::common_atoms::SvfFilterAtomProcessor::kernelFor<4, Factor, SoftLimit>(Type);
    for (auto _ : state) {
        kernel(io);
        benchmark::DoNotOptimize(rig.out->samples());
        benchmark::ClobberMemory();
    }
    label(state);
}

// ---- the baseline: one general loop

enum BaselineType { lowpass12, bell, loshelf, lowpass24 };

// Holds the previous input xp, the two states b and l, and the limit gain s that the next sample
// will apply. As s starts at 0, the first limited sample clears b and l and then sets s to 1.
struct ScalarSection {
    float xp = 0, b = 0, l = 0, s = 0;
};

// One section, n sub-steps chosen per sample, the limit on request.
inline void scalarSection(ScalarSection& st, float v, float kd, float g, float a1, float d, int32_t n, bool limited)
{
    // The sum of this input and the previous one drives all n sub-steps. For a steady input v it
    // is 2v, so w reaches 0 once l equals v: l passes a constant signal at unity gain.
    const float u = v + st.xp;
    for (int32_t j = 0; j < n; ++j) {
        const float w = u - 2.0f * st.l;
        // Both new states are computed from the old pair and stored afterwards. Writing st.b
        // before l is computed would mix old and new values.
        const float l = st.l + ((a1 * g) * w + st.b * (2.0f * a1));
        const float b = st.b + (w * a1 - ((kd + g) * (2.0f * a1)) * st.b);
        st.b = b;
        st.l = l;
        // The limit acts once per sample, after the first sub-step, with the gain found on the
        // previous sample. The new gain comes from the already scaled b: b * b * d = 0.25 gives
        // 0.75 for the next sample, and anything above 0.9 is held at the floor of 0.1.
        if (j == 0 && limited) {
            st.b *= st.s;
            st.l *= st.s;
            st.s = std::max(1.0f - (st.b * st.b) * d, 0.1f);
        }
    }
    // Stored after the sub-steps, since u needs the previous sample's input.
    st.xp = v;
}

// State per channel: two sections, of which the two-pole types use the first, and p, which carries
// the first section's output to the second one sample later.
struct Baseline {
    ScalarSection first[4], second[4];
    float p[4] = {};

    void run(const svf::KernelIo& io, BaselineType type, int32_t factor, bool limited)
    {
        // Prepared anew on each call, so the coefficient work is part of the measured time.
        svf::CoefficientBlocks blocks;
        switch (type) {
        case bell: svf::prepareCoefficients<svf::Family::bell, 1, true>(io.controls, 0, kFrames, blocks); break;
        case loshelf: svf::prepareCoefficients<svf::Family::shelf, 1, false>(io.controls, 0, kFrames, blocks); break;
        default: svf::prepareCoefficients<svf::Family::twoPole, 1, true>(io.controls, 0, kFrames, blocks); break;
        }
        const AudioBuffer& g = blocks.g.buffer();
        const AudioBuffer& k = blocks.k.buffer();
        const AudioBuffer& a1 = blocks.a1.buffer();
        const AudioBuffer& m = blocks.m.buffer();
        const AudioBuffer& d = blocks.d.buffer();
        const AudioBuffer& gain = *io.controls.gain;
        const float* x = io.input->samples();
        float* y = io.output->samples();
        for (int32_t i = 0; i < io.frames; ++i) {
            // Multiplying by the mode serves both control forms: mode 0 rereads sample 0 for every
            // frame, mode 1 steps along the block.
            const float gi = g.samples()[i * g.mode];
            const float ki = k.samples()[i * k.mode];
            const float ai = a1.samples()[i * a1.mode];
            const float di = d.samples()[i * d.mode];
            for (int32_t c = 0; c < 4; ++c) {
                const float xi = x[i * io.input->mode + c];
                float o = 0.0f;
                switch (type) {
                case lowpass12:
                    scalarSection(first[c], xi, ki, gi, ai, di, factor, limited);
                    o = first[c].l;
                    break;
                case bell:
                    // The bell scales the section's input by m, takes one sub-step whatever the
                    // factor, and adds b to the dry input.
                    scalarSection(first[c], m.samples()[i * m.mode] * xi, ki, gi, ai, di, 1, limited);
                    o = xi + first[c].b;
                    break;
                case loshelf:
                    // The shelf passes 1 as the damping and ignores the limit flag.
                    scalarSection(first[c], xi, 1.0f, gi, ai, di, factor, false);
                    // A gain of 1 cancels the filtered part and returns the input. With gain 2 and
                    // a steady input x, b settles at 0 and l at x, giving (2 - 1) * x + x = 2x.
                    o = (gain.samples()[i * gain.mode] - 1.0f) * (first[c].l + first[c].b) + xi;
                    break;
                case lowpass24: {
                    // Read before p is overwritten below, so the second section works on the first
                    // section's output from the previous sample.
                    const float v2 = p[c];
                    const float kd = std::sqrt(ki);
                    // Both sections take at least two sub-steps and apply the limit, whatever the
                    // factor and flag passed in.
                    scalarSection(first[c], xi, kd, gi, ai, di, std::max(factor, 2), true);
                    scalarSection(second[c], v2, kd, gi, ai, di, std::max(factor, 2), true);
                    p[c] = first[c].l;
                    o = second[c].l;
                    break;
                }
                }
                y[i * 4 + c] = o;
            }
        }
        io.output->mode = 4;
    }
};

template <BaselineType T, int32_t N, bool Limited>
void ScalarBaseline(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    const svf::KernelIo io = rig.io();
    Baseline baseline;
    // The type and factor as run-time values, as a general loop has them.
    auto type = T;
    int32_t factor = N;
    bool limited = Limited;
    // Makes the compiler treat the variable as possibly changed, so the switch and the sub-step
    // loop cannot be folded for the template's constants.
    benchmark::DoNotOptimize(type);
    benchmark::DoNotOptimize(factor);
    benchmark::DoNotOptimize(limited);
    for (auto _ : state) {
        baseline.run(io, type, factor, limited);
        benchmark::DoNotOptimize(rig.out->samples());
        benchmark::ClobberMemory();
    }
    label(state);
}

// CODE is the type number kernelFor expects and TYPE the baseline's enumerator. The numberings
// differ (bell is 3 in one and 1 in the other), so each case must name a matching pair. NAME must
// be a string literal, because it is joined with the suffix at compile time.
#define SVF_CASE(NAME, CODE, TYPE, N, LIMITED)                                                                         \
    BENCHMARK(Kernel<CODE, N, LIMITED>)->Name(NAME "/kernel")->Arg(0)->Arg(1);                                         \
    BENCHMARK(ScalarBaseline<TYPE, N, LIMITED>)->Name(NAME "/scalar")->Arg(0)->Arg(1);

// Bell is listed at factor 1 and lowpass24 from factor 2, in line with the sub-step counts the
// baseline takes for them.
SVF_CASE("Lowpass12_1x", 0, lowpass12, 1, false)
SVF_CASE("Lowpass12_2x", 0, lowpass12, 2, false)
SVF_CASE("Lowpass12_3x", 0, lowpass12, 3, false)
SVF_CASE("Lowpass12_4x", 0, lowpass12, 4, false)
SVF_CASE("Lowpass12_1x_limited", 0, lowpass12, 1, true)
SVF_CASE("Lowpass12_2x_limited", 0, lowpass12, 2, true)
SVF_CASE("Lowpass12_3x_limited", 0, lowpass12, 3, true)
SVF_CASE("Lowpass12_4x_limited", 0, lowpass12, 4, true)
SVF_CASE("Bell", 3, bell, 1, false)
SVF_CASE("Bell_limited", 3, bell, 1, true)
SVF_CASE("Loshelf_1x", 5, loshelf, 1, false)
SVF_CASE("Loshelf_2x", 5, loshelf, 2, false)
SVF_CASE("Loshelf_3x", 5, loshelf, 3, false)
SVF_CASE("Loshelf_4x", 5, loshelf, 4, false)
SVF_CASE("Lowpass24_2x", 8, lowpass24, 2, true)
SVF_CASE("Lowpass24_3x", 8, lowpass24, 3, true)
SVF_CASE("Lowpass24_4x", 8, lowpass24, 4, true)

#undef SVF_CASE

} // namespace

BENCHMARK_MAIN();
