// The oscillator atoms' processors per block of 128 frames: the noise fill
// against a memset of the same stereo buffer; the plain and high-quality
// sine against a sinf loop of the same phase steps; the frequency shifter
// against two direct-form biquads per channel on the same stereo block; the
// four-operator phase-modulation bank.
#include "engine/model/common_atoms/oscillators/FrequencyShifterAtomProcessor.h"
#include "engine/model/common_atoms/oscillators/PhasemodAndResonatorProcessors.h"
#include "engine/model/common_atoms/oscillators/SineAndNoiseProcessors.h"

#include "bench/AtomRig.h"

#include "engine/graph/Arguments.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace engine;
using namespace zrv::common_atoms;
using namespace atom_rig;

// ---- noise

void BM_Noise(benchmark::State& state)
{
    Rig<NoiseProcessor> rig({}, {1});
    for (auto _ : state)
        rig.run();
    // An item is a frame, not a sample: the stereo block has two floats for each one. The other
    // benchmarks here count the same way, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Noise);

void BM_Memset(benchmark::State& state)
{
    std::vector<float> buffer(2 * kFrames);
    for (auto _ : state) {
        std::memset(buffer.data(), 0, buffer.size() * sizeof(float));
        benchmark::DoNotOptimize(buffer.data());
        // Makes the compiler treat the buffer as read, so that the repeated stores are not
        // removed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Memset);

// ---- sine

constexpr float kHertz = 440.0f;

void BM_Sine(benchmark::State& state)
{
    Rig<SineOscillatorProcessor> rig({0}, {0});
    rig.constant(0, kHertz);
    // The high-quality message is sent for argument 1 only, before the timed loop; argument 0
    // leaves the processor as constructed. The temporary arguments live until the handler has
    // returned.
    if (state.range(0) != 0)
        rig.processor->handleMessage(sine_oscillator_messages::kHighQualityMessage, Arguments::makeBool(true).get());
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Sine)->ArgName("high_quality")->Arg(0)->Arg(1);

void BM_Sinf(benchmark::State& state)
{
    std::vector<float> out(kFrames);
    const auto step = static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(kHertz) / kRate);
    const auto turn = static_cast<float>(2.0 * std::numbers::pi);
    float phase = 0.0f;
    for (auto _ : state) {
        for (int32_t j = 0; j < kFrames; ++j) {
            // The float argument selects the single-precision overload.
            out[static_cast<size_t>(j)] = std::sin(phase);
            phase += step;
            // One subtraction is enough because a step is far smaller than a turn. It keeps the
            // phase below 2 pi, where a float still resolves the small steps; the phase carries on
            // from block to block.
            if (phase >= turn)
                phase -= turn;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Sinf);

// ---- frequency shifter

void BM_FrequencyShifter(benchmark::State& state)
{
    Rig<FrequencyShifterAtomProcessor> rig({1, 0}, {1});
    const std::vector<float> x = noise(static_cast<size_t>(kFrames) * 2);
    // The input is written once before the loop, two samples per frame, and left to serve every
    // run.
    std::copy(x.begin(), x.end(), rig.audio(0).samples());
    rig.audio(0).mode = 2;
    rig.constant(1, 100.0f);
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FrequencyShifter);

// Two direct-form I biquads (a lowpass pair near 10 kHz) per channel of the
// same interleaved stereo block.
void BM_TwoBiquadsPerChannel(benchmark::State& state)
{
    const std::vector<float> x = noise(static_cast<size_t>(kFrames) * 2);
    std::vector<float> out(x.size());
    // Three feedforward coefficients, then two feedback ones, which the loop subtracts. The gain
    // at zero frequency is 1.1716 / 1.1716 = 1, so two sections in a row do not change the level
    // there.
    const std::array<float, 5> c = {0.2929f, 0.5858f, 0.2929f, -0.0000f, 0.1716f};
    // The index is 2 * channel + section: the second channel's first section uses entry 2. The
    // state is kept across blocks, so the filters run on without a reset.
    std::array<std::array<float, 4>, 4> z{}; // per channel and section: x1 x2 y1 y2
    for (auto _ : state) {
        for (int32_t j = 0; j < kFrames; ++j)
            for (int32_t ch = 0; ch < 2; ++ch) {
                float v = x[static_cast<size_t>(2 * j + ch)];
                for (int32_t s = 0; s < 2; ++s) {
                    std::array<float, 4>& m = z[static_cast<size_t>(2 * ch + s)];
                    const float y = c[0] * v + c[1] * m[0] + c[2] * m[1] - c[3] * m[2] - c[4] * m[3];
                    // The new state is built from the old entries before it is assigned, so the
                    // shift reads m[0] and m[2] unchanged. It must come after y, which needs the
                    // old state.
                    m = {v, m[0], y, m[2]};
                    // The output of the first section is the input of the second.
                    v = y;
                }
                out[static_cast<size_t>(2 * j + ch)] = v;
            }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TwoBiquadsPerChannel);

// ---- phase-modulation bank

void BM_PhasemodBank(benchmark::State& state)
{
    Rig<PhasemodOscillatorBankAtomProcessor> rig({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0});
    // One constant for each of the nine inputs, in input order. The loop below and the first list
    // given to the rig must keep the same length.
    const float settings[9] = {0.0f, 220.0f, 0.5f, 330.0f, 0.5f, 440.0f, 0.5f, 550.0f, 0.5f};
    for (uint32_t i = 0; i < 9; ++i)
        rig.constant(i, settings[i]);
    // The row message holds the integer 0 followed by four floats of 0.25. The order in which they
    // are added is their order in the message.
    ArgumentsPtr row = Arguments::makeInt(0);
    for (int k = 0; k < 4; ++k)
        row->addFloat(0.25f);
    // The handler only borrows the arguments; the smart pointer still owns them and frees them at
    // the end of the function.
    rig.processor->handleMessage(phasemod_oscillator_bank_messages::kRowMessage, row.get());
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PhasemodBank);

} // namespace

BENCHMARK_MAIN();
