// The routing nodes per block: an audio destination mixing 8 stereo sources
// of 1,024 frames in frames per second per source, against std::transform
// adding the same buffers into one; a note destination merging two sources
// of 256 events each in events per second, against std::stable_sort of the
// same 512 events by time; the direct MIDI destination converting 10,000
// note events a block into short messages (the provider's request queue
// drained by a thread of its own, as the MIDI sender drains it) in events
// per second, against packing the same events into 32-bit words in a plain
// loop.
#include "bench/CoreModelBench.h"

#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/DirectMidiNoteDestinationNode.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/DirectMidiNoteDestination.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/routing/TrackNoteDestination.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/SysexMessage.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/AudioBusType.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace core_bench;

// Every port buffer, block time and event position in this file is derived from this length.
constexpr int32_t kFrames = 1024;
constexpr int kSources = 8;
// Two sources make the 512 events that both the merge and the sort handle per iteration.
constexpr int kEventsPerSource = 256;

// No node manager runs here: the nodes go with their bench.
template <typename Destination, typename Source>
void deleteNodes(Destination& destination, const std::vector<SmartPtr<Source>>& sources)
{
    // The destination's node goes first, then those of the sources it was reading from.
    deleteNode(destination);
    for (const auto& s : sources)
        deleteNode(*s);
}

// Wires eight filled ports through source nodes into one destination node. The baseline builds it
// too, but only for its buffers, so both sides add identical samples.
struct AudioMix {
    AudioMix() : destination(makeObject<zrv::core::TrackAudioDestination>(core()->getTrackAudioDestinationClass()))
    {
        destination->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        // Each source gets its bus type and its port before it is inserted, and the destination's
        // node is requested only after the last insertion.
        for (int s = 0; s < kSources; ++s) {
            sources.push_back(makeObject<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass()));
            sources.back()->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            ports.push_back(std::make_unique<engine::AudioOutport>(kFrames, 2));
            engine::AudioBuffer& b = *ports.back()->buffer();
            b.mode = 2;
            // The offset s gives each source different samples from 0 to 0.096: for i = 14 and s =
            // 3, 101 % 97 = 4 gives 0.004. Eight sources together stay below 0.77.
            for (int32_t i = 0; i < 2 * kFrames; ++i)
                b.samples()[i] = 0.001f * static_cast<float>((i * 7 + s) % 97);
            // The cast is unchecked and relies on this source class providing an AudioSourceNode.
            // The port stays owned by the vector.
            static_cast<zrv::core::AudioSourceNode*>(sources.back()->provideNode())->setOutput(ports.back().get());
            destination->insertSource(sources.back().get(), static_cast<uint64_t>(s));
        }
        node = static_cast<zrv::core::AudioDestinationNode*>(destination->provideNode());
        time.frames = kFrames;
    }
    // The nodes are deleted in the destructor's body, while the ports they point to still exist;
    // the members are destroyed only afterwards.
    ~AudioMix() { deleteNodes(*destination, sources); }
    SmartPtr<zrv::core::TrackAudioDestination> destination;
    std::vector<SmartPtr<zrv::core::SelectableAudioSource>> sources;
    std::vector<std::unique_ptr<engine::AudioOutport>> ports;
    zrv::core::AudioDestinationNode* node = nullptr;
    engine::BlockTimeInfo time;
};

void BM_DestinationMix(benchmark::State& state)
{
    // Built outside the loop, so the setup is not timed. The library may call this function
    // several times to settle the iteration count, and each call gets a new rig.
    AudioMix mix;
    for (auto _ : state) {
        mix.node->processBlock(&mix.time);
        // Reading one output sample keeps the mix from being optimized away.
        benchmark::DoNotOptimize(mix.node->buffer().samples()[5]);
    }
    // The block length is counted once, not times eight: in each iteration every source delivers
    // 1,024 frames, which makes this a rate per source. The baseline counts the same way.
    state.counters["frames_per_s_per_source"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DestinationMix);

void BM_TransformAddBaseline(benchmark::State& state)
{
    AudioMix mix;
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        const float* first = mix.ports[0]->buffer()->samples();
        // Copying the first source replaces the last iteration's sum, so only seven additions
        // follow and the values do not pile up.
        std::copy(first, first + 2 * kFrames, out.begin());
        for (int s = 1; s < kSources; ++s) {
            const float* x = mix.ports[static_cast<size_t>(s)]->buffer()->samples();
            std::transform(out.begin(), out.end(), x, out.begin(), std::plus<float>());
        }
        benchmark::DoNotOptimize(out[5]);
    }
    state.counters["frames_per_s_per_source"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransformAddBaseline);

// The times are deliberately out of order: event 27 is at frame 999, event 28 wraps to 1036 % 1024
// = 12. As 37 and 1024 share no factor, no two events of one source have the same time. The factor
// 256 puts times in 1/256 of a frame.
std::vector<engine::NoteEvent> eventsOf(int source)
{
    std::vector<engine::NoteEvent> events;
    for (int i = 0; i < kEventsPerSource; ++i)
        events.emplace_back(((i * 37 + source * 11) % kFrames) * 256, source, (i + source) % 128,
                            i % 2 == 0 ? engine::NoteEvent::NOTE_ON : engine::NoteEvent::NOTE_OFF, 0.5f, 0);
    return events;
}

// Feeds the same events to the merge that BM_StableSortBaseline sorts, one source per port.
struct NoteMerge {
    NoteMerge() : destination(makeObject<zrv::core::TrackNoteDestination>(core()->getTrackNoteDestinationClass()))
    {
        for (int s = 0; s < 2; ++s) {
            sources.push_back(makeObject<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass()));
            ports.push_back(std::make_unique<engine::EventOutport>(12, 2 * kEventsPerSource));
            // The port hands out its buffer as a general type; the cast relies on this port
            // carrying note events.
            auto& buffer = static_cast<engine::EventBuffer<engine::NoteEvent>&>(*ports.back()->buffer());
            for (const engine::NoteEvent& e : eventsOf(s))
                buffer.push(e);
            static_cast<zrv::core::NoteSourceNode*>(sources.back()->provideNode())->setOutput(ports.back().get());
            destination->insertSource(sources.back().get(), static_cast<uint64_t>(s));
        }
        node = static_cast<zrv::core::NoteDestinationNode*>(destination->provideNode());
        // Room for 1,024 events, twice what a merge yields, is reserved before the timing starts.
        node->outport().buffer()->reserve(4 * kEventsPerSource);
    }
    ~NoteMerge() { deleteNodes(*destination, sources); }
    SmartPtr<zrv::core::TrackNoteDestination> destination;
    std::vector<SmartPtr<zrv::core::SelectableNoteSource>> sources;
    std::vector<std::unique_ptr<engine::EventOutport>> ports;
    zrv::core::NoteDestinationNode* node = nullptr;
};

void BM_NoteDestinationMerge(benchmark::State& state)
{
    NoteMerge merge;
    for (auto _ : state) {
        // The merge is run without a block time; it works from the events in the ports alone.
        merge.node->processBlock(nullptr);
        benchmark::DoNotOptimize(merge.node->notes().getCount());
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kEventsPerSource, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoteDestinationMerge);

void BM_StableSortBaseline(benchmark::State& state)
{
    std::vector<engine::NoteEvent> all = eventsOf(0);
    const std::vector<engine::NoteEvent> second = eventsOf(1);
    // Source 0 comes first, and the stable sort keeps it first where times are equal: its event
    // 111 and event 0 of source 1 both lie at frame 11.
    all.insert(all.end(), second.begin(), second.end());
    std::vector<engine::NoteEvent> work(all.size());
    for (auto _ : state) {
        // Restores the unsorted order, since otherwise every iteration after the first would sort
        // sorted data. The copy is part of the measured time.
        std::copy(all.begin(), all.end(), work.begin());
        std::stable_sort(work.begin(), work.end(),
                         [](const engine::NoteEvent& a, const engine::NoteEvent& b) { return a.time < b.time; });
        benchmark::DoNotOptimize(work[0].time);
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kEventsPerSource, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StableSortBaseline);

// Spread over 1,024 frames, this puts nine or ten events on each frame.
constexpr int kMidiEvents = 10000;

// Note-ons and note-offs over 1,024 frames in time order, keys and
// velocities varied.
std::vector<engine::NoteEvent> midiEvents()
{
    std::vector<engine::NoteEvent> events;
    // The division comes before the factor 256, so times fall on whole frames: event 10 gives
    // 10240 / 10000 = 1, hence 256, and the last lies on frame 1023. The product stays far below
    // the int limit.
    for (int i = 0; i < kMidiEvents; ++i)
        events.emplace_back(i * kFrames / kMidiEvents * 256, 0, (i * 7) % 128,
                            i % 2 == 0 ? engine::NoteEvent::NOTE_ON : engine::NoteEvent::NOTE_OFF,
                            static_cast<float>(i % 100) / 99.0f, 0);
    return events;
}

// Runs the destination node on the benchmark's thread and a consumer of the request queue beside
// it. The queue is reached through a static call and outlives this object, so the destructor has
// to leave it empty for the next run.
struct DirectMidi {
    DirectMidi()
        : destination(makeObject<zrv::core::DirectMidiNoteDestination>(core()->getDirectMidiNoteDestinationClass())),
          source(makeObject<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass())),
          port(12, kMidiEvents)
    {
        base::core::initPoolAllocator();
        // The device name and index are set before the destination's node is provided.
        destination->setMidiDeviceNameRaw(base::core::String("bench"));
        destination->setMidiDeviceIndexRaw(3);
        auto& buffer = static_cast<engine::EventBuffer<engine::NoteEvent>&>(*port.buffer());
        for (const engine::NoteEvent& e : midiEvents())
            buffer.push(e);
        static_cast<zrv::core::NoteSourceNode*>(source->provideNode())->setOutput(&port);
        destination->insertSource(source.get(), 0);
        node = static_cast<zrv::core::DirectMidiNoteDestinationNode*>(destination->provideNode());
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        // Started last, when everything else is set up. It polls without sleeping, so it keeps a
        // core busy for the whole benchmark.
        drainer = std::thread([this] {
            // The acquire load pairs with the release store in the destructor. The flag is looked
            // at again only when the queue has run empty.
            while (running.load(std::memory_order_acquire))
                while (MidiSystem::getRequestQueue().pop()) {}
        });
    }
    ~DirectMidi()
    {
        // The thread uses this object's flag and must be joined before the members go; destroying
        // a joinable std::thread would also end the program.
        running.store(false, std::memory_order_release);
        drainer.join();
        // Takes what the thread left behind after it saw the flag.
        while (MidiSystem::getRequestQueue().pop()) {}
        deleteNode(*destination);
        deleteNode(*source);
        // Drained once more, so that nothing queued while the nodes were deleted stays for the
        // next run.
        while (MidiSystem::getRequestQueue().pop()) {}
    }
    SmartPtr<zrv::core::DirectMidiNoteDestination> destination;
    SmartPtr<zrv::core::SelectableNoteSource> source;
    engine::EventOutport port;
    zrv::core::DirectMidiNoteDestinationNode* node = nullptr;
    engine::BlockTimeInfo time;
    // Initialized before the constructor's body starts the thread that reads it.
    std::atomic<bool> running{true};
    std::thread drainer;
};

void BM_DirectMidiConvert(benchmark::State& state)
{
    DirectMidi midi;
    for (auto _ : state) {
        midi.node->processBlock(&midi.time);
        benchmark::ClobberMemory();
    }
    // Counts the events put in, whether or not their messages got through, so read it together
    // with the dropped counter.
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMidiEvents, benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(midi.node->droppedMessageCount());
}
// Rates are taken over wall-clock time, here and in the baseline, so the two can be compared.
BENCHMARK(BM_DirectMidiConvert)->UseRealTime();

void BM_PackWordsBaseline(benchmark::State& state)
{
    const std::vector<engine::NoteEvent> events = midiEvents();
    std::vector<uint32_t> words(events.size());
    for (auto _ : state) {
        for (size_t i = 0; i < events.size(); ++i) {
            const engine::NoteEvent& e = events[i];
            const uint32_t status =
                (e.eventType == engine::NoteEvent::NOTE_ON ? 0x90u : 0x80u) | static_cast<uint32_t>(e.channel & 15);
            words[i] = status | (static_cast<uint32_t>(e.key & 0x7F) << 8) |
                       (static_cast<uint32_t>(e.value * 126.0f + 1.5f) << 16);
        }
        benchmark::DoNotOptimize(words.data());
        // Makes the stored words count as read, so the loop's writes are kept in every iteration.
        benchmark::ClobberMemory();
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMidiEvents, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackWordsBaseline)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
