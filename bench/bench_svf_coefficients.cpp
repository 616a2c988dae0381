// The state-variable filter's coefficient preparation and the vector tangent
// it spends most of its time in:
// - vectorTan against a scalar tanf loop over 128 and 1024 floats;
// - the two-pole preparation (four sub-steps, limited: every step) of a
//   256-frame chunk with a per-sample cutoff against the same with constant
//   controls (one vector per operation), and the bell's per-sample form.
// Compare each pair within one run; a shared machine cannot rank changes
// under about 20%.
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"

#include "engine/dsp/AudioBuffer.h"
#include "platform/signal/VectorMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
namespace svf = zrv::common_atoms::svf;

std::vector<float> angles(int32_t n)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = 1.55f * static_cast<float>(i) / static_cast<float>(n);
    return x;
}

void VectorTan(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const std::vector<float> x = angles(n);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        platform::signal::vectorTan(x.data(), y.data(), n);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(VectorTan)->Arg(128)->Arg(1024);

void ScalarTanfBaseline(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const std::vector<float> x = angles(n);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = std::tan(x[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ScalarTanfBaseline)->Arg(128)->Arg(1024);

// Controls of one chunk: constant, or a per-sample cutoff sweep (and gain).
struct Controls {
    AudioBufferPtr cutoff = AudioBuffer::create(svf::kChunkFrames, 1);
    AudioBufferPtr gain = AudioBuffer::create(svf::kChunkFrames, 1);
    AudioBufferPtr resonance = AudioBuffer::create(svf::kChunkFrames, 1);

    explicit Controls(bool perSample)
    {
        constant(*cutoff, 1000.0f);
        constant(*gain, 2.0f);
        constant(*resonance, 0.7071f);
        if (perSample) {
            for (int32_t j = 0; j < svf::kChunkFrames; ++j) {
                cutoff->samples()[j] = 200.0f + 40.0f * static_cast<float>(j);
                gain->samples()[j] = 0.5f + 0.01f * static_cast<float>(j);
            }
            cutoff->mode = 1;
            gain->mode = 1;
        }
    }
    static void constant(AudioBuffer& b, float v)
    {
        const float frame[1] = {v};
        AudioBuffer::setConstantFrame(b, frame);
    }
    svf::Controls get() const
    {
        return {cutoff.get(), gain.get(), resonance.get(), 1.0 / 48000.0, svf::kResonanceQ, 0.5f};
    }
};

template <svf::Family F, int32_t N, bool Limited>
void Prepare(benchmark::State& state)
{
    const Controls controls(state.range(0) != 0);
    const svf::Controls c = controls.get();
    svf::CoefficientBlocks blocks;
    for (auto _ : state) {
        svf::prepareCoefficients<F, N, Limited>(c, 0, svf::kChunkFrames, blocks);
        benchmark::DoNotOptimize(&blocks);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * svf::kChunkFrames);
    state.SetLabel(state.range(0) != 0 ? "per-sample cutoff" : "constant controls");
}
BENCHMARK(Prepare<svf::Family::twoPole, 4, true>)->Name("PrepareTwoPole4xLimited")->Arg(0)->Arg(1);
BENCHMARK(Prepare<svf::Family::twoPole, 1, false>)->Name("PrepareTwoPole1x")->Arg(0)->Arg(1);
BENCHMARK(Prepare<svf::Family::bell, 1, true>)->Name("PrepareBellLimited")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
