// The polyphonic note voice atom's processor per block of 128 frames: 64
// voices, stacking 5, a new five-note chord every block (the previous one
// released), the soft limit at the voice count, its node inside a module
// whose voice table ends the released voices after each block (as a 0 ms
// combiner would), the glide time read from its value node. Against the
// bare expander with table hooks of its own on the same input in the same
// run (the hooks' overhead: the table reached through the node and the
// module, the glide node's block), and the same pair at 8 voices.
#include "bench/VoiceBenchRig.h"

#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceNode.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceProcessor.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/NoteVoiceExpanderProcessor.h"

#include "zorva_common_atoms/PolyphonicNoteVoiceAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/DecimalValueAtomClass.h"
#include "zorva_core/DecimalValueTypeClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/NoteTriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

namespace ca = zrv::common_atoms;

using voice_bench::BenchModule;
using voice_bench::kFrames;
using voice_bench::kRate;
// A chord of five notes at this stacking asks for 25 voices. With 64 voices, the 25 being released
// and the 25 new ones fit side by side (50); with 8 voices even one chord goes over the limit.
constexpr int32_t kStacking = 5;
constexpr double kGlide = 0.02;

// The bare expander: its hooks mark a table of its own the same way.
class alignas(64) BareExpander final : public engine::NoteVoiceExpanderProcessor {
public:
    // The base class takes the voice count as 16 bits, so it must not exceed 65535. The table has
    // one byte per voice: 0 is free, 1 is playing, 3 is released but not yet ended.
    BareExpander(const engine::ProcessorDescription& description, const engine::VoiceInfo& voices)
        : NoteVoiceExpanderProcessor(description, static_cast<uint16_t>(voices.voiceCount)),
          mStates(static_cast<size_t>(voices.voiceCount), 0)
    {
    }
    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&BareExpander::run>(this);
    }
    void run(engine::BlockTimeInfo* time) noexcept
    {
        // The second argument is the glide step per frame, the reciprocal of the glide length in
        // frames: at a rate of 48000, 0.02 s is 960 frames and the step 1/960.
        benchmark::DoNotOptimize(process(time, static_cast<float>(1.0 / (kGlide * kRate))));
        // Released voices are freed after the block is processed, so they still count as allocated
        // while the new chord looks for voices. This sweep does here what module.endReleased()
        // does in BM_VoiceAtom.
        for (uint8_t& s : mStates)
            if (s == 3)
                s = 0;
    }

protected:
    void startVoice(int32_t voice) noexcept override { mStates[static_cast<size_t>(voice)] = 1; }
    void stopVoice(int32_t, int32_t voice) noexcept override
    {
        // Only a playing voice moves to 3. A stop for a free voice must leave it at 0, or the slot
        // would count as allocated until the next sweep.
        uint8_t& s = mStates[static_cast<size_t>(voice)];
        if (s == 1)
            s = 3;
    }
    bool isVoiceStopping(int32_t voice) const noexcept override { return mStates[static_cast<size_t>(voice)] == 3; }
    // Both 1 and 3 count as allocated, so a released voice holds its slot until the sweep in
    // run().
    bool isVoiceAllocated(int32_t voice) const noexcept override { return mStates[static_cast<size_t>(voice)] != 0; }
    bool isVoicePlaying(int32_t voice) const noexcept override { return mStates[static_cast<size_t>(voice)] == 1; }

private:
    std::vector<uint8_t> mStates;
};

// The chord of block b: five keys, after the previous chord's note-offs.
void pushChord(engine::EventOutport& notes, int64_t block)
{
    engine::EventBufferBase& buffer = *notes.buffer();
    // The port's buffer is reused for every block; without the clear the events of earlier blocks
    // would pile up in it.
    buffer.clear();
    // Block 0 gives 36, 40, 44, 48, 52 and block 1 gives 43, 47, 51, 55, 59. The remainder keeps
    // keys within 36 to 95, and the five offsets of 0 to 16 stay distinct after wrapping.
    const auto key = [](int64_t b, int32_t i) { return static_cast<int32_t>(36 + (b * 7 + i * 4) % 60); };
    const auto push = [&buffer](const engine::NoteEvent& e) { (void)buffer.append(&e, sizeof e); };
    // Block 0 has no earlier chord to release. The note-offs all carry time 0 and are appended
    // first, ahead of the first note-on, which has time 0 too.
    if (block > 0)
        for (int32_t i = 0; i < 5; ++i)
            push(engine::NoteEvent(0, 0, key(block - 1, i), engine::NoteEvent::NOTE_OFF, 0.0f, 0));
    // The note-ons carry times 0, 2048, 4096, 6144 and 8192, so the events stand in the buffer in
    // time order. A block holds ten events at most.
    for (int32_t i = 0; i < 5; ++i)
        push(engine::NoteEvent(i * 8 * 256, 0, key(block, i), engine::NoteEvent::NOTE_ON, 0.7f, 0));
}

void BM_VoiceAtom(benchmark::State& state)
{
    voice_bench::prepareEngine();
    const auto voices = static_cast<int32_t>(state.range(0));
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    const auto atom = ca::ZorvaCommonAtomsModule::instance()
                          ->getPolyphonicNoteVoiceAtomClass()
                          ->makeInstanceAs<ca::PolyphonicNoteVoiceAtom>();
    atom->applyChannelCount(zrv::core::ChannelCount::mono());
    // The order of the ports matters: one note inport, then eleven outports whose kinds and order
    // match the list that BM_BareExpander passes to describeProcessor.
    voice_bench::addPort(*atom, core->getNotePortClass(), true);
    voice_bench::addPort(*atom, core->getNoteTriggerPortClass(), false);
    for (int i = 0; i < 7; ++i)
        voice_bench::addPort(*atom, core->getAudioPortClass(), false);
    voice_bench::addPort(*atom, core->getNotePortClass(), false);
    voice_bench::addPort(*atom, core->getIntegerPortClass(), false);
    voice_bench::addPort(*atom, core->getAudioPortClass(), false);
    atom->setUserRequestedVoicesRaw(voices);
    atom->setSoftVoiceLimitRaw(static_cast<int16_t>(voices));
    atom->setVoiceStackingRaw(kStacking);
    atom->setStealSameKeyRaw(true);
    const auto type = core->getDecimalValueTypeClass()->makeInstanceAs<zrv::core::DecimalValueType>();
    type->setMaxRaw(1.0);
    // The locals type, glide and atom hold their objects until the function returns, so they
    // outlive the node, which is deleted by hand at the end.
    const auto glide = core->getDecimalValueAtomClass()->makeInstanceAs<zrv::core::DecimalValueAtom>();
    glide->setValueTypeRaw(type.get());
    glide->setValueRaw(kGlide);
    atom->setGlideTimeRaw(glide.get());

    BenchModule module(voices);
    auto* node = voice_bench::buildNode<ca::PolyphonicNoteVoiceNode>(*atom, module, voices);
    if (node == nullptr) {
        state.SkipWithError("no node");
        return;
    }
    engine::EventOutport notes(12, 64);
    node->connectInport(0, &notes);
    // Called once the inport is connected, since the loop below invokes the callback the node
    // holds by then.
    node->refreshProcessCallback();
    engine::BlockTimeInfo time = voice_bench::blockTime();
    int64_t block = 0;
    for (auto _ : state) {
        // A block runs in a fixed order: write the chord, advance the block counter, process, then
        // end the released voices so that the next chord finds their slots free.
        pushChord(notes, block++);
        ++time.blockCounter;
        engine::ProcessCallback::invoke(node->processCallback(), &time);
        module.endReleased();
    }
    benchmark::DoNotOptimize(node->voiceProcessor()->busyVoices());
    // Items are frames, so items per second divided by the sample rate tells how many times faster
    // than real time one atom runs.
    state.SetItemsProcessed(state.iterations() * kFrames);
    // The atom must let go of the node before the delete, or it would be left with a dangling
    // pointer.
    atom->setNode(nullptr);
    delete node;
}
BENCHMARK(BM_VoiceAtom)->Arg(64)->Arg(8);

void BM_BareExpander(benchmark::State& state)
{
    voice_bench::prepareEngine();
    const auto voices = static_cast<int32_t>(state.range(0));
    // The description carries the creator, and create() below goes through it to build the
    // BareExpander with the given voice count.
    const engine::ProcessorDescription description = engine::describeProcessor(
        &engine::ProcessorCreatorSingleton<BareExpander>::instance(), {12}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 13, 0});
    std::unique_ptr<engine::Processor> expander(description.creator->create(description, {voices, 0}));
    // Voice count, soft limit and stacking get the same values as the atom in BM_VoiceAtom, here
    // sent as integer messages.
    const std::pair<int32_t, int32_t> settings[] = {{engine::NoteVoiceExpanderProcessor::kRequestedVoices, voices},
                                                    {engine::NoteVoiceExpanderProcessor::kSoftVoiceLimit, voices},
                                                    {engine::NoteVoiceExpanderProcessor::kVoiceStacking, kStacking}};
    for (const auto& [id, value] : settings)
        expander->handleMessage(id, engine::Arguments::makeInt(value).get());
    engine::EventOutport notes(12, 64);
    expander->connectInport(0, &notes);
    expander->refreshProcessCallback();
    engine::BlockTimeInfo time = voice_bench::blockTime();
    int64_t block = 0;
    for (auto _ : state) {
        pushChord(notes, block++);
        ++time.blockCounter;
        // No call follows to end the released voices: run() sweeps its own table, so that cost is
        // inside the timed part on both sides.
        engine::ProcessCallback::invoke(expander->processCallback(), &time);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BareExpander)->Arg(64)->Arg(8);

} // namespace

BENCHMARK_MAIN();
