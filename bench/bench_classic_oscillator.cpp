// The classic oscillator per block of 128 frames at 48 kHz: 1, 4 and 16
// unison voices, pitch 20 and 120, hard sync off and on, against a naive
// phase-accumulator saw and an additive band-limited saw (every harmonic
// below fs / 2 through the vector sine) of the same pitch and voices.
// Frames per second are reported as items.
#include "engine/model/common_atoms/oscillators/ClassicOscillator.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/OscillatorTables.h"
#include "engine/processors/ProcessorSupport.h"
#include "platform/signal/VectorMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace zrv::common_atoms;

constexpr int32_t kFrames = 128;
constexpr float kRate = 48000.0f;
// The baselines work out frequencies and phase steps in double and narrow to float only at the
// end.
constexpr double kRateDouble = kRate;

// Pitch 0 is 8.1758 Hz and every 12 steps double it: pitch 20 gives about 25.96 Hz, pitch 120
// gives 8.1758 * 1024, about 8372 Hz.
double noteHertz(double pitch) { return 8.175798915 * std::exp2(pitch / 12.0); }

// Voices spread over +-0.2 semitones.
double voiceHertz(double pitch, int32_t voice, int32_t voices)
{
    // Four voices get -0.2, -0.067, 0.067 and 0.2. A single voice is taken apart because voices -
    // 1 would be a zero divisor.
    const double d = voices > 1 ? (2.0 * voice / (voices - 1) - 1.0) * 0.2 : 0.0;
    return noteHertz(pitch + d);
}

void BM_ClassicOscillator(benchmark::State& state)
{
    (void)engine::createOscillatorTable();
    (void)engine::createPitchRatioTables();
    const auto voices = static_cast<int32_t>(state.range(0));
    const auto pitch = static_cast<float>(state.range(1));
    const bool sync = state.range(2) != 0;
    engine::AudioBufferPtr syncInput = engine::AudioBuffer::create(kFrames, 1);
    // The buffer is filled in either case, but setInputs hands it over only when sync is on.
    engine::setConstantValue(*syncInput, 7.0f);
    UnisonOscillator osc(kRate);
    osc.setVoiceCount(voices);
    // The same 0.2 as in voiceHertz.
    osc.setDetune(0.2f);
    osc.setInputs({nullptr, sync ? syncInput.get() : nullptr, nullptr, nullptr, nullptr});
    // Started once, outside the loop, so the timed blocks follow on from one another and the start
    // is not measured.
    osc.start(pitch);
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        osc.renderBlock(pitch, kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_NaiveSaw(benchmark::State& state)
{
    const auto voices = static_cast<int32_t>(state.range(0));
    const auto pitch = static_cast<double>(state.range(1));
    std::vector<float> phase(static_cast<size_t>(voices)), step(static_cast<size_t>(voices));
    // Cycles per frame. The highest voice, pitch 120.2, steps by about 0.176, well below the 1
    // that the wrap below needs.
    for (int32_t v = 0; v < voices; ++v)
        step[v] = static_cast<float>(voiceHertz(pitch, v, voices) / kRateDouble);
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        // The voices add into the buffer, so it has to be cleared for each block.
        std::fill(out.begin(), out.end(), 0.0f);
        for (int32_t v = 0; v < voices; ++v) {
            float p = phase[v];
            for (int32_t k = 0; k < kFrames; ++k) {
                // A falling saw: phase 0 gives 1, phase 0.5 gives 0, and just below 1 it nears -1.
                const float x = 1.0f - 2.0f * p;
                out[2 * k] += x;
                out[2 * k + 1] += x;
                p += step[v];
                // One subtraction is enough as the step is below 1; a phase of 1.1 becomes 0.1.
                p -= p >= 1.0f ? 1.0f : 0.0f;
            }
            phase[v] = p;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_AdditiveSaw(benchmark::State& state)
{
    const auto voices = static_cast<int32_t>(state.range(0));
    const auto pitch = static_cast<double>(state.range(1));
    // The fundamental's phase in radians, one for each voice; the harmonics are derived from it.
    std::vector<double> phase(static_cast<size_t>(voices));
    std::vector<float> arguments(kFrames), sines(kFrames), out(2 * kFrames);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int32_t v = 0; v < voices; ++v) {
            const double f = voiceHertz(pitch, v, voices);
            const double w = 2.0 * std::numbers::pi * f / kRateDouble;
            // The cost depends on the pitch: with one voice, pitch 20 has 924 harmonics below 24
            // kHz and pitch 120 only two (8372 and 16744 Hz).
            for (int32_t h = 1; h * f < kRateDouble / 2; ++h) {
                // The argument is folded into one period while still double; high harmonics reach
                // thousands of radians, where a float would lose much of the phase.
                for (int32_t k = 0; k < kFrames; ++k)
                    arguments[k] = static_cast<float>(std::fmod(h * (phase[v] + w * k), 2.0 * std::numbers::pi));
                platform::signal::vectorSin(arguments.data(), sines.data(), kFrames);
                // The Fourier series of 1 - 2p has the terms 2 / (pi h) * sin(2 pi h p), so this
                // sums to the shape of BM_NaiveSaw without what lies above fs / 2.
                const auto amplitude = static_cast<float>(2.0 / (std::numbers::pi * h));
                for (int32_t k = 0; k < kFrames; ++k) {
                    out[2 * k] += amplitude * sines[k];
                    out[2 * k + 1] += amplitude * sines[k];
                }
            }
            // Taking off whole periods of the fundamental changes no harmonic, since h is an
            // integer.
            phase[v] = std::fmod(phase[v] + w * kFrames, 2.0 * std::numbers::pi);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Twelve runs. The order within Args is the one in which BM_ClassicOscillator reads range(0) to
// range(2), and ArgNames below follows it.
void oscillatorArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t voices : {1, 4, 16})
        for (int64_t pitch : {20, 120})
            for (int64_t sync : {0, 1})
                b->Args({voices, pitch, sync});
}

// Six runs, without sync, which the baselines do not have.
void baselineArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t voices : {1, 4, 16})
        for (int64_t pitch : {20, 120})
            b->Args({voices, pitch});
}

} // namespace

BENCHMARK(BM_ClassicOscillator)->Apply(oscillatorArguments)->ArgNames({"voices", "pitch", "sync"});
BENCHMARK(BM_NaiveSaw)->Apply(baselineArguments)->ArgNames({"voices", "pitch"});
BENCHMARK(BM_AdditiveSaw)->Apply(baselineArguments)->ArgNames({"voices", "pitch"});

BENCHMARK_MAIN();
