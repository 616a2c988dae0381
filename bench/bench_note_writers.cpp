// The MIDI-to-note writer's events per second against copying the same
// number of note events into the output buffer: a block of 128 MIDI words
// (note-ons, controllers, pressure extensions and note-offs over 16
// channels) decoded into note events with their expression repeats, and a
// block of 128 ready note events pushed into the same kind of buffer. And
// the note voice expander's note events per second at 16 and 64 voices
// (blocks of 64 note-ons and note-offs, no glide, the voices ended as soon
// as they stop; each block renders every voice's eleven outputs) against a plain round-robin allocation of the same events.
#include "engine/processors/NoteVoiceExpanderProcessor.h"
#include "engine/processors/NoteWriters.h"
#include "engine/processors/ProcessorSupport.h"
#include "engine/processors/tests/VoiceTable.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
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

constexpr int32_t kVoiceEvents = 64;

std::vector<NoteEvent> voiceBlock(int32_t block)
{
    std::vector<NoteEvent> events;
    for (int32_t i = 0; i < kVoiceEvents; ++i) {
        const int32_t key = 36 + (block * 7 + i / 2 * 5) % 60;
        events.emplace_back((i * 4) << 8, 0, key, i % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 0.8f, 0);
    }
    return events;
}

void BM_NoteVoiceExpander(benchmark::State& state)
{
    const auto voices = static_cast<int32_t>(state.range(0));
    setCurrentEngineBlockSize(256);
    EventStorageReserve::shared().refill();
    const ProcessorDescription description = voice_table::describeTableVoices();
    std::unique_ptr<voice_table::TableVoices> expander(
        static_cast<voice_table::TableVoices*>(description.creator->create(description, VoiceInfo{voices, 0})));
    const ArgumentsPtr requested = Arguments::makeInt(voices);
    expander->handleMessage(NoteVoiceExpanderProcessor::kRequestedVoices, requested.get());
    expander->handleMessage(NoteVoiceExpanderProcessor::kSoftVoiceLimit, requested.get());
    EventOutport notes(12, 256);
    expander->connectInport(0, &notes);
    auto* source = static_cast<EventBuffer<NoteEvent>*>(notes.buffer());
    std::array<std::vector<NoteEvent>, 16> blocks;
    for (int32_t b = 0; b < 16; ++b)
        blocks[static_cast<size_t>(b)] = voiceBlock(b);
    BlockTimeInfo time;
    time.frames = 256;
    time.sampleRate = 48000.0;
    int64_t block = 0;
    for (auto _ : state) {
        source->clear();
        for (const NoteEvent& e : blocks[static_cast<size_t>(block++ % 16)])
            (void)source->push(e);
        expander->setNoGlide(true); // the glide time at its minimum, as most patches have it
        expander->process(&time, 1.0f / 48.0f);
        expander->endStopped();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoiceEvents);
}

// The same events to voices in turn: note-ons take the next voice, note-offs
// free the voice of their key.
void BM_RoundRobinAllocation(benchmark::State& state)
{
    const auto voices = static_cast<int32_t>(state.range(0));
    std::array<std::vector<NoteEvent>, 16> blocks;
    for (int32_t b = 0; b < 16; ++b)
        blocks[static_cast<size_t>(b)] = voiceBlock(b);
    std::vector<int32_t> voiceKey(static_cast<size_t>(voices), -1);
    int32_t next = 0;
    int64_t block = 0;
    for (auto _ : state) {
        for (const NoteEvent& e : blocks[static_cast<size_t>(block++ % 16)]) {
            if (e.eventType == NoteEvent::NOTE_ON) {
                voiceKey[static_cast<size_t>(next)] = e.key;
                next = (next + 1) % voices;
            } else {
                for (int32_t& key : voiceKey)
                    if (key == e.key)
                        key = -1;
            }
        }
        benchmark::DoNotOptimize(voiceKey.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoiceEvents);
}

} // namespace

BENCHMARK(BM_NoteVoiceExpander)->Arg(16)->Arg(64);
BENCHMARK(BM_RoundRobinAllocation)->Arg(16)->Arg(64);
BENCHMARK(BM_NoteMidiWriter);
BENCHMARK(BM_CopyNoteEvents);

BENCHMARK_MAIN();
