// The math, logic and shaping processors per block of 128 frames, each
// against a baseline in the same run:
// - the two-operand family (add, divide, AND) in every layout with
//   per-sample operands against a memcpy of the output's bytes (the
//   bandwidth bound), and constant operands against per-sample ones;
// - e^x, ln, sin and tanh against glibc's scalar expf, logf, sinf and
//   tanhf loops over the same floats;
// - the delay's 16-tap interpolated read against DelayLine's whole-frame
//   read of the same channels;
// - the delay's deactivation and first block with the lazy clear against
//   the eager clear of the whole rings it replaced (clearRings), for a
//   10 s and a 600 s mono ring (8 MB, 512 MB).
#include "engine/model/common_atoms/math/AddAtom.h"
#include "engine/model/common_atoms/math/LogicAtomProcessors.h"
#include "engine/model/common_atoms/math/MathAtomProcessors.h"
#include "engine/model/common_atoms/shaping/AudioDelayAtom.h"
#include "engine/model/common_atoms/shaping/ShapingAtomProcessors.h"

#include "bench/AtomRig.h"

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/SincTables.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace engine;
using namespace zrv::common_atoms;
using namespace atom_rig;

uint32_t codeOf(uint32_t channels) { return channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : 3; }

// Fills a source with noise, per-sample.
void fillNoise(AudioBuffer& b)
{
    const std::vector<float> x = noise(static_cast<size_t>(kFrames) * b.channels);
    std::copy(x.begin(), x.end(), b.samples());
    for (int32_t i = 0; i < kFrames * static_cast<int32_t>(b.channels); ++i)
        b.samples()[i] = 0.5f + std::fabs(b.samples()[i]); // divisors away from 0
    b.mode = static_cast<int32_t>(b.channels);
}

// The atom whose flag selects the scalar layouts; without a model, as a
// bare object.
base::core::SmartPtr<AddAtom> scalarAtom(bool scalar)
{
    base::core::SmartPtr<AddAtom> atom(new AddAtom());
    atom->setSecondInputIsScalarRaw(scalar);
    return atom;
}

// Layout codes of the arguments: 0 mono, 1 stereo, 2 stereo with a scalar
// b, 3 octa.
constexpr uint32_t kChannels[] = {1, 2, 2, 8};

template <typename P>
void BM_TwoOp(benchmark::State& state)
{
    const auto layout = static_cast<size_t>(state.range(0));
    const bool constant = state.range(1) != 0;
    const uint32_t c = kChannels[layout];
    const bool scalar = layout == 2;
    const auto atom = scalarAtom(scalar);
    Rig<P> rig({codeOf(c), codeOf(scalar ? 1 : c)}, {codeOf(c)}, atom.get());
    for (uint32_t i = 0; i < 2; ++i) {
        if (constant)
            rig.constant(i, 0.75f + static_cast<float>(i));
        else
            fillNoise(rig.audio(i));
    }
    for (auto _ : state)
        rig.run();
    state.SetBytesProcessed(state.iterations() * kFrames * c * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK_TEMPLATE(BM_TwoOp, AddProcessor)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});
BENCHMARK_TEMPLATE(BM_TwoOp, DivideAtomProcessor)->ArgsProduct({{0, 1, 2, 3}, {0}});
BENCHMARK_TEMPLATE(BM_TwoOp, AndAtomProcessor)->ArgsProduct({{0, 1, 2, 3}, {0}});

// The baseline: the output's bytes copied.
void BM_MemcpyOutput(benchmark::State& state)
{
    const uint32_t c = kChannels[static_cast<size_t>(state.range(0))];
    const std::vector<float> from = noise(static_cast<size_t>(kFrames) * c);
    std::vector<float> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrames * c * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_MemcpyOutput)->DenseRange(0, 3);

// ---- vector functions against glibc's scalar ones

template <typename P>
void BM_Function(benchmark::State& state)
{
    Rig<P> rig({0}, {0});
    fillNoise(rig.audio(0));
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK_TEMPLATE(BM_Function, ExponentialProcessor);
BENCHMARK_TEMPLATE(BM_Function, LogarithmProcessor);
BENCHMARK_TEMPLATE(BM_Function, SineProcessor);
BENCHMARK_TEMPLATE(BM_Function, TanhProcessor);

template <float (*F)(float)>
void BM_Scalar(benchmark::State& state)
{
    std::vector<float> x = noise(kFrames);
    for (float& v : x)
        v = 0.5f + std::fabs(v);
    std::vector<float> y(kFrames);
    for (auto _ : state) {
        for (int32_t i = 0; i < kFrames; ++i)
            y[static_cast<size_t>(i)] = F(x[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
float expScalar(float x) { return ::expf(x); }
float logScalar(float x) { return ::logf(x); }
float sinScalar(float x) { return ::sinf(x); }
float tanhScalar(float x) { return ::tanhf(x); }
BENCHMARK_TEMPLATE(BM_Scalar, expScalar);
BENCHMARK_TEMPLATE(BM_Scalar, logScalar);
BENCHMARK_TEMPLATE(BM_Scalar, sinScalar);
BENCHMARK_TEMPLATE(BM_Scalar, tanhScalar);

// ---- the delay's interpolated read against a whole-frame read

void BM_AudioDelay(benchmark::State& state)
{
    (void)createSincInterpolationTable();
    const auto c = static_cast<uint32_t>(state.range(0));
    Rig<AudioDelayProcessor> rig({codeOf(c), 0, 0, 0}, {codeOf(c)});
    fillNoise(rig.audio(0));
    rig.constant(1, 100.3f / static_cast<float>(kRate)); // a fractional delay
    rig.constant(2, 0.5f);
    rig.constant(3, 0.25f);
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AudioDelay)->Arg(1)->Arg(2);

// Deactivation and the first block after it, on a mono ring of max_delay_time
// range(0) seconds at a delay near its longest (a read of old floats): the
// lazy clear (range(1) 0) or the eager one (1).
void BM_AudioDelayDeactivateAndFirstBlock(benchmark::State& state)
{
    (void)createSincInterpolationTable();
    const auto seconds = static_cast<double>(state.range(0));
    const bool eager = state.range(1) != 0;
    base::core::SmartPtr<AudioDelayAtom> atom(new AudioDelayAtom());
    atom->setMaxDelayTimeRaw(seconds);
    Rig<AudioDelayProcessor> rig({0, 0, 0, 0}, {0}, atom.get());
    auto& delay = static_cast<AudioDelayProcessor&>(*rig.processor);
    fillNoise(rig.audio(0));
    rig.constant(1, static_cast<float>(seconds) - 0.5f);
    rig.constant(2, 0.5f);
    rig.constant(3, 0.25f);
    rig.run();
    for (auto _ : state) {
        delay.deactivate();
        if (eager)
            delay.clearRings();
        rig.run();
    }
    state.counters["ring_MB"] = static_cast<double>(delay.ringFloats() * sizeof(float)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_AudioDelayDeactivateAndFirstBlock)
    ->ArgNames({"seconds", "eager"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({600, 0})
    ->Args({600, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_DelayLineRead(benchmark::State& state)
{
    const auto c = static_cast<uint32_t>(state.range(0));
    DelayLine line(static_cast<int32_t>(kRate), c);
    line.setDelay(100);
    AudioBufferPtr in = AudioBuffer::create(kFrames, static_cast<int32_t>(c));
    AudioBufferPtr out = AudioBuffer::create(kFrames, static_cast<int32_t>(c));
    fillNoise(*in);
    for (auto _ : state) {
        line.process(*in, *out, kFrames);
        benchmark::DoNotOptimize(out->samples());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DelayLineRead)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
