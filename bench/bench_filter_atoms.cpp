// The filter atoms' processors per block of 256 frames: the moving maximum
// at L = 32, 256, 512, 1000 and 40000, the grouped way against the
// monotonic queue (their outputs checked identical first; the window takes
// the faster of the two by its length); the moving average against a
// direct L-sample sum; the allpass against DelayLine's read and write of
// the same delay.
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"
#include "engine/model/common_atoms/filter/WindowFilterProcessors.h"

#include "engine/dsp/DelayLine.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace engine;
using namespace zrv::common_atoms;

constexpr int32_t kFrames = 256;

std::vector<float> noise(size_t length)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x)
        v = value(generator);
    return x;
}

// One second of noise, read a block at a time.
struct Source {
    std::vector<float> x = noise(48000);
    size_t at = 0;
    const float* next()
    {
        if (at + kFrames > x.size())
            at = 0;
        const float* block = x.data() + at;
        at += kFrames;
        return block;
    }
};

// ---- moving maximum

void BM_MovingMaximum(benchmark::State& state)
{
    const auto length = static_cast<int32_t>(state.range(0));
    const auto way = static_cast<WindowMaximum::Way>(state.range(1));
    {
        // Both ways give the same output, sample for sample.
        WindowMaximum grouped(length, WindowMaximum::Way::grouped);
        WindowMaximum queue(length, WindowMaximum::Way::queue);
        Source source;
        std::vector<float> a(kFrames), b(kFrames);
        for (int32_t block = 0; block < 4 * length / kFrames + 8; ++block) {
            const float* in = source.next();
            grouped.process(in, 1, a.data(), kFrames);
            queue.process(in, 1, b.data(), kFrames);
            if (a != b) {
                state.SkipWithError("the ways differ");
                return;
            }
        }
    }
    WindowMaximum window(length, way);
    Source source;
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        window.process(source.next(), 1, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MovingMaximum)
    ->ArgNames({"L", "way"})
    ->ArgsProduct({{32, 256, 512, 1000, 40000},
                   {static_cast<int64_t>(WindowMaximum::Way::grouped),
                    static_cast<int64_t>(WindowMaximum::Way::queue)}});

// ---- processors on ports

// A processor of X from a description, its mono sources fed per block.
template <typename X>
struct Rig {
    std::vector<std::unique_ptr<AudioOutport>> sources;
    std::unique_ptr<Processor> processor;
    BlockTimeInfo time;

    Rig(std::initializer_list<uint32_t> in, double rate)
    {
        setCurrentEngineBlockSize(kFrames);
        setCurrentEngineSampleRate(rate);
        (void)AudioOutport::createSilentPorts();
        const ProcessorDescription description = describeProcessor(&ProcessorCreatorSingleton<X>::instance(), in, {0});
        processor.reset(description.creator->create(description, {}));
        processor->setParent(nullptr);
        uint32_t index = 0;
        for (uint32_t code : in) {
            sources.push_back(std::make_unique<AudioOutport>(kFrames, 1u << code));
            processor->connectInport(index++, sources.back().get());
        }
        processor->refreshProcessCallback();
        time.frames = kFrames;
        time.sampleRate = rate;
        time.sampleRateReciprocal = 1.0 / rate;
    }
    void constant(uint32_t index, float value)
    {
        const float frame[8] = {value, value, value, value, value, value, value, value};
        AudioBuffer::setConstantFrame(*sources[index]->buffer(), frame);
    }
    void feed(uint32_t index, const float* block)
    {
        AudioBuffer& b = *sources[index]->buffer();
        std::copy(block, block + kFrames, b.samples());
        b.mode = 1;
    }
    void run()
    {
        ++time.blockCounter;
        ProcessCallback::invoke(processor->processCallback(), &time);
        benchmark::DoNotOptimize(processor->getOutport(0)->resolveBuffer());
    }
};

// The window is the atom's default 32 samples at 44.1 kHz widened by the
// rate: 32 at 48 kHz, 128 at 192 kHz.
void BM_MovingAverage(benchmark::State& state)
{
    Rig<MovingAverageFilterAtomProcessor> rig({0}, static_cast<double>(state.range(0)));
    Source source;
    for (auto _ : state) {
        rig.feed(0, source.next());
        rig.run();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MovingAverage)->ArgName("rate")->Arg(48000)->Arg(192000);

// The baseline: each output the direct sum of the newest L samples.
void BM_DirectAverage(benchmark::State& state)
{
    const int32_t length = windowLength(32, static_cast<int32_t>(state.range(0)));
    const std::vector<float> x = noise(48000 + static_cast<size_t>(length));
    std::vector<float> out(kFrames);
    size_t at = static_cast<size_t>(length);
    const float reciprocal = 1.0f / static_cast<float>(length);
    for (auto _ : state) {
        if (at + kFrames > x.size())
            at = static_cast<size_t>(length);
        for (int32_t i = 0; i < kFrames; ++i) {
            float sum = 0.0f;
            for (int32_t k = 0; k < length; ++k)
                sum += x[at + static_cast<size_t>(i) - static_cast<size_t>(k)];
            out[static_cast<size_t>(i)] = sum * reciprocal;
        }
        at += kFrames;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DirectAverage)->ArgName("rate")->Arg(48000)->Arg(192000);

// ---- allpass

constexpr int32_t kAllpassDelay = 1000;

void BM_Allpass(benchmark::State& state)
{
    Rig<AllpassFilterAtomProcessor> rig({0, 0, 0}, 48000.0);
    rig.constant(1, static_cast<float>((kAllpassDelay + 0.5) / 48000.0));
    if (state.range(0) == 0)
        rig.constant(2, 0.6f);
    else
        rig.feed(2, noise(kFrames).data());
    Source source;
    for (auto _ : state) {
        rig.feed(0, source.next());
        rig.run();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Allpass)->ArgName("perSampleG")->Arg(0)->Arg(1);

// The baseline: a delay line of the allpass's ring, read and written once
// per sample.
void BM_DelayLine(benchmark::State& state)
{
    setCurrentEngineBlockSize(kFrames);
    DelayLine line(16384);
    line.setDelay(kAllpassDelay);
    AudioOutport in(kFrames, 1);
    AudioOutport out(kFrames, 1);
    Source source;
    for (auto _ : state) {
        AudioBuffer& b = *in.buffer();
        const float* block = source.next();
        std::copy(block, block + kFrames, b.samples());
        b.mode = 1;
        line.process(b, *out.buffer(), kFrames);
        benchmark::DoNotOptimize(out.buffer());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DelayLine);

} // namespace

BENCHMARK_MAIN();
