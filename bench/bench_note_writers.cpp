// The MIDI-to-note writer's events per second against copying the same
// number of note events into the output buffer: a block of 128 MIDI words
// (note-ons, controllers, pressure extensions and note-offs over 16
// channels) decoded into note events with their expression repeats, and a
// block of 128 ready note events pushed into the same kind of buffer.
#include "engine/dsp/processors/NoteWriters.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace engine;

constexpr int32_t kEvents = 128;

std::vector<MidiEvent> midiBlock()
{
    std::vector<MidiEvent> events;
    for (int32_t i = 0; i < kEvents; ++i) {
        // Groups of four: a note-on, a controller, a pressure extension
        // and the group's note-off.
        const int32_t group = i / 4;
        const auto channel = static_cast<uint32_t>(group % 16);
        const auto key = static_cast<uint32_t>(36 + (group * 5) % 48);
        uint32_t word = 0;
        switch (i % 4) {
        case 0: word = 0x90u | channel | key << 8 | 100u << 16; break;
        case 1: word = 0xb0u | channel | 7u << 8 | 90u << 16; break;
        case 2: word = 0xf0u | (key & 127) << 8 | 40u << 16 | 5u << 24; break;
        default: word = 0x80u | channel | key << 8 | 0u << 16; break;
        }
        events.push_back({i * 2 * 256, word});
    }
    return events;
}

void BM_NoteMidiWriter(benchmark::State& state)
{
    EventStorageReserve::shared().refill();
    const std::vector<MidiEvent> block = midiBlock();
    EventBuffer<NoteEvent> out(1024);
    NoteMidiWriter writer;
    writer.writer().setOutput(&out);
    writer.writer().setRepeatDelay(960);
    for (auto _ : state) {
        out.clear();
        for (const MidiEvent& e : block)
            writer.writeNoteEvents(e);
        writer.writer().endBlock(256);
        benchmark::DoNotOptimize(out.eventAt(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["notes_out_per_block"] = out.getCount();
}

void BM_CopyNoteEvents(benchmark::State& state)
{
    EventStorageReserve::shared().refill();
    std::vector<NoteEvent> block;
    for (int32_t i = 0; i < kEvents; ++i)
        block.emplace_back(i * 2 * 256, i % 16, 36 + (i * 5) % 48, i % 2, 0.8f, 0);
    EventBuffer<NoteEvent> out(1024);
    for (auto _ : state) {
        out.clear();
        for (const NoteEvent& e : block)
            (void)out.push(e);
        benchmark::DoNotOptimize(out.eventAt(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

} // namespace

BENCHMARK(BM_NoteMidiWriter);
BENCHMARK(BM_CopyNoteEvents);

BENCHMARK_MAIN();
