// Numeric domain conversion of a parameter signal (decibel and pitch to
// linear, one stereo block) against a scalar std::exp loop over the same
// buffer doing the same arithmetic. items/s counts converted floats.
#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/SignalDomain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;

constexpr int32_t kChannels = 2;
constexpr float kRate = 48000.0f;

// Per-sample values of the domain: decibels from -60 to 0, notes 0 to 127.
AudioBufferPtr signalOf(uint32_t domain, int32_t frames)
{
    AudioBufferPtr b = AudioBuffer::create(frames, kChannels);
    const int32_t n = frames * kChannels;
    for (int32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i % 97) / 96.0f;
        b->samples()[i] = domain == engine::kDomainDecibel ? -60.0f * t : 127.0f * t;
    }
    b->mode = kChannels;
    return b;
}

void BM_ConvertSignalDomain(benchmark::State& state)
{
    const auto domain = static_cast<uint32_t>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    const AudioBufferPtr src = signalOf(domain, frames);
    const AudioBufferPtr dst = AudioBuffer::create(frames, kChannels);
    for (auto _ : state) {
        engine::convertSignalDomain(domain, engine::kDomainLinear, *dst, *src, static_cast<uint32_t>(frames), kRate);
        benchmark::DoNotOptimize(dst->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * kChannels);
}

// The same conversion as one std::exp per sample.
void BM_ScalarExpLoop(benchmark::State& state)
{
    const auto domain = static_cast<uint32_t>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    const AudioBufferPtr src = signalOf(domain, frames);
    const AudioBufferPtr dst = AudioBuffer::create(frames, kChannels);
    const float scale = domain == engine::kDomainDecibel ? 0.115129255f : 0.057762265f;
    const float offset = domain == engine::kDomainDecibel ? 0.0f : 2.1011784f;
    const int32_t n = frames * kChannels;
    for (auto _ : state) {
        const float* in = src->samples();
        float* out = dst->samples();
        for (int32_t i = 0; i < n; ++i)
            out[i] = std::exp(in[i] * scale + offset);
        dst->mode = kChannels;
        benchmark::DoNotOptimize(dst->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Interleaved: each conversion right after its baseline, per domain and size.
void arguments(benchmark::internal::Benchmark* b)
{
    for (int64_t domain : {int64_t{engine::kDomainDecibel}, int64_t{engine::kDomainPitch}})
        for (int64_t frames : {64, 1024})
            b->Args({domain, frames});
}

BENCHMARK(BM_ScalarExpLoop)->Apply(arguments);
BENCHMARK(BM_ConvertSignalDomain)->Apply(arguments);

} // namespace

BENCHMARK_MAIN();
