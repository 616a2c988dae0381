// The channel atoms' processors per block of 256 frames: interleave and
// deinterleave of 2, 4 and 8 channels against a memcpy of the same bytes;
// the velocity amp multiplier (per-sample velocity, the vector e^x) against
// a scalar expf loop of the same gain; and constant inputs against
// per-sample ones (the constant path is one frame per block).
#include "engine/model/common_atoms/ChannelAtomProcessors.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace engine;
using namespace zrv::common_atoms;

// The engine's block size, the source buffers and the time record all take their frame count from
// here, so they agree.
constexpr int32_t kFrames = 256;

// A processor of X with its sources, one block's time record.
struct Rig {
    // The processor is given bare pointers to these ports. They are declared before it, so they
    // are destroyed after it.
    std::vector<std::unique_ptr<AudioOutport>> sources;
    std::unique_ptr<Processor> processor;
    BlockTimeInfo time;

    // The lists hold channel codes, one per port: code c means 1 << c channels, so {1, 0, 0} is a
    // stereo input and two mono ones. A constructor's template argument cannot be written out at
    // the call, so callers pass a typed null pointer from which X is deduced; its value is not
    // used.
    template <typename X>
    Rig(std::initializer_list<uint32_t> in, std::initializer_list<uint32_t> out, X* = nullptr)
    {
        setCurrentEngineBlockSize(kFrames);
        (void)AudioOutport::createSilentPorts();
        const ProcessorDescription description = describeProcessor(&ProcessorCreatorSingleton<X>::instance(), in, out);
        processor.reset(description.creator->create(description, {}));
        processor->setParent(nullptr);
        uint32_t index = 0;
        for (uint32_t code : in) {
            sources.push_back(std::make_unique<AudioOutport>(kFrames, 1u << code));
            AudioBuffer& b = *sources.back()->buffer();
            // Marks the source as carrying a value for each sample; it stays so unless constant()
            // replaces its content.
            b.mode = static_cast<int32_t>(b.channels);
            // The index shifts the sine, so inputs differ from one another: the first starts at
            // sin(0), the second at sin(0.01).
            for (int32_t i = 0; i < kFrames * static_cast<int32_t>(b.channels); ++i)
                b.samples()[i] = std::sin(0.01f * static_cast<float>(i + index));
            // The index goes up only here, after the fill has used it, so the shift and the port
            // number belong to the same input.
            processor->connectInport(index++, sources.back().get());
        }
        // Follows the last connectInport, so the callback that run() fetches is refreshed with all
        // inputs in place.
        processor->refreshProcessCallback();
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        time.sampleRateReciprocal = 1.0 / 48000.0;
    }
    // Replaces the content of one input by a single frame. Nothing in run() writes the sources
    // again, so one call before the loop holds for all blocks.
    void constant(uint32_t index, float value)
    {
        AudioBuffer& b = *sources[index]->buffer();
        // Eight values cover the widest source made here, code 3; narrower sources get the same
        // value in each channel.
        const float frame[8] = {value, value, value, value, value, value, value, value};
        AudioBuffer::setConstantFrame(b, frame);
    }
    // Plays one block. The counter moves first, so no two blocks carry the same number, and
    // handing output 0 to DoNotOptimize keeps the result in use.
    void run()
    {
        ++time.blockCounter;
        ProcessCallback::invoke(processor->processCallback(), &time);
        benchmark::DoNotOptimize(processor->getOutport(0)->resolveBuffer());
    }
};

void BM_Interleave(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    // Any count other than 2 or 4 ends in the eight-channel rig, so a new Arg needs its own branch
    // here.
    Rig rig = n == 2   ? Rig({0, 0}, {1}, static_cast<InterleaveProcessor*>(nullptr))
              : n == 4 ? Rig({0, 0, 0, 0}, {2}, static_cast<InterleaveProcessor*>(nullptr))
                       : Rig({0, 0, 0, 0, 0, 0, 0, 0}, {3}, static_cast<InterleaveProcessor*>(nullptr));
    for (auto _ : state)
        rig.run();
    // Four bytes per float: two channels give 256 * 2 * 4 = 2048 bytes a block, the same count as
    // the memcpy baseline reports.
    state.SetBytesProcessed(state.iterations() * kFrames * n * 4);
}
BENCHMARK(BM_Interleave)->Arg(2)->Arg(4)->Arg(8);

void BM_Deinterleave(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    Rig rig = n == 2   ? Rig({1}, {0, 0}, static_cast<DeinterleaveProcessor*>(nullptr))
              : n == 4 ? Rig({2}, {0, 0, 0, 0}, static_cast<DeinterleaveProcessor*>(nullptr))
                       : Rig({3}, {0, 0, 0, 0, 0, 0, 0, 0}, static_cast<DeinterleaveProcessor*>(nullptr));
    for (auto _ : state)
        rig.run();
    state.SetBytesProcessed(state.iterations() * kFrames * n * 4);
}
BENCHMARK(BM_Deinterleave)->Arg(2)->Arg(4)->Arg(8);

// The baseline: the same bytes copied in one piece.
void BM_MemcpyBaseline(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<float> from(kFrames * n, 0.5f);
    std::vector<float> to(kFrames * n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler assume that the copied memory is read, so it cannot drop the repeated
        // memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrames * n * 4));
}
BENCHMARK(BM_MemcpyBaseline)->Arg(2)->Arg(4)->Arg(8);

void BM_VelocityAmpMultiplier(benchmark::State& state)
{
    Rig rig({1, 0, 0}, {1}, static_cast<VelocityAmpMultiplierAtomProcessor*>(nullptr));
    // Only the third input is held; the signal and the velocity keep their per-sample sines. 24 is
    // the factor that the scalar baseline uses too.
    rig.constant(2, 24.0f);
    for (auto _ : state)
        rig.run();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_VelocityAmpMultiplier);

// The baseline: the same gain with a scalar expf per frame.
void BM_ScalarExpfBaseline(benchmark::State& state)
{
    std::vector<float> x(kFrames * 2), v(kFrames), out(kFrames * 2);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Keeps the velocity between 0 and 1, so the exponent below is never above zero.
        v[static_cast<size_t>(i)] = 0.5f + 0.5f * std::sin(0.01f * static_cast<float>(i));
        x[static_cast<size_t>(2 * i)] = x[static_cast<size_t>(2 * i + 1)] = std::sin(0.02f * static_cast<float>(i));
    }
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(kFrames); ++i) {
            // A velocity of 1 gives exponent 0 and gain 1; a velocity of 0.5 gives -12 times the
            // constant.
            const float g = std::exp((v[i] - 1.0f) * 24.0f * VelocityAmpMultiplierAtomProcessor::kDecibelsToNepers);
            out[2 * i] = x[2 * i] * g;
            out[2 * i + 1] = x[2 * i + 1] * g;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ScalarExpfBaseline);

// Constant against per-sample inputs: range 0 all per-sample, 1 all
// constant.
void BM_VelocityInputs(benchmark::State& state)
{
    Rig rig({1, 0, 0}, {1}, static_cast<VelocityAmpMultiplierAtomProcessor*>(nullptr));
    // With range 0 the third input varies as well, unlike in BM_VelocityAmpMultiplier, so the two
    // times are not of the same case.
    if (state.range(0) == 1) {
        rig.constant(0, 0.5f);
        rig.constant(1, 0.5f);
        rig.constant(2, 24.0f);
    }
    for (auto _ : state)
        rig.run();
}
BENCHMARK(BM_VelocityInputs)->Arg(0)->Arg(1);

void BM_StereoWidthInputs(benchmark::State& state)
{
    Rig rig({1, 1}, {1}, static_cast<StereoWidthAtomProcessor*>(nullptr));
    if (state.range(0) == 1) {
        rig.constant(0, 0.5f);
        rig.constant(1, 0.5f);
    }
    for (auto _ : state)
        rig.run();
}
BENCHMARK(BM_StereoWidthInputs)->Arg(0)->Arg(1);

void BM_InterleaveInputs(benchmark::State& state)
{
    Rig rig({0, 0, 0, 0}, {2}, static_cast<InterleaveProcessor*>(nullptr));
    // The inputs get 0, 0.25, 0.5 and 0.75, so the interleaved frame has a different value in each
    // channel.
    if (state.range(0) == 1)
        for (uint32_t j = 0; j < 4; ++j)
            rig.constant(j, 0.25f * static_cast<float>(j));
    for (auto _ : state)
        rig.run();
}
BENCHMARK(BM_InterleaveInputs)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
