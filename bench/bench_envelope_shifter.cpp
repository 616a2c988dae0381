// The analog ADSR's samples per second against a plain per-sample
// exponential loop, and the half-band lowpass's frames per second against a
// direct-form IIR of the same transfer function (numerator order 25,
// denominator order 24, transposed direct form II in double precision: in
// single precision a direct form of that order is not stable), both on
// interleaved stereo blocks of 256 frames.
#include "engine/processors/AnalogAdsrProcessor.h"
#include "engine/processors/FrequencyShifting.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using namespace engine;

constexpr int32_t kFrames = 256;

void BM_AnalogAdsr(benchmark::State& state)
{
    // The block size is set before the processor is created, and the port and the time info below
    // use the same kFrames.
    setCurrentEngineBlockSize(kFrames);
    EventStorageReserve::shared().refill();
    const ProcessorDescription description =
        describeProcessor(&ProcessorCreatorSingleton<AnalogAdsrProcessor>::instance(), {25, 0, 0, 0, 0}, {0, 25});
    std::unique_ptr<Processor> adsr(description.creator->create(description, VoiceInfo{}));
    EventOutport gate(25, 64);
    AudioOutport control(kFrames, 1);
    control.buffer()->samples()[0] = 0.3f; // a constant block
    adsr->connectInport(0, &gate);
    // One outport feeds inports 1 to 4, so all four controls read the same value.
    for (uint32_t i = 1; i < 5; ++i)
        adsr->connectInport(i, &control);
    BlockTimeInfo time;
    time.frames = kFrames;
    time.sampleRate = 48000.0;
    int64_t block = 0;
    for (auto _ : state) {
        // The increment sits in the first test, so the second sees the block number plus one:
        // block 0 gives 1 % 400 == 1, gate on; block 200 gives 201, gate off; block 400 gives 401,
        // on again. Each state lasts 200 blocks, 51200 frames or about 1.07 s at 48 kHz.
        gate.keepLastEventOnly();
        if (block++ % 200 == 0)
            gate.pushBoolEvent(0, block % 400 == 1);
        static_cast<AnalogAdsrProcessor*>(adsr.get())->process(&time);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// One exponential approach per sample, the gate switching as above.
void BM_PlainExponentialLoop(benchmark::State& state)
{
    std::vector<float> out(kFrames);
    float level = 0.0f;
    float target = 0.0f;
    // The level moves by 0.0084 of the remaining distance per sample: from 0 towards 1 it goes
    // 0.0084, then about 0.0167.
    const float coefficient = 0.0336f / 4.0f;
    int64_t block = 0;
    for (auto _ : state) {
        if (block++ % 200 == 0)
            target = block % 400 == 1 ? 1.0f : 0.0f;
        for (int32_t i = 0; i < kFrames; ++i) {
            level += (target - level) * coefficient;
            out[static_cast<size_t>(i)] = level;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// A linear congruential generator with a fixed seed, relying on unsigned wraparound, so both
// filters get identical input. The upper 24 bits, which a float holds exactly, are scaled to
// [-0.5, 0.5); the first value is about -0.2635.
std::vector<float> noise()
{
    std::vector<float> data(kFrames * 2);
    uint32_t seed = 1;
    for (float& v : data) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return data;
}

// Interleaved stereo noise through a filter, a block at a time.
template <typename Filter>
void filterBlocks(benchmark::State& state, Filter& filter)
{
    const std::vector<float> input = noise();
    std::vector<float> data = input;
    for (auto _ : state) {
        // The filters work in place, so the input is restored each time; otherwise a block would
        // be filtered again and again. The copy is timed for both filters alike.
        data = input;
        filter.process(data.data(), kFrames);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_HalfbandLowpass(benchmark::State& state)
{
    HalfbandLowpass filter(kFrames);
    filterBlocks(state, filter);
}

using Polynomial = std::vector<double>; // coefficients of z^0, z^-1, ...

// Convolution of the coefficients, so the orders add up. Neither factor may be empty, as the size
// is the sum of both minus one.
Polynomial multiply(const Polynomial& a, const Polynomial& b)
{
    Polynomial c(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            c[i + j] += a[i] * b[j];
    return c;
}

// The half-band lowpass as one fraction: 0.5 (NA DB + z^-1 NB DA) / (DA DB).
struct DirectForm {
    Polynomial b;
    Polynomial a;
    std::array<std::vector<double>, 2> state;

    DirectForm()
    {
        // Each section is an allpass in z^-2, (c + z^-2) / (1 + c z^-2), and raises its branch's
        // order by two.
        Polynomial na{1.0}, da{1.0}, nb{1.0}, db{1.0};
        for (size_t i = 0; i < HalfbandLowpass::kSections; ++i) {
            const auto ca = static_cast<double>(HalfbandLowpass::kBranchA[i]);
            const auto cb = static_cast<double>(HalfbandLowpass::kBranchB[i]);
            na = multiply(na, {ca, 0.0, 1.0});
            da = multiply(da, {1.0, 0.0, ca});
            nb = multiply(nb, {cb, 0.0, 1.0});
            db = multiply(db, {1.0, 0.0, cb});
        }
        const Polynomial first = multiply(na, db);
        // Multiplying by {0, 1} is the one-sample delay of branch B; it makes this product one
        // coefficient longer than the first, hence the bounds check in the sum.
        const Polynomial second = multiply({0.0, 1.0}, multiply(nb, da));
        b.assign(second.size(), 0.0);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = 0.5 * ((i < first.size() ? first[i] : 0.0) + second[i]);
        // Every denominator factor starts with 1, so a[0] is 1 and process() needs no division by
        // it.
        a = multiply(da, db);
        for (auto& s : state)
            s.assign(b.size(), 0.0);
    }

    void process(float* data, int32_t frames)
    {
        const size_t order = b.size() - 1;
        for (int32_t n = 0; n < frames; ++n) {
            for (size_t c = 0; c < 2; ++c) {
                std::vector<double>& s = state[c];
                const auto x = static_cast<double>(data[2 * n + static_cast<int32_t>(c)]);
                const double y = b[0] * x + s[0];
                // Ascending k matters: s[k] must still hold the previous sample's value when s[k -
                // 1] is written. At k = 25 there is neither a feedback coefficient nor a later
                // state, leaving b[25] * x.
                for (size_t k = 1; k <= order; ++k)
                    s[k - 1] = b[k] * x - (k < a.size() ? a[k] * y : 0.0) + (k < order ? s[k] : 0.0);
                data[2 * n + static_cast<int32_t>(c)] = static_cast<float>(y);
            }
        }
    }
};

void BM_DirectFormIir(benchmark::State& state)
{
    DirectForm filter;
    filterBlocks(state, filter);
}

} // namespace

// Each processor is followed by its baseline; all four count kFrames items per iteration, so the
// rates compare directly.
BENCHMARK(BM_AnalogAdsr);
BENCHMARK(BM_PlainExponentialLoop);
BENCHMARK(BM_HalfbandLowpass);
BENCHMARK(BM_DirectFormIir);

BENCHMARK_MAIN();
