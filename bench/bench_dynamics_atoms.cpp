// The envelope and dynamics processors per block of 128 frames: the AHDSR
// (one value per four samples, linear ramps between) against a per-sample
// scalar loop of the same stages; the gain detector (coefficients by the
// estimated reciprocal and the vector e^x, decibels by the vector log)
// against a scalar expf / log10f loop; the soft-knee computer with constant
// against per-sample thresholds.
#include "engine/model/common_atoms/dynamics/DynamicsAtomProcessors.h"
#include "engine/model/common_atoms/dynamics/EnvelopeAtomProcessors.h"

#include "bench/AtomRig.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace engine;
using namespace zrv::common_atoms;
using namespace atom_rig;

// ---- AHDSR

// Attack 10 ms, hold 5 ms, decay 50 ms, a per-sample sustain of 0.5, release
// 30 ms; the gate toggles every 40 blocks (about 107 ms), so the envelope
// runs through every stage.
constexpr float kAttack = 0.01f, kHold = 0.005f, kDecay = 0.05f, kSustain = 0.5f, kRelease = 0.03f;
constexpr float kShape = 0.3f;
constexpr int kGateBlocks = 40;

void BM_Ahdsr(benchmark::State& state)
{
    Rig<AhdsrAtomProcessor> rig({25, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 25});
    const float settings[8] = {kAttack, kShape, kHold, kDecay, kShape, kSustain, kRelease, kShape};
    for (uint32_t i = 0; i < 8; ++i)
        rig.constant(i + 1, settings[i]);
    const std::vector<float> sustain(kFrames, kSustain);
    rig.feed(6, sustain.data()); // per-sample: no quick path in sustain
    int block = 0;
    for (auto _ : state) {
        EventOutport& gate = rig.events(0);
        gate.keepLastEventOnly();
        if (block % kGateBlocks == 0)
            gate.pushBoolEvent(3 * 256, (block / kGateBlocks) % 2 == 0);
        rig.run();
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Ahdsr);

// The same stages per sample, each sample's value through the curve twice.
struct ScalarEnvelope {
    int stage = 0;
    float phase = 0.0f, value = 0.0f, releaseStart = 0.0f;

    void gate(bool on)
    {
        if (on) {
            stage = 1;
        } else {
            stage = 5;
            releaseStart = value;
        }
        phase = 0.0f;
    }
    static float curve(float x) { return x * (1.0f + kShape - kShape * x); }
    void run(float* out, int32_t frames, const float* sustain)
    {
        const auto t = static_cast<float>(1.0 / kRate);
        const float steps[6] = {0.0f, t / kAttack, t / kHold, t / kDecay, 0.0f, t / kRelease};
        for (int32_t j = 0; j < frames; ++j) {
            phase = std::min(phase + steps[stage], 1.0f);
            switch (stage) {
            case 1: value = curve(curve(phase)); break;
            case 2: value = 1.0f; break;
            case 3: value = curve(curve(1.0f - phase)) * (1.0f - sustain[j]) + sustain[j]; break;
            case 4: value = sustain[j]; break;
            case 5: value = curve(curve(1.0f - phase)) * releaseStart; break;
            default: value = 0.0f; break;
            }
            out[j] = value;
            if (phase >= 1.0f && stage != 0 && stage != 4) {
                stage = stage == 5 ? 0 : stage + 1;
                phase = 0.0f;
            }
        }
    }
};

void BM_ScalarEnvelope(benchmark::State& state)
{
    ScalarEnvelope envelope;
    std::vector<float> out(kFrames);
    const std::vector<float> sustain(kFrames, kSustain);
    int block = 0;
    for (auto _ : state) {
        if (block % kGateBlocks == 0)
            envelope.gate((block / kGateBlocks) % 2 == 0);
        envelope.run(out.data(), kFrames, sustain.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ScalarEnvelope);

// ---- gain detector

// Stereo noise in peak mode; per-sample attack and release times (a
// modulated control), so the coefficients are made every sample.
void BM_GainDetector(benchmark::State& state)
{
    Rig<GainDetectorAtomProcessor> rig({1, 0, 0, 24}, {0});
    const std::vector<float> x = noise(static_cast<size_t>(kFrames) * 2);
    std::copy(x.begin(), x.end(), rig.audio(0).samples());
    rig.audio(0).mode = 2;
    std::vector<float> attack(kFrames), release(kFrames);
    for (int32_t j = 0; j < kFrames; ++j) {
        attack[static_cast<size_t>(j)] = 0.001f + 0.00001f * static_cast<float>(j);
        release[static_cast<size_t>(j)] = 0.1f + 0.0001f * static_cast<float>(j);
    }
    rig.feed(1, attack.data());
    rig.feed(2, release.data());
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_GainDetector);

void BM_ScalarGainDetector(benchmark::State& state)
{
    const std::vector<float> x = noise(static_cast<size_t>(kFrames) * 2);
    std::vector<float> attack(kFrames), release(kFrames), out(kFrames);
    for (int32_t j = 0; j < kFrames; ++j) {
        attack[static_cast<size_t>(j)] = 0.001f + 0.00001f * static_cast<float>(j);
        release[static_cast<size_t>(j)] = 0.1f + 0.0001f * static_cast<float>(j);
    }
    const auto fs = static_cast<float>(kRate);
    float envelope = 0.0f;
    for (auto _ : state) {
        for (size_t j = 0; j < static_cast<size_t>(kFrames); ++j) {
            const float level = std::max(std::fabs(x[2 * j]), std::fabs(x[2 * j + 1]));
            const float c = envelope < level ? std::exp(-1.0f / (attack[j] * fs)) : std::exp(-1.0f / (release[j] * fs));
            envelope = envelope * c + level * (1.0f - c);
            out[j] = 20.0f * std::log10(std::max(envelope, 1e-15f));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ScalarGainDetector);

// ---- soft knee

// Levels from -80 to 0 dB; the six settings constant (range 0) or
// per-sample blocks of the same values (range 1).
void BM_SoftKnee(benchmark::State& state)
{
    Rig<DynamicsGainComputerAtomProcessor> rig({0, 0, 0, 0, 0, 0, 0}, {0});
    std::vector<float> level(kFrames);
    for (int32_t j = 0; j < kFrames; ++j)
        level[static_cast<size_t>(j)] = -80.0f + 80.0f * static_cast<float>(j) / kFrames;
    rig.feed(0, level.data());
    const float settings[6] = {-50.0f, 2.0f, 6.0f, -18.0f, 0.75f, 8.0f};
    std::vector<std::vector<float>> blocks;
    for (uint32_t i = 0; i < 6; ++i) {
        if (state.range(0) == 0) {
            rig.constant(i + 1, settings[i]);
        } else {
            blocks.emplace_back(kFrames, settings[i]);
            rig.feed(i + 1, blocks.back().data());
        }
    }
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_SoftKnee)->ArgName("per_sample")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
