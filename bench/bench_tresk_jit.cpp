// The DSP-language JIT, interleaved with its baselines in one run
// (bench/Interleaved.h, of_baseline = baseline time / ours):
// - Process: the compiled process function of tresk/jit/tests/gain.c over
//   256 blocks of 64 frames, against the same C built by g++ -O3.
// - Compile: one JitWorker compilation of that IR (parse, O3, code
//   generation, relocation), against clang-14 -O3 -c of the same IR file
//   (a process start included: what an outside compiler would cost).
#include "bench/Interleaved.h"

#include "tresk/jit/JitWorker.h"
#include "tresk/jit/tests/JitFixtures.h"

#include "base/core/system/Process.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

extern "C" {
// C linkage leaves the parameter types out of the symbol names, so the linker can't notice a
// mismatch: these declarations must be kept equal to the C source by hand.
void native_gain_construct(void* instance, void* mono);
int32_t native_gain_process(void* instance, void* const* in, uint64_t inMask, void* const* out, uint64_t* outMask,
                            tresk::lang::EventBufferView* eventsIn, tresk::lang::EventBufferView* eventsOut);
}

namespace {

using base::core::SmartPtr;
using base::core::String;
using tresk::jit::JitTask;
using tresk::jit::JitWorker;
using tresk_cache::TreskCompilerCacheEntry;

// One pass of a side is 256 calls of 64 frames, 16,384 frames in all, which makes the clock reads
// small beside the work.
constexpr int kBlocks = 256;

// The fixture is read and the entry built anew on each call, so in Compile this is part of our
// side's time.
SmartPtr<TreskCompilerCacheEntry> gainEntry()
{
    tresk::jit::testing::EntrySpec spec{tresk::jit::testing::readFixture("gain.ll"), "gain"};
    spec.name = "gain";
    spec.eventOutputs = 0;
    return tresk::jit::testing::makeEntry(spec);
}

// One worker serves both benchmarks, so its construction is paid once. The pointer is never
// deleted, so no destructor runs for it at program exit.
JitWorker& worker()
{
    static JitWorker* const made = new JitWorker(1);
    return *made;
}

// The task comes back even when compilation failed; its state and error tell. Process tests for
// STATE_DONE before it asks for the component.
SmartPtr<JitTask> compileGain()
{
    const SmartPtr<TreskCompilerCacheEntry> entry = gainEntry();
    const SmartPtr<JitTask> task(new JitTask(entry.get(), entry->getLlvmIr().toStdString()));
    worker().compile(*task);
    return task;
}

struct Blocks {
    std::array<float, 64> in{};
    std::array<float, 64> out{};
    std::array<tresk::lang::EventBufferView, 1> events{};

    Blocks()
    {
        // A ramp in steps of 1/32, from -1.0 at i = 0 through 0.0 at i = 32 to 0.96875 at i = 63.
        // These values are exact in a float, and both sides get the same ones.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = -1.0f + 0.03125f * static_cast<float>(i);
    }
    // A template over the function type, so the compiled and the native function go through the
    // same loop with the same arguments.
    template <typename Process>
    void run(Process process, void* instance)
    {
        void* const ins[] = {in.data()};
        void* const outs[] = {out.data()};
        for (int b = 0; b < kBlocks; ++b) {
            // The mask is handed over by address, so it is cleared for each block and no call sees
            // bits left by the one before.
            uint64_t mask = 0;
            benchmark::DoNotOptimize(process(instance, ins, 0, outs, &mask, nullptr, events.data()));
            benchmark::ClobberMemory();
        }
    }
};

void Process(benchmark::State& state)
{
    const SmartPtr<JitTask> task = compileGain();
    if (task->getState() != JitTask::STATE_DONE) {
        state.SkipWithError(task->getError().c_str());
        return;
    }
    const SmartPtr<tresk::lang::ComponentInterface> instance = task->getComponent()->createWithNewMonoCtx();
    // A raw function pointer from the component's descriptor; task and instance stay in scope
    // until the measurement is over.
    const tresk::lang::ProcessFunction compiled = task->getComponent()->getDescriptor()->process;
    // Storage for the native instance, constructed in place by the next call. If the C state grows
    // beyond 64 bytes or needs a stricter alignment, this array must follow.
    alignas(32) std::array<uint8_t, 64> native{};
    native_gain_construct(native.data(), nullptr);
    Blocks ours, theirs;
    bench::runAgainst(state, bench::side([&] { ours.run(compiled, instance->getInstance()); }, [] {}),
                      bench::side([&] { theirs.run(native_gain_process, native.data()); }, [] {}),
                      int64_t{kBlocks} * 64, int64_t{kBlocks} * 64 * 4);
}
BENCHMARK(Process)->UseManualTime()->Iterations(2000);

void Compile(benchmark::State& state)
{
    // The object file goes to /dev/null, so clang does the full code generation without leaving a
    // file. The argument list is built once, outside the measured side.
    const std::vector<String> clang{String(VANTOR_CLANG14), String("-O3"),       String("-c"),
                                    String("-o"),           String("/dev/null"), String(VANTOR_BENCH_GAIN_IR)};
    bench::runAgainst(state, bench::side([] { benchmark::DoNotOptimize(compileGain()); }, [] {}),
                      bench::side([&] { benchmark::DoNotOptimize(base::core::runProcess(clang)); }, [] {}), 1, 0);
}
BENCHMARK(Compile)->UseManualTime()->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
