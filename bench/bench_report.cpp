// The report ring's enqueue (what an audio thread pays to report) against a
// plain fprintf of the same line to /dev/null; 64 lines per iteration, the
// ring drained outside the timed part.
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr int kLines = 64;
constexpr std::string_view kLine = "Buffer underrun in the audio callback: the block came 3 ms late";

void BM_ReportRing_Enqueue(benchmark::State& state)
{
    base::core::ReportRing ring(kLines);
    const auto ignore = [](const base::core::String&) {};
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            benchmark::DoNotOptimize(ring.enqueue(kLine));
        state.PauseTiming();
        ring.drain(ignore);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// A full ring: the drop path.
void BM_ReportRing_EnqueueFull(benchmark::State& state)
{
    base::core::ReportRing ring(kLines);
    for (int i = 0; i < kLines; ++i)
        (void)ring.enqueue(kLine);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            benchmark::DoNotOptimize(ring.enqueue(kLine));
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Fprintf_DevNull(benchmark::State& state)
{
    std::FILE* devNull = std::fopen("/dev/null", "w");
    if (!devNull) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            std::fprintf(devNull, "%.*s\n", static_cast<int>(kLine.size()), kLine.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    std::fclose(devNull);
}

BENCHMARK(BM_ReportRing_Enqueue);
BENCHMARK(BM_ReportRing_EnqueueFull);
BENCHMARK(BM_Fprintf_DevNull);

} // namespace

BENCHMARK_MAIN();
