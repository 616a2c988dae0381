// One benchmark against its baseline in the same run: each iteration runs
// ours once and the baseline once, so that both see the same machine; the
// iteration's time is ours. Counters: both sides' medians in microseconds
// and of_baseline, our speed as a share of the baseline's (baseline time /
// ours); the same from the thread's processor time (_cpu), steadier on a
// loaded machine.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace bench {

// The calling thread's processor time: unlike the wall clock, it leaves out
// the time the thread waited for a core, which dominates on a loaded machine.
inline double threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

inline double medianOf(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The heap keeps the small blocks freed last in lists of their own and
// merges them at its next large request. That merge is part of the freeing:
// done untimed after each side's tidy(), so that neither side's run pays for
// what the other side freed (the two share one heap).
inline void mergeFreedBlocks()
{
    // Above the sizes that the thread's cache of small blocks serves.
    void* request = std::malloc(4096);
    benchmark::DoNotOptimize(request);
    std::free(request);
}

// One side of a comparison: run() is timed (wall clock and thread processor
// time), tidy() (freeing what run made) is not.
template <typename Run, typename Tidy>
struct Side {
    Run run;
    Tidy tidy;
    std::vector<double> micros;
    std::vector<double> cpuMicros;

    void once()
    {
        const double cpuStart = threadCpuMicros();
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        cpuMicros.push_back(threadCpuMicros() - cpuStart);
        tidy();
        mergeFreedBlocks();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
};

template <typename Run, typename Tidy>
Side<Run, Tidy> side(Run run, Tidy tidy)
{
    return Side<Run, Tidy>{run, tidy, {}, {}};
}

// Alternates ours and the baseline over the state's iterations; items and
// bytes are what one run of ours handles.
template <typename Ours, typename Baseline>
void runAgainst(benchmark::State& state, Ours ours, Baseline baseline, int64_t items, int64_t bytes)
{
    for (auto _ : state) {
        ours.once();
        baseline.once();
        state.SetIterationTime(ours.micros.back() * 1e-6);
    }
    const double oursMedian = medianOf(ours.micros);
    const double baselineMedian = medianOf(baseline.micros);
    const double oursCpu = medianOf(ours.cpuMicros);
    const double baselineCpu = medianOf(baseline.cpuMicros);
    state.SetItemsProcessed(state.iterations() * items);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ours_p50_us"] = oursMedian;
    state.counters["baseline_p50_us"] = baselineMedian;
    state.counters["of_baseline"] = baselineMedian / oursMedian;
    state.counters["ours_cpu_p50_us"] = oursCpu;
    state.counters["baseline_cpu_p50_us"] = baselineCpu;
    state.counters["of_baseline_cpu"] = baselineCpu / oursCpu;
}

} // namespace bench
