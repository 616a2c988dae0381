// The analysis nodes per block: the VU meter (stereo, 256 frames) in ns per
// sample against a plain sum-of-squares and peak loop over the same
// samples; the spectrum analyser (one frame per call, order 10 and 14) in
// frames per second against fftwf_execute of a real plan of the same size
// alone. Each node writes into a record of a real shared-memory area.
#include "engine/nodes/analysis/MeterNodes.h"
#include "engine/nodes/analysis/SpectrumNodes.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include "zorva_core/FftOrder.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/ipc/SharedMemory.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using base::core::SmartPtr;

// The core model, one shared-memory chunk of 1 MiB with a record at 0.
struct Area {
    Area()
    {
        // The static is local to the constructor, so the core modules are registered once per
        // process however many times the benchmarks build an Area.
        static const SmartPtr<ostrel::core::Model> model = [] {
            SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
            zrv::core::registerCoreModules(*m);
            return m;
        }();
        // The process id keeps two runs on one machine from meeting in the same named memory.
        name = "vantor-bench-analysis-" + std::to_string(::getpid());
        chunk = base::core::SharedMemory::create(base::core::String(name + "-0"), 1 << 20);
        // The first eight bytes of the chunk hold its size less those eight bytes: 1,048,576 - 8 =
        // 1,048,568.
        const uint64_t header = (1u << 20) - 8;
        std::memcpy(chunk->getView(), &header, sizeof header);
        // The area gets the base name, without the "-0" that the chunk's own name carries. By this
        // point the chunk exists and its header is written.
        zrv::core::setEngineSharedMemory(base::core::String(name), 1 << 10, 1 << 10);
    }
    // The body runs before the members are destroyed, so the area is cleared while the chunk is
    // still held.
    ~Area() { zrv::core::clearEngineSharedMemory(); }

    // A helper naming the record, updates on.
    SmartPtr<zrv::core::EngineSharedMemoryHelper> helper()
    {
        auto made = zrv::core::ZorvaCoreModule::instance()
                        ->getEngineSharedMemoryHelperClass()
                        ->makeInstanceAs<zrv::core::EngineSharedMemoryHelper>();
        made->setShouldBeUpdatedByEngineRaw(true);
        made->setSharedMemoryIdRaw(0);
        return made;
    }

    std::string name;
    SmartPtr<base::core::SharedMemory> chunk;
};

// A node of the atom with its record; deleted before the atom.
template <typename Atom, typename Node>
struct Rig {
    // Everything that shapes the node is set before provideNode: the helper on the atom, then the
    // block size. The input is connected before the callback is refreshed, the same order as in
    // SpectrumAnalyserNode.
    Rig(Area& area, ostrel::core::ClassDefinition* cls, int32_t frames, uint32_t channels)
        : atom(cls->makeInstanceAs<Atom>()), input(frames, channels)
    {
        atom->setEngineAnalysisHelperRaw(area.helper().get());
        engine::setCurrentEngineBlockSize(frames);
        node = dynamic_cast<Node*>(atom->provideNode());
        engine::AudioBuffer& b = *input.buffer();
        b.mode = static_cast<int32_t>(channels);
        // Fills the samples as one run across the channels; for the meter that is 256 * 2 = 512
        // points of one sine of amplitude 0.5.
        for (int32_t i = 0; i < frames * static_cast<int32_t>(channels); ++i)
            b.samples()[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
        node->connectInport(0, &input);
        node->refreshProcessCallback();
        time.frames = frames;
        time.sampleRate = 48000.0;
        time.uiTick = 1;
    }
    // Detaches the node from the atom, then deletes it. Members outlive this body, so the atom and
    // the connected input still exist while the node goes.
    ~Rig()
    {
        atom->setNode(nullptr);
        delete node;
    }
    SmartPtr<Atom> atom;
    engine::AudioOutport input;
    Node* node = nullptr;
    engine::BlockTimeInfo time;
};

// Shared by the meter and its baseline, so both divide their time by the same number of samples.
constexpr int32_t kVuFrames = 256;

void VuMeterNode(benchmark::State& state)
{
    Area area;
    // Declared after the area, so the node and atom are gone before the shared memory is cleared.
    Rig<zrv::core::VuMeterAtom, zrv::core::VuMeterNode> rig(
        area, zrv::core::ZorvaCoreModule::instance()->getVuMeterAtomClass(), kVuFrames, 2);
    rig.node->setInputActive(0, true);
    for (auto _ : state) {
        rig.node->process(&rig.time);
        // Makes the compiler treat memory as read and written here, so the block's stores cannot
        // be dropped or moved out of the loop.
        benchmark::ClobberMemory();
    }
    // kIsRate divides the sample total by the measured time and kInvert turns that over into time
    // per sample. One iteration counts 256 * 2 = 512 samples.
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kVuFrames * 2,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(VuMeterNode);

void SumOfSquaresBaseline(benchmark::State& state)
{
    std::vector<float> samples(kVuFrames * 2);
    // The same formula as in Rig, so both sides measure the same signal.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
    for (auto _ : state) {
        // Sums and peaks start from zero in each iteration, so each pass does the work of one
        // block and nothing accumulates over the run.
        float sum[2] = {};
        float peak[2] = {};
        for (int32_t j = 0; j < kVuFrames; ++j)
            for (int c = 0; c < 2; ++c) {
                // Channels alternate within a frame: frame 3 of channel 1 reads index 7.
                const float x = samples[static_cast<size_t>(2 * j + c)];
                sum[c] += x * x;
                peak[c] = std::max(peak[c], std::fabs(x));
            }
        // Without a use of the results the compiler could remove the whole loop.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(peak);
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kVuFrames * 2,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SumOfSquaresBaseline);

// Only 10 is told apart; other values get the 16384 constant. A further Arg on the benchmark needs
// its own case here, or the block length 1 << order would no longer match the transform's size.
const zrv::core::FftOrder* orderValue(int32_t order)
{
    return order == 10 ? zrv::core::FftOrder::k1024() : zrv::core::FftOrder::k16384();
}

// The block size equals the transform size, 1 << 10 = 1024 or 1 << 14 = 16384 frames, so each
// process call brings the samples of one full frame.
void SpectrumAnalyserNode(benchmark::State& state)
{
    const auto order = static_cast<int32_t>(state.range(0));
    const int32_t n = 1 << order;
    Area area;
    auto* cls = zrv::core::ZorvaCoreModule::instance()->getSpectrumAnalyserComponentClass();
    // The order is set before the node is made.
    auto atom = cls->makeInstanceAs<zrv::core::SpectrumAnalyserComponent>();
    // The setter takes a non-const pointer, while the order constants are const objects.
    atom->setFftOrderRaw(const_cast<zrv::core::FftOrder*>(orderValue(order)));
    atom->setEngineAnalysisHelperRaw(area.helper().get());
    engine::setCurrentEngineBlockSize(n);
    auto* node = dynamic_cast<zrv::core::SpectrumAnalyserComponentNode*>(atom->provideNode());
    engine::AudioOutport input(static_cast<uint32_t>(n), 1);
    engine::AudioBuffer& b = *input.buffer();
    b.mode = 1;
    for (int32_t i = 0; i < n; ++i)
        b.samples()[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
    node->connectInport(0, &input);
    node->refreshProcessCallback();
    engine::BlockTimeInfo time;
    time.frames = n;
    time.sampleRate = 48000.0;
    for (auto _ : state) {
        node->process(&time);
        benchmark::ClobberMemory();
    }
    // One iteration is one process call and counts as one spectrum frame, the same unit the FFTW
    // baseline reports.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Detached and deleted by hand while the atom, the input and the area are all still alive.
    atom->setNode(nullptr);
    delete node;
}
BENCHMARK(SpectrumAnalyserNode)->Arg(10)->Arg(14);

void FftwExecuteBaseline(benchmark::State& state)
{
    const int32_t n = 1 << state.range(0);
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    // A real transform of n points yields n / 2 + 1 complex bins, the rest being their mirror: 513
    // for n = 1024.
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    // Filled after planning, because FFTW_MEASURE runs trial transforms that overwrite both
    // arrays.
    for (int32_t i = 0; i < n; ++i)
        in[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
    for (auto _ : state) {
        // An out-of-place real-to-complex plan leaves its input intact by default, so each
        // iteration transforms the same samples.
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The plan refers to both arrays, so it is destroyed before they are freed.
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(FftwExecuteBaseline)->Arg(10)->Arg(14);

} // namespace

BENCHMARK_MAIN();
