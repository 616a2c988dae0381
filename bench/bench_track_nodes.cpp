// The MIDI parameter container's block: 64 controller parameters that each
// change every block (64 wrapped MIDI messages, delayed by 100 samples)
// merged with 1,000 input notes over 256 frames, in events per second,
// against copying the same 1,064 events into one array and std::stable_sort
// by time. The ratio of the two rates is what to watch.
#include "bench/CoreModelBench.h"
#include "engine/nodes/tracks/MidiParameterContainerNode.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/track/MidiParameterContainer.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/Ports.h"

#include "zorva_core/MidiParameterType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;
using engine::NoteEvent;

// Times one node block against a plain copy and sort of equally many events. ParameterRig does the
// untimed setup: it builds the container and its parameters from model objects, wires a fixed note
// buffer to the node's inport and runs a few blocks. Each timed run() then sets the parameters
// before the node processes, because the wrapped messages come from those changes. The baseline
// builds matching events by hand, and both report the same counter, so their rates can be divided
// directly.
constexpr int32_t kFrames = 256;
constexpr int32_t kParameters = 64;
constexpr int32_t kInputNotes = 1000;
constexpr int32_t kEvents = kParameters + kInputNotes;

// Reports no lane as playing and ignores the alignment delay, so the values set in run() are the
// ones the parameters send.
class Chain final : public zrv::core::ValueAutomationChain {
public:
    void setTimeAlignmentDelay(int32_t) noexcept override {}
    bool isLanePlaying(uint32_t) const noexcept override { return false; }
    bool isAnyLanePlaying() const noexcept override { return false; }
};

// Note-ons and note-offs in time order over the block.
std::vector<NoteEvent> inputNotes()
{
    std::vector<NoteEvent> notes;
    // Integer division keeps the times non-decreasing and inside the block: notes 0 to 3 fall on
    // frame 0, note 4 on frame 1 (1024 / 1000) and note 999 on frame 255. The shift gives the time
    // 8 fractional bits, as in the baseline's 100 << 8.
    for (int32_t i = 0; i < kInputNotes; ++i)
        notes.emplace_back((i * kFrames / kInputNotes) << 8, i % 16, (i * 7) % 128,
                           i % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 0.5f, 0);
    return notes;
}

// The container's node built from its model object; no node manager runs
// here, so the bench deletes the nodes itself.
struct ParameterRig {
    ParameterRig()
        : container(core_bench::core()
                        ->getMidiParameterContainerClass()
                        ->makeInstanceAs<zrv::core::MidiParameterContainer>()),
          input(12, kInputNotes)
    {
        engine::EventStorageReserve::shared().refill();
        for (int32_t i = 0; i < kParameters; ++i) {
            atoms.push_back(
                core_bench::core()->getMidiParameterAtomClass()->makeInstanceAs<zrv::core::MidiParameterAtom>());
            atoms.back()->setMidiValueTypeRaw(zrv::core::MidiParameterType::channel_controller());
            atoms.back()->setMidiChannelRaw(i % 16);
            atoms.back()->setTypeParameterRaw(i);
            container->insertParameter(atoms.back().get(), static_cast<uint64_t>(i));
        }
        node = static_cast<zrv::core::MidiParameterContainerNode*>(container->provideNode());
        for (const auto& atom : atoms) {
            // Read after the container's provideNode(). These raw pointers are valid only until
            // the destructor deletes the container's node.
            parameters.push_back(static_cast<zrv::core::MidiParameterAtomNode*>(atom->getNode()));
            parameters.back()->attachAutomationChain(&chain);
        }
        auto& notes = *static_cast<engine::EventBuffer<NoteEvent>*>(input.buffer());
        for (const NoteEvent& e : inputNotes())
            notes.push(e);
        node->connectInport(0, &input);
        node->setDelay(100);
        time.frames = kFrames;
        // Four untimed blocks use values 0.25, 0.75, 0.25, 0.75, so the first timed block, number
        // 4, starts with a change back to 0.25.
        for (int32_t block = 0; block < 4; ++block)
            run();
    }
    ~ParameterRig()
    {
        delete node; // and the parameters' nodes, its children
        // Clears the links to nodes that no longer exist before the model objects themselves are
        // released.
        container->setNode(nullptr);
        for (const auto& atom : atoms)
            atom->setNode(nullptr);
    }
    void run()
    {
        const double value = (mBlock++ % 2 == 0) ? 0.25 : 0.75;
        for (zrv::core::MidiParameterAtomNode* p : parameters)
            p->setNormalizedValue(value, nullptr);
        node->processBlock(&time);
    }

    Chain chain;
    SmartPtr<zrv::core::MidiParameterContainer> container;
    std::vector<SmartPtr<zrv::core::MidiParameterAtom>> atoms;
    std::vector<zrv::core::MidiParameterAtomNode*> parameters;
    engine::EventOutport input;
    zrv::core::MidiParameterContainerNode* node = nullptr;
    engine::BlockTimeInfo time;
    int64_t mBlock = 0;
};

void BM_MidiParameterContainerBlock(benchmark::State& state)
{
    ParameterRig rig;
    for (auto _ : state) {
        rig.run();
        benchmark::DoNotOptimize(rig.node->output().getCount());
    }
    // Checks the last block only: 64 messages plus 1,000 notes must give 1,064, otherwise the rate
    // would count events that were not merged.
    if (rig.node->output().getCount() != kEvents)
        state.SkipWithError("the output does not hold every event");
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiParameterContainerBlock);

void BM_CopyAndStableSortBaseline(benchmark::State& state)
{
    const std::vector<NoteEvent> notes = inputNotes();
    std::vector<NoteEvent> parameters;
    for (int32_t i = 0; i < kParameters; ++i) {
        NoteEvent e(100 << 8, i % 16, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
        // Control change status with the channel in the low byte, controller number in the next: i
        // = 17 gives channel 1 and 0x11B1.
        e.midiMessage = 0xB0u | static_cast<uint32_t>(i % 16) | static_cast<uint32_t>(i) << 8;
        parameters.push_back(e);
    }
    std::vector<NoteEvent> work(kEvents);
    for (auto _ : state) {
        // Sorting leaves work in order, so the unsorted input is copied in again each time.
        std::copy(notes.begin(), notes.end(), work.begin());
        std::copy(parameters.begin(), parameters.end(), work.begin() + kInputNotes);
        // Stability keeps notes ahead of parameters at equal times: notes 391 to 394 share frame
        // 100, so the parameters land at indices 395 to 458.
        std::stable_sort(work.begin(), work.end(),
                         [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
        benchmark::DoNotOptimize(work[0].time);
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyAndStableSortBaseline);

} // namespace

BENCHMARK_MAIN();
