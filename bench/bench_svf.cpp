// The state-variable filter's kernels, in frames per second, over the
// matrix {1, 2, 4, 8 channels} x factors 1 - 4 x plain/limited x
// {lowpass12, bell, loshelf, lowpass24} x blocks of 32, 128 and 1024 frames
// x constant/per-sample cutoff, each through the entry's kernel table and
// with its coefficient preparation. Baselines in the same run, each
// registered beside the cases it is compared with:
// - "scalar": the same preparation, then a scalar double-precision loop of
//   the same recurrence over frames and channels, type, factor and limit
//   chosen per sample (what the specialised kernels replace);
// - "liquid": liquid-dsp's iirfilt_rrrf with one second-order section, the
//   same 12 dB low-pass, mono, constant cutoff;
// - "iir": the processor library's biquad (IIRProcessor) with a constant
//   coefficient record, every channel count.
// Compare within one run; a shared machine cannot rank changes under about
// 20%. `bench_svf --callgrind-blocks=N` runs N blocks of the heaviest case
// (four channels, factor 4, lowpass24, per-sample cutoff, 1024 frames) and
// exits: two runs under callgrind with different N give the instructions
// per frame from their difference. Measured so: about 200 a frame, 176 of
// them the frame loop and 10 the vector tangent of the per-sample cutoff; a
// per-sample cutoff costs 1.2 - 1.6 times constant controls in the narrow
// layouts (the loop itself is bound by the latency of the recurrence's fixed
// order of operations, ~20 cycles a frame whatever the layout).
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/processors/BiquadProcessors.h"

#include <benchmark/benchmark.h>
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
namespace svf = zrv::common_atoms::svf;
using zrv::common_atoms::SvfFilterAtomProcessor;

constexpr int32_t kMaxFrames = 1024;
constexpr double kRate = 48000.0;
constexpr double kCutoff = 1000.0;
constexpr float kQ = 0.7071f;

enum Type : int32_t { lowpass12 = 0, bell = 3, loshelf = 5, lowpass24 = 8 };

const char* typeName(int32_t t)
{
    switch (t) {
    case lowpass12: return "lowpass12";
    case bell: return "bell";
    case loshelf: return "loshelf";
    default: return "lowpass24";
    }
}

struct Rig {
    AudioBufferPtr in;
    AudioBufferPtr out;
    AudioBufferPtr cutoff = AudioBuffer::create(kMaxFrames, 1);
    AudioBufferPtr gain = AudioBuffer::create(kMaxFrames, 1);
    AudioBufferPtr resonance = AudioBuffer::create(kMaxFrames, 1);
    alignas(32) float state[svf::kStateFloats] = {};
    int32_t frames;

    Rig(int32_t channels, int32_t blockFrames, bool perSampleCutoff)
        : in(AudioBuffer::create(kMaxFrames, channels)),
          out(AudioBuffer::create(kMaxFrames, channels)),
          frames(blockFrames)
    {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int32_t i = 0; i < kMaxFrames * channels; ++i)
            in->samples()[i] = u(random);
        in->mode = channels;
        constant(*cutoff, static_cast<float>(kCutoff));
        constant(*gain, 2.0f);
        constant(*resonance, kQ);
        if (perSampleCutoff) {
            for (int32_t i = 0; i < kMaxFrames; ++i)
                cutoff->samples()[i] = 500.0f + 10.0f * static_cast<float>(i);
            cutoff->mode = 1;
        }
    }
    static void constant(AudioBuffer& b, float v)
    {
        const float frame[1] = {v};
        AudioBuffer::setConstantFrame(b, frame);
    }
    svf::KernelIo io()
    {
        return {in.get(),
                out.get(),
                {cutoff.get(), gain.get(), resonance.get(), 1.0 / kRate, svf::kResonanceQ, 1.0f},
                state,
                frames};
    }
};

// The kernel the entry of (layout, factor, soft limit) runs for a type.
svf::Kernel kernelOf(int32_t channels, int32_t factor, bool limited, int32_t type)
{
    using P = SvfFilterAtomProcessor;
    auto byFactor = [&]<int32_t L>() -> svf::Kernel {
        auto pick = [&]<int32_t F>() {
            return limited ? P::kernelFor<L, F, true>(type) : P::kernelFor<L, F, false>(type);
        };
        switch (factor) {
        case 1: return pick.template operator()<1>();
        case 2: return pick.template operator()<2>();
        case 3: return pick.template operator()<3>();
        default: return pick.template operator()<4>();
        }
    };
    switch (P::layoutOf(static_cast<uint32_t>(channels))) {
    case 8: return byFactor.template operator()<8>();
    case 4: return byFactor.template operator()<4>();
    case 2: return byFactor.template operator()<2>();
    default: return byFactor.template operator()<1>();
    }
}

struct Case {
    int32_t channels;
    int32_t factor;
    bool limited;
    int32_t type;
    int32_t frames;
    bool perSample;

    std::string name(const char* side) const
    {
        return std::string(typeName(type)) + "/" + std::to_string(channels) + "ch/" + std::to_string(factor) + "x/" +
               (limited ? "limited" : "plain") + "/" + std::to_string(frames) + "/" +
               (perSample ? "per-sample" : "constant") + "/" + side;
    }
};

void kernelCase(benchmark::State& state, Case c)
{
    Rig rig(c.channels, c.frames, c.perSample);
    const svf::KernelIo io = rig.io();
    const svf::Kernel kernel = kernelOf(c.channels, c.factor, c.limited, c.type);
    for (auto _ : state) {
        kernel(io);
        benchmark::DoNotOptimize(rig.out->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames);
}

// ---- the scalar double-precision baseline

struct ScalarSection {
    double xp = 0, b = 0, l = 0, s = 0;
};

inline void scalarSection(ScalarSection& st, double v, double kd, double g, double a1, double d, int32_t n,
                          bool limited)
{
    const double u = v + st.xp;
    for (int32_t j = 0; j < n; ++j) {
        const double w = u - 2.0 * st.l;
        const double l = st.l + ((a1 * g) * w + st.b * (2.0 * a1));
        const double b = st.b + (w * a1 - ((kd + g) * (2.0 * a1)) * st.b);
        st.b = b;
        st.l = l;
        if (j == 0 && limited) {
            st.b *= st.s;
            st.l *= st.s;
            st.s = std::max(1.0 - (st.b * st.b) * d, 0.1);
        }
    }
    st.xp = v;
}

struct ScalarFilter {
    ScalarSection first[8], second[8];
    double p[8] = {};

    // The type, factor and limit are run-time values, as a general loop has them.
    void run(const svf::KernelIo& io, int32_t channels, int32_t type, int32_t factor, bool limited)
    {
        const int32_t frames = io.frames;
        svf::CoefficientBlocks blocks;
        switch (type) {
        case bell: svf::prepareCoefficients<svf::Family::bell, 1, true>(io.controls, 0, frames, blocks); break;
        case loshelf: svf::prepareCoefficients<svf::Family::shelf, 1, false>(io.controls, 0, frames, blocks); break;
        default: svf::prepareCoefficients<svf::Family::twoPole, 1, true>(io.controls, 0, frames, blocks); break;
        }
        const AudioBuffer& g = blocks.g.buffer();
        const AudioBuffer& k = blocks.k.buffer();
        const AudioBuffer& a1 = blocks.a1.buffer();
        const AudioBuffer& m = blocks.m.buffer();
        const AudioBuffer& d = blocks.d.buffer();
        const AudioBuffer& gain = *io.controls.gain;
        const float* x = io.input->samples();
        float* y = io.output->samples();
        for (int32_t i = 0; i < frames; ++i) {
            const double gi = g.samples()[i * g.mode];
            const double ki = k.samples()[i * k.mode];
            const double ai = a1.samples()[i * a1.mode];
            const double di = d.samples()[i * d.mode];
            for (int32_t ch = 0; ch < channels; ++ch) {
                const double xi = x[i * channels + ch];
                double o = 0.0;
                switch (type) {
                case lowpass12:
                    scalarSection(first[ch], xi, ki, gi, ai, di, factor, limited);
                    o = first[ch].l;
                    break;
                case bell:
                    scalarSection(first[ch], static_cast<double>(m.samples()[i * m.mode]) * xi, ki, gi, ai, di, 1,
                                  limited);
                    o = xi + first[ch].b;
                    break;
                case loshelf:
                    scalarSection(first[ch], xi, 1.0, gi, ai, di, factor, false);
                    o = (static_cast<double>(gain.samples()[i * gain.mode]) - 1.0) * (first[ch].l + first[ch].b) + xi;
                    break;
                default: {
                    const double v2 = p[ch];
                    const double kd = std::sqrt(ki);
                    scalarSection(first[ch], xi, kd, gi, ai, di, std::max(factor, 2), true);
                    scalarSection(second[ch], v2, kd, gi, ai, di, std::max(factor, 2), true);
                    p[ch] = first[ch].l;
                    o = second[ch].l;
                    break;
                }
                }
                y[i * channels + ch] = static_cast<float>(o);
            }
        }
        io.output->mode = channels;
    }
};

void scalarCase(benchmark::State& state, Case c)
{
    Rig rig(c.channels, c.frames, c.perSample);
    const svf::KernelIo io = rig.io();
    ScalarFilter filter;
    int32_t type = c.type, factor = c.factor, channels = c.channels;
    bool limited = c.limited;
    benchmark::DoNotOptimize(type);
    benchmark::DoNotOptimize(factor);
    benchmark::DoNotOptimize(channels);
    benchmark::DoNotOptimize(limited);
    for (auto _ : state) {
        filter.run(io, channels, type, factor, limited);
        benchmark::DoNotOptimize(rig.out->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames);
}

// ---- liquid-dsp and the processor library's biquad

// The cookbook low-pass at kCutoff, Q kQ: the SVF's lowpass12 exactly.
engine::BiquadCoefficients lowpassCoefficients()
{
    const double w = 2.0 * 3.14159265358979323846 * kCutoff / kRate;
    const double alpha = std::sin(w) / (2.0 * static_cast<double>(kQ));
    const double a0 = 1.0 + alpha;
    const double cw = std::cos(w);
    return {-2.0 * cw / a0, (1.0 - alpha) / a0, (1.0 - cw) / 2.0 / a0, (1.0 - cw) / a0, (1.0 - cw) / 2.0 / a0};
}

void liquidCase(benchmark::State& state, Case c)
{
    const engine::BiquadCoefficients q = lowpassCoefficients();
    float b[3] = {static_cast<float>(q.b0), static_cast<float>(q.b1), static_cast<float>(q.b2)};
    float a[3] = {1.0f, static_cast<float>(q.a1), static_cast<float>(q.a2)};
    iirfilt_rrrf filter = iirfilt_rrrf_create_sos(b, a, 1);
    Rig rig(1, c.frames, false);
    for (auto _ : state) {
        iirfilt_rrrf_execute_block(filter, rig.in->samples(), static_cast<unsigned>(c.frames), rig.out->samples());
        benchmark::DoNotOptimize(rig.out->samples());
        benchmark::ClobberMemory();
    }
    iirfilt_rrrf_destroy(filter);
    state.SetItemsProcessed(state.iterations() * c.frames);
}

uint32_t audioCode(int32_t channels) { return channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : 3; }

void iirCase(benchmark::State& state, Case c)
{
    using namespace engine;
    setCurrentEngineBlockSize(kMaxFrames);
    (void)AudioOutport::createSilentPorts();
    EventStorageReserve::shared().refill();
    const uint32_t code = audioCode(c.channels);
    IIRProcessor iir(describeProcessor(nullptr, {code, 26, 25}, {code}));
    AudioOutport in(kMaxFrames, static_cast<uint32_t>(c.channels));
    Rig rig(c.channels, c.frames, false);
    std::memcpy(in.buffer()->samples(), rig.in->samples(), sizeof(float) * kMaxFrames * c.channels);
    in.buffer()->mode = c.channels;
    DiscreteParameterOutport coefficients(26, 64);
    const BiquadCoefficients q = lowpassCoefficients();
    static_cast<EventBuffer<BiquadEvent>*>(coefficients.buffer())
        ->push(BiquadEvent{0, 0, q.a1, q.a2, q.b0, q.b1, q.b2});
    iir.connectInport(0, &in);
    iir.connectInport(1, &coefficients);
    iir.refreshProcessCallback();
    BlockTimeInfo time;
    time.frames = c.frames;
    time.sampleRate = kRate;
    time.sampleRateReciprocal = 1.0 / kRate;
    for (auto _ : state) {
        ProcessCallback::invoke(iir.processCallback(), &time);
        benchmark::DoNotOptimize(iir.getOutport(0)->ownBuffer());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames);
}

void registerAll()
{
    for (int32_t type : {lowpass12, bell, loshelf, lowpass24}) {
        for (int32_t channels : {1, 2, 4, 8}) {
            for (int32_t frames : {32, 128, 1024}) {
                for (bool perSample : {false, true}) {
                    for (int32_t factor = 1; factor <= 4; ++factor) {
                        for (bool limited : {false, true}) {
                            const Case c{channels, factor, limited, type, frames, perSample};
                            benchmark::RegisterBenchmark(c.name("kernel").c_str(), kernelCase, c);
                            benchmark::RegisterBenchmark(c.name("scalar").c_str(), scalarCase, c);
                        }
                    }
                    if (type == lowpass12 && !perSample) {
                        const Case c{channels, 1, false, type, frames, false};
                        if (channels == 1)
                            benchmark::RegisterBenchmark(c.name("liquid").c_str(), liquidCase, c);
                        benchmark::RegisterBenchmark(c.name("iir").c_str(), iirCase, c);
                    }
                }
            }
        }
    }
}

// N blocks of the heaviest case, for instruction counts under callgrind.
void runHeaviest(int blocks)
{
    Rig rig(4, kMaxFrames, true);
    const svf::KernelIo io = rig.io();
    const svf::Kernel kernel = kernelOf(4, 4, true, lowpass24);
    for (int b = 0; b < blocks; ++b) {
        kernel(io);
        benchmark::DoNotOptimize(rig.out->samples());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char kCallgrind[] = "--callgrind-blocks=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kCallgrind, sizeof kCallgrind - 1) == 0) {
            runHeaviest(std::atoi(argv[i] + sizeof kCallgrind - 1));
            return 0;
        }
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
