// The MIDI output queue's timing and the input parser's rate, each against
// the plain thing it is built from.
//
// Timing: one batch of messages due 1 ms apart goes through the queue to a
// virtual output, whose tap records when each one arrived; in the same
// iteration a plain thread sleeps with clock_nanosleep to the same kind of
// deadlines and records when it woke. Both report sent-minus-due
// percentiles in microseconds (negative: early; the queue may send up to
// 100 us early by design) and their ratio.
//
// Rate: a note message through MidiInput::handleShortMessage into a note
// input's ring and out again, against a bare push and pop of that ring.
#include "base/core/system/Clock.h"
#include "base/core/threads/SmallObjectPool.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/MidiOutputQueue.h"
#include "engine/io/midi/WindowsMidi.h"
#include "platform/winmm/VirtualMidiPorts.h"

#include "bench/LatencyPercentiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using base::core::String;
using platform::winmm::VirtualMidiPorts;

constexpr uint64_t kMs = 1'000'000;
constexpr int kBatch = 200;

using bench::Percentiles;
using bench::percentiles;

std::vector<int64_t> queueBatch(MidiSystem::MidiOutputQueue& queue)
{
    VirtualMidiPorts::clearTap();
    const uint64_t start = base::core::currentTimeNanos(true) + 2 * kMs;
    std::vector<uint64_t> due(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        due[i] = start + static_cast<uint64_t>(i) * kMs;
        queue.sendShortMessage(0x90 | static_cast<uint32_t>(i & 0x7F) << 8 | static_cast<uint32_t>(i >> 7) << 16,
                               due[i]);
    }
    std::vector<platform::winmm::TapEntry> tap;
    while ((tap = VirtualMidiPorts::getTap()).size() < kBatch)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<int64_t> lateness;
    for (const auto& entry : tap) {
        const uint32_t i = (entry.message >> 8 & 0x7F) | (entry.message >> 16 & 0x7F) << 7;
        lateness.push_back(static_cast<int64_t>(entry.time - due[i]));
    }
    return lateness;
}

std::vector<int64_t> sleepBatch()
{
    std::vector<int64_t> lateness;
    std::thread sleeper([&] {
        constexpr uint64_t kEpochOffset = 11644473600ull * 1000000000ull;
        const uint64_t start = base::core::currentTimeNanos(true) + 2 * kMs;
        for (int i = 0; i < kBatch; ++i) {
            const uint64_t due = start + static_cast<uint64_t>(i) * kMs;
            const uint64_t unixDue = due - kEpochOffset;
            timespec deadline{static_cast<time_t>(unixDue / 1000000000), static_cast<long>(unixDue % 1000000000)};
            while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, nullptr) != 0) {}
            lateness.push_back(static_cast<int64_t>(base::core::currentTimeNanos(true) - due));
        }
    });
    sleeper.join();
    return lateness;
}

void BM_QueueTimingAgainstNanosleep(benchmark::State& state)
{
    base::core::initPoolAllocator();
    VirtualMidiPorts::reset();
    VirtualMidiPorts::addOutput(String("Bench"));
    MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
    MidiSystem::MidiOutputQueue queue(std::make_unique<MidiSystem::WindowsMidiOutput>(String("Bench")));
    if (!queue.open()) {
        state.SkipWithError("the virtual output did not open");
        return;
    }
    std::vector<int64_t> queued, slept;
    for (auto _ : state) {
        const auto q = queueBatch(queue);
        const auto s = sleepBatch();
        queued.insert(queued.end(), q.begin(), q.end());
        slept.insert(slept.end(), s.begin(), s.end());
    }
    queue.close();
    const Percentiles q = percentiles(queued);
    const Percentiles s = percentiles(slept);
    state.counters["queue_p50_us"] = q.p50;
    state.counters["queue_p99_us"] = q.p99;
    state.counters["queue_max_us"] = q.max;
    state.counters["sleep_p50_us"] = s.p50;
    state.counters["sleep_p99_us"] = s.p99;
    state.counters["sleep_max_us"] = s.max;
    state.counters["p50_ratio"] = s.p50 != 0 ? q.p50 / s.p50 : 0;
    state.counters["p99_ratio"] = s.p99 != 0 ? q.p99 / s.p99 : 0;
    state.counters["max_ratio"] = s.max != 0 ? q.max / s.max : 0;
    VirtualMidiPorts::reset();
}
BENCHMARK(BM_QueueTimingAgainstNanosleep)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- parser rate -------------------------------------------------------------------

void BM_ParserNoteIntoRing(benchmark::State& state)
{
    MidiSystem::DummyMidiInput input(String("Bench"), 0);
    auto notes = std::make_unique<MidiSystem::NoteInput>(0);
    notes->filters.push_back({0xE0, 0x80});
    input.getParser().addNoteInput(std::move(notes));
    MidiSystem::NoteInputRing& ring = *MidiSystem::getNoteInputRing(0);
    uint32_t i = 0;
    MidiSystem::NoteInputEntry entry;
    for (auto _ : state) {
        const uint32_t key = ++i & 0x7F;
        MidiSystem::MidiInput::handleShortMessage(input.getParser(), 0x90 | key << 8 | (i & 1) << 22, i);
        ring.pop(entry);
        benchmark::DoNotOptimize(entry);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParserNoteIntoRing);

void BM_BareRingAppend(benchmark::State& state)
{
    MidiSystem::NoteInputRing& ring = *MidiSystem::getNoteInputRing(1);
    uint32_t i = 0;
    MidiSystem::NoteInputEntry entry;
    for (auto _ : state) {
        ++i;
        ring.push({i, 0x90 | (i & 0x7F) << 8});
        ring.pop(entry);
        benchmark::DoNotOptimize(entry);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRingAppend);

} // namespace

BENCHMARK_MAIN();
