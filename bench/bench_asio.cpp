// ASIO sample conversions: throughput of each type's output and input
// conversion of one 256-frame half, scalar and (for the LSB 32-bit family)
// vector paths, each beside memcpy of the same bytes in the same run. The
// source is per-sample mono (stride 1), as one device channel of the engine.
#include "engine/io/audio/asio/AsioConversions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform::asio;

constexpr int32_t kFrames = 256;

// The floats take 256 * 4 = 1024 bytes, exactly the largest copy Memcpy makes. The byte side has
// room for 8 bytes per sample.
struct Buffers {
    alignas(16) float floats[kFrames];
    alignas(16) uint8_t bytes[kFrames * 8];
    Buffers()
    {
        // A repeating ramp of 97 steps, from -1 up to 96 / 48.5 - 1, about 0.979, so no sample
        // reaches +1.
        for (int32_t f = 0; f < kFrames; ++f)
            floats[f] = static_cast<float>(f % 97) / 48.5f - 1.0f;
        // Input converts these zeros, which are a valid sample value in integer and float formats
        // alike.
        std::memset(bytes, 0, sizeof bytes);
    }
};

void Memcpy(benchmark::State& state)
{
    const auto bytes = static_cast<size_t>(state.range(0));
    Buffers b;
    for (auto _ : state) {
        std::memcpy(b.bytes, b.floats, bytes);
        benchmark::DoNotOptimize(b.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
// 512, 768 and 1024 bytes: one half in the 2, 3 and 4 byte formats, each the yardstick for
// conversions of that width.
BENCHMARK(Memcpy)->Arg(2 * kFrames)->Arg(3 * kFrames)->Arg(4 * kFrames);

void Output(benchmark::State& state, ASIOSampleType type, bool scalar)
{
    const engine::asio::SampleFormat format = engine::asio::sampleFormat(type);
    // Picked before the loop, so the lookup is not timed. The scalar flag swaps only the
    // conversion; the byte size below still comes from the format.
    const engine::asio::OutputConversion convert = scalar ? engine::asio::scalarOutputConversion(type) : format.output;
    Buffers b;
    for (auto _ : state) {
        convert(b.floats, 1, b.bytes, kFrames);
        benchmark::DoNotOptimize(b.bytes);
        benchmark::ClobberMemory();
    }
    // Counts bytes on the device side, not the floats read: a 3-byte format gives 768 per
    // iteration, comparable with Memcpy/768.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * format.bytes);
}

void Input(benchmark::State& state, ASIOSampleType type)
{
    const engine::asio::SampleFormat format = engine::asio::sampleFormat(type);
    Buffers b;
    for (auto _ : state) {
        // Source first here too, so the stride now follows the floats as the destination.
        format.input(b.bytes, b.floats, 1, kFrames);
        benchmark::DoNotOptimize(b.floats);
        benchmark::ClobberMemory();
    }
    // Device bytes again, so both directions of a format share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * format.bytes);
}

BENCHMARK_CAPTURE(Output, Int16LSB, ASIOSTInt16LSB, false);
BENCHMARK_CAPTURE(Output, Int16MSB, ASIOSTInt16MSB, false);
BENCHMARK_CAPTURE(Output, Int24LSB, ASIOSTInt24LSB, false);
BENCHMARK_CAPTURE(Output, Int24MSB, ASIOSTInt24MSB, false);
BENCHMARK_CAPTURE(Output, Int32MSB, ASIOSTInt32MSB, false);
BENCHMARK_CAPTURE(Output, Int32MSB24, ASIOSTInt32MSB24, false);
BENCHMARK_CAPTURE(Output, Float32LSB, ASIOSTFloat32LSB, false);
// The 32-bit LSB types run twice: false takes the conversion from the format, true the scalar one.
BENCHMARK_CAPTURE(Output, Int32LSB_vector, ASIOSTInt32LSB, false);
BENCHMARK_CAPTURE(Output, Int32LSB_scalar, ASIOSTInt32LSB, true);
BENCHMARK_CAPTURE(Output, Int32LSB24_vector, ASIOSTInt32LSB24, false);
BENCHMARK_CAPTURE(Output, Int32LSB24_scalar, ASIOSTInt32LSB24, true);
BENCHMARK_CAPTURE(Input, Int16LSB, ASIOSTInt16LSB);
BENCHMARK_CAPTURE(Input, Int24LSB, ASIOSTInt24LSB);
BENCHMARK_CAPTURE(Input, Int24MSB, ASIOSTInt24MSB);
BENCHMARK_CAPTURE(Input, Int32LSB, ASIOSTInt32LSB);
BENCHMARK_CAPTURE(Input, Int32MSB, ASIOSTInt32MSB);
BENCHMARK_CAPTURE(Input, Float32LSB, ASIOSTFloat32LSB);
BENCHMARK_CAPTURE(Input, Float32MSB, ASIOSTFloat32MSB);

} // namespace

BENCHMARK_MAIN();
