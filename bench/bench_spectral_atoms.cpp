// The FFT and IFFT atoms per block of 256 frames at N = 1024, 4096 and
// 65536 and overlaps 0, 0.5 and 0.75, against RealFft's transforms alone
// for the same N and hop (forward, resp. forward and inverse, at every
// hop); the buffer reader's 16-tap read and block copy against a memcpy of
// the block.
#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/common_atoms/buffers/BufferAtomProcessors.h"
#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/buffers/BufferWriterAtom.h"
#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/spectral/FftAtomProcessors.h"
#include "engine/model/common_atoms/spectral/IfftAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/SincTables.h"
#include "engine/dsp/WindowTable.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include "platform/signal/RealFft.h"

#include "zorva_common_atoms/BufferReaderAtomClass.h"
#include "zorva_common_atoms/BufferWriterAtomClass.h"
#include "zorva_common_atoms/FftAtomClass.h"
#include "zorva_common_atoms/IfftAtomClass.h"
#include "zorva_common_atoms/InterpolationMode.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/WindowFunction.h"

#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace engine;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Times the FFT, IFFT, buffer writer and buffer reader processors one block at a time, beside
// plain loops that do only the transform or the copy. An atom case first calls atoms(), which sets
// up the module and the engine-wide block size and rate, then makes its atoms, wraps them in
// processors with build() and wires the ports. Ports are connected before
// refreshProcessCallback(), and the timed loop then invokes the callback that this selected.
// Throughput is counted in frames everywhere, so items per second compare directly between a case
// and its baseline.
constexpr int32_t kFrames = 256;
constexpr double kRate = 48000.0;

ca::ZorvaCommonAtomsModule* atoms()
{
    // The static initialiser runs once, on the first call, and the pointer keeps the model alive
    // until the process ends. Later calls only fetch the module instance, so each benchmark can
    // call atoms() at its start at no real cost.
    static const SmartPtr<ostrel::core::Model> model = [] {
        SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        ca::registerCommonAtomsModule(*m);
        // These engine-wide values use the same constants as the ports' frame count and
        // blockTime(); change them together, or the processors would be told two different block
        // sizes.
        setCurrentEngineBlockSize(kFrames);
        setCurrentEngineSampleRate(kRate);
        (void)AudioOutport::createSilentPorts();
        (void)createWindowTable();
        (void)createSincInterpolationTable();
        return m;
    }();
    return ca::ZorvaCommonAtomsModule::instance();
}

std::vector<float> noise(size_t length)
{
    // The seed is fixed, so calls with the same length return the same samples, and a shorter
    // result is a prefix of a longer one. Repeated runs therefore see identical input.
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x)
        v = value(generator);
    return x;
}

zrv::core::FftOrder* orderOf(int32_t order)
{
    // Any order other than 10 and 12 lands on 65536. An order added to spectralArgs needs its own
    // case here, because transformsAlone() derives its size as 1 << order and the two sides would
    // otherwise use different lengths.
    switch (order) {
    case 10: return zrv::core::FftOrder::k1024();
    case 12: return zrv::core::FftOrder::k4096();
    default: return zrv::core::FftOrder::k65536();
    }
}

// The lists give one event type code per inport and outport; the audio ports here use 0. The atom
// is written into the description before create() reads it. It is passed as a raw pointer, and the
// callers declare its SmartPtr before the processor so that it is destroyed after it.
template <typename X>
std::unique_ptr<Processor> build(zrv::core::Atom* atom, std::initializer_list<uint32_t> in,
                                 std::initializer_list<uint32_t> out)
{
    ProcessorDescription description = describeProcessor(&ProcessorCreatorSingleton<X>::instance(), in, out);
    description.atom = atom;
    std::unique_ptr<Processor> p(description.creator->create(description, {}));
    p->setParent(nullptr);
    return p;
}

// A second of noise fed a block at a time into an audio source.
struct Feed {
    AudioOutport source{kFrames, 1};
    std::vector<float> signal = noise(48000);
    size_t at = 0;
    void next()
    {
        // Blocks stay contiguous, so a tail shorter than a block is skipped. With 48000 samples,
        // 187 blocks end at 47872; the next would end at 48128, so reading restarts at 0 and the
        // last 128 samples go unused.
        if (at + kFrames > signal.size())
            at = 0;
        std::memcpy(source.buffer()->samples(), signal.data() + at, kFrames * sizeof(float));
        // The mode acts as the step between frames in the sample array: 1 gives each mono frame
        // its own sample, while 0 would make the block constant.
        source.buffer()->mode = 1;
        at += kFrames;
    }
};

BlockTimeInfo blockTime()
{
    BlockTimeInfo time;
    time.frames = kFrames;
    time.sampleRate = kRate;
    time.sampleRateReciprocal = 1.0 / kRate;
    return time;
}

// FFT atom (and IFFT atom after it when `inverse`) for N = 2^range(0),
// overlap range(1) / 100.
void spectralAtoms(benchmark::State& state, bool inverse)
{
    atoms();
    const auto order = static_cast<int32_t>(state.range(0));
    SmartPtr<ca::FftAtom> fftAtom = atoms()->getFftAtomClass()->makeInstanceAs<ca::FftAtom>();
    fftAtom->applyFftOrder(orderOf(order));
    fftAtom->applyWindowFunction(zrv::core::WindowFunction::Hanning());
    fftAtom->applyOverlap(static_cast<double>(state.range(1)) / 100.0);
    // The IFFT side is built and connected even when `inverse` is false, so both variants share
    // the same setup and differ only in what the timed loop invokes.
    SmartPtr<ca::IfftAtom> ifftAtom = atoms()->getIfftAtomClass()->makeInstanceAs<ca::IfftAtom>();
    ifftAtom->applyFftOrder(orderOf(order));
    ifftAtom->applyWindowFunction(zrv::core::WindowFunction::Hanning());
    const auto fft = build<ca::FftAtomProcessor>(fftAtom.get(), {0}, {ca::kSpectrumEventType});
    const auto ifft = build<ca::IfftAtomProcessor>(ifftAtom.get(), {ca::kSpectrumEventType}, {0});
    Feed feed;
    fft->connectInport(0, &feed.source);
    fft->refreshProcessCallback();
    // The IFFT reads the FFT's outport directly, so within a block the FFT callback has to run
    // first.
    ifft->connectInport(0, fft->getOutport(0));
    ifft->refreshProcessCallback();
    BlockTimeInfo time = blockTime();
    for (auto _ : state) {
        // Refilling the source is part of the measured time: one copy of 256 floats per block,
        // which transformsAlone() does not have.
        feed.next();
        ProcessCallback::invoke(fft->processCallback(), &time);
        if (inverse)
            ProcessCallback::invoke(ifft->processCallback(), &time);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// RealFft alone: a windowed forward transform (and an inverse) at every hop.
void transformsAlone(benchmark::State& state, bool inverse)
{
    atoms();
    const auto order = static_cast<int32_t>(state.range(0));
    const int32_t n = 1 << order;
    // The hop comes from the module's own overlapSamples(), so rounding of the overlap cannot
    // differ from that helper's.
    const int32_t hop = n - ca::overlapSamples(n, static_cast<double>(state.range(1)) / 100.0);
    platform::signal::RealFft transform(order, platform::signal::RealFft::Planning::Estimate);
    const std::vector<float> frame = noise(static_cast<size_t>(n));
    // A real transform of n samples has n / 2 + 1 complex bins, each with a real and an imaginary
    // part: 1024 samples give 513 bins, or 1026 floats.
    std::vector<float> spectrum(static_cast<size_t>(n) + 2);
    std::vector<float> out(static_cast<size_t>(n));
    int64_t due = 0;
    for (auto _ : state) {
        due += kFrames;
        // Frames accumulate in `due` and each full hop costs one transform. A hop of 512 runs one
        // every second block, and a hop of 65536 one in 256 blocks, so the reported time is an
        // average over cheap and expensive passes. The loop also covers hops shorter than a block,
        // which need several transforms per pass.
        while (due >= hop) {
            due -= hop;
            transform.forward(frame.data(), spectrum.data());
            if (inverse)
                transform.inverse(spectrum.data(), out.data());
        }
        benchmark::DoNotOptimize(spectrum.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_FftAtom(benchmark::State& state) { spectralAtoms(state, false); }
void BM_FftTransformsAlone(benchmark::State& state) { transformsAlone(state, false); }
void BM_FftIfftAtoms(benchmark::State& state) { spectralAtoms(state, true); }
void BM_FftIfftTransformsAlone(benchmark::State& state) { transformsAlone(state, true); }

// Registers nine pairs: the exponent of the transform size, then the overlap in percent, which the
// benchmarks divide by 100.
void spectralArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t order : {10, 12, 16})
        for (int64_t overlap : {0, 50, 75})
            b->Args({order, overlap});
}
BENCHMARK(BM_FftAtom)->Apply(spectralArgs);
BENCHMARK(BM_FftTransformsAlone)->Apply(spectralArgs);
BENCHMARK(BM_FftIfftAtoms)->Apply(spectralArgs);
BENCHMARK(BM_FftIfftTransformsAlone)->Apply(spectralArgs);

// The buffer reader, mono, a 10 ms delay: range(0) the interpolation mode
// (0 nearest, 2 the 16-tap read), the writer running before it.
void BM_BufferReader(benchmark::State& state)
{
    atoms();
    SmartPtr<ca::BufferWriterAtom> writer = atoms()->getBufferWriterAtomClass()->makeInstanceAs<ca::BufferWriterAtom>();
    writer->applyChannelCount(zrv::core::ChannelCount::mono());
    writer->applyBufferLength(1.0);
    SmartPtr<ca::BufferReaderAtom> reader = atoms()->getBufferReaderAtomClass()->makeInstanceAs<ca::BufferReaderAtom>();
    reader->setBufferRaw(writer.get());
    reader->applyInterpolationMode(state.range(0) == 0 ? ca::InterpolationMode::nearest()
                                                       : ca::InterpolationMode::fir());
    const auto write = build<ca::BufferWriterAtomProcessor>(writer.get(), {0}, {});
    const auto read = build<ca::BufferReaderAtomProcessor>(reader.get(), {0}, {0});
    Feed feed;
    AudioOutport delay(kFrames, 1);
    // The delay is in seconds: 0.01 at 48 kHz is 480 frames, held constant over the block.
    setConstantValue(*delay.buffer(), 0.01f);
    write->connectInport(0, &feed.source);
    write->refreshProcessCallback();
    read->connectInport(0, &delay);
    read->refreshProcessCallback();
    BlockTimeInfo time = blockTime();
    // Eight blocks store 2048 frames before timing starts, more than the 480 frames of delay plus
    // one block of 256, so the reader has noise to read. The writer is not invoked in the timed
    // loop, which measures the reader alone.
    for (int i = 0; i < 8; ++i) {
        feed.next();
        ProcessCallback::invoke(write->processCallback(), &time);
    }
    // An empty callback would leave nothing to measure, so the case is reported as an error
    // instead of giving a meaningless time.
    if (read->processCallback().isEmpty()) {
        state.SkipWithError("the reader has no callback");
        return;
    }
    for (auto _ : state) {
        ProcessCallback::invoke(read->processCallback(), &time);
        benchmark::ClobberMemory();
    }
    // Noise read back must vary from frame to frame. A constant block means the stored signal
    // never reached the output, and the timing is then rejected.
    const auto* out = static_cast<const AudioBuffer*>(read->getOutport(0)->resolveBuffer());
    if (out->isConstant())
        state.SkipWithError("the reader wrote a constant block");
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BufferReader)->Arg(0)->Arg(2);

void BM_BlockMemcpy(benchmark::State& state)
{
    const std::vector<float> source = noise(4096);
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        // The copy ends at sample 1490 of 4096, well inside the source. The two barriers below
        // make the compiler perform it on every pass although nobody reads the result.
        std::memcpy(out.data(), source.data() + 1234, kFrames * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BlockMemcpy);

} // namespace

BENCHMARK_MAIN();
