// The conversion and lookup-table processors on the audio thread: blocks,
// settings and table swaps allocate, free, lock and block nothing, busy
// inputs, nonsense values and far jumps included.
#include "engine/model/common_atoms/conversion/ConversionAtomProcessors.h"
#include "engine/model/common_atoms/data/DataArrayComponentNode.h"
#include "engine/model/common_atoms/latency/LatencyAtomProcessors.h"
#include "engine/model/common_atoms/latency/PlaceholderNodes.h"
#include "engine/model/common_atoms/lookup/IndexedLookupTableAtom.h"
#include "engine/model/common_atoms/lookup/LookupTable.h"
#include "engine/model/common_atoms/lookup/LookupTableProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/IndexedLookupTableAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

// The heap work, meaning processors, connections, arguments and table packs, is done before the
// scope opens. Inside it the test rewrites buffers, pushes events, delivers messages and runs, so
// an allocation there comes from the code under test or the bench calls around it.
TEST(ConversionAtomsRealtime, BlocksAndMessagesAllocateNothing)
{
    AtomBench bench(128);
    bench.time().tempo(120);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<BeattimeToTimeAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(0).makeWith<IntToAudioAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(25).makeWith<IntToBoolAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).in(1).out(0).out(1).makeWith<KeyToFrequencyProcessor>());
    processors.push_back(DescriptionBuilder().in(0).in(0).out(0).makeWith<LinearToRangedLogAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(0, 3).makeWith<IndexedLookupTableAtomProcessor>());

    AudioOutport& mono = bench.audio(1);
    AudioOutport& stereo = bench.audio(2);
    EventOutport& integers = bench.events(13);
    // Inports are wired by kind. Event inports share the integer source, an audio inport at index
    // 1 takes the stereo port, and the others take mono, so the key-to-frequency processor sees
    // inputs of different channel counts.
    for (auto& p : processors)
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            if (dynamic_cast<EventInport*>(p->getInport(i)) != nullptr)
                bench.connect(*p, i, integers);
            else
                bench.connect(*p, i, i == 1 ? stereo : mono);
        }
    const float values[] = {69.0f, std::numeric_limits<float>::quiet_NaN(), -1e30f, 0.0f, 1e30f, 0.5f};
    const ArgumentsPtr smoothing = Arguments::makeBool(true);
    const ArgumentsPtr multiplier = Arguments::makeDouble(1e6);
    const ArgumentsPtr wrap = Arguments::makeInt64(IndexedLookupTableAtomProcessor::kWrap);
    // The table swaps: packs made on the model thread, one per block.
    const base::core::SmartPtr<IndexedLookupTableAtom> table =
        makeAtom<IndexedLookupTableAtom>(commonAtoms()->getIndexedLookupTableAtomClass());
    // Each block needs a pack of its own because a delivered pack takes back the table it
    // replaces.
    std::vector<std::unique_ptr<LookupTableArguments>> packs;
    for (int block = 0; block < 24; ++block)
        packs.push_back(std::make_unique<LookupTableArguments>(LookupTableData::fromAtom(*table)));
    // One run ahead of the scope keeps whatever a processor does on its first block out of the
    // measurement.
    for (auto& p : processors)
        (void)bench.run(*p);
    // Declared last and so destroyed first: the packs, the tables they took back and the
    // processors are freed after the scope has ended.
    const realtime_kit::RealtimeScope scope("the conversion atoms' blocks");
    for (int block = 0; block < 24; ++block) {
        const float value = values[block % 6];
        // Even frames carry the block's value and odd frames 0.25, so the input jumps on each
        // sample. In block 1 that alternates NaN with 0.25.
        setFrames(mono, 128, [value](int32_t k, uint32_t) { return k % 2 == 0 ? value : 0.25f; });
        setConstant(stereo, {value, 2.0f});
        bench.beginBlock();
        // One event per frame, with products that stay inside int32: the largest magnitude is 64 *
        // 24 * 1000003 = 1536004608, below 2147483647.
        for (int32_t k = 0; k < 128; ++k)
            pushInt(integers, at(k), (k - 64) * (block + 1) * 1000003);
        // Each processor gets all four messages whatever its type, so handlers also meet messages
        // meant for another processor.
        for (auto& p : processors) {
            p->handleMessage(int_to_audio_messages::kSmoothingMessage, smoothing.get());
            p->handleMessage(int_to_audio_messages::kMultiplierMessage, multiplier.get());
            p->handleMessage(LookupTableAtom::kForwardedWrapMode, wrap.get());
            p->handleMessage(LookupTableAtomProcessor::kTableMessage, packs[static_cast<size_t>(block)].get());
            (void)bench.run(*p);
        }
    }
}

// The compensators take the stores message 0 brings, the fixed delay runs,
// a placeholder reports its latency and a data array publishes and sends
// on what arrives, on the audio thread.
TEST(LatencyAtomsRealtime, DelaysReportsAndArraysAllocateNothing)
{
    base::core::initPoolAllocator();
    AtomBench bench(128);
    NodeRecorder recorder;
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<DelayCompensationProcessor>());
    processors.push_back(DescriptionBuilder().in(12).out(12).makeWith<NoteDelayCompensationAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(25).out(25).makeWith<BoolDelayCompensationAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(13).makeWith<IntDelayCompensationAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<FixedDelayAtomProcessor>());
    AudioOutport& audio = bench.audio(1);
    EventOutport& notes = bench.events(12);
    EventOutport& bools = bench.events(25);
    EventOutport& integers = bench.events(13);
    // Indexed like processors; null stands for the audio port, which feeds the first and the last
    // entry.
    EventOutport* sources[] = {nullptr, &notes, &bools, &integers, nullptr};
    for (size_t i = 0; i < processors.size(); ++i)
        bench.connect(*processors[i], 0, sources[i] != nullptr ? static_cast<Outport*>(sources[i]) : &audio);

    // Delays from nonsense to the longest, their packs made here.
    const int32_t delays[] = {-5, 0, 100, 40, 1 << 20, 1, 20, std::numeric_limits<int32_t>::max()};
    std::vector<std::unique_ptr<VoiceDelayArguments>> messages;
    // Four packs per delay, in the order of the first four processors: audio, note, Boolean,
    // integer. The pack for delay d and kind k is therefore at d * 4 + k, and the sending loop
    // relies on that order.
    for (int32_t d : delays) {
        messages.push_back(makeAudioDelayMessage(d, 1, 1));
        messages.push_back(makeEventDelayMessage<engine::NoteEvent>(d, 1));
        messages.push_back(makeEventDelayMessage<engine::BoolEvent>(d, 1));
        messages.push_back(makeEventDelayMessage<engine::IntEvent>(d, 1));
    }

    // Both nodes are built on an owner without a model object.
    struct Owner final : engine::NodeOwner {
        ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    } owner;
    AudioProcessingDelayPlaceholderComponentNode placeholder(&owner);
    DataArrayComponentNode data(&owner, std::vector<float>(64, 0.5f), 64);
    EventOutport& arrays = bench.events(0x8000 + 64 * 4);
    // The record is 4 leading bytes, left zero, then 64 floats: 260 bytes in all. The floats are
    // 0.25 while the node starts from 0.5, so an arriving array differs from the first one.
    std::vector<std::byte> record(4 + 64 * sizeof(float));
    const std::vector<float> array(64, 0.25f);
    std::memcpy(record.data() + 4, array.data(), array.size() * sizeof(float));
    for (auto& p : processors)
        (void)bench.run(*p);
    {
        // The inner braces end the scope before the recorder is drained. The connections below
        // fall inside it, so they are held to the same rule as the blocks.
        const realtime_kit::RealtimeScope scope("the latency atoms' blocks");
        placeholder.connectInport(0, &audio);
        placeholder.connectInport(1, &integers);
        data.connectInport(0, &arrays);
        for (int block = 0; block < 16; ++block) {
            bench.beginBlock();
            // Notes, Booleans and integers each get an event on each of the 128 frames, which
            // keeps the event delays full while their length changes.
            for (int32_t k = 0; k < 128; ++k) {
                pushNote(notes, noteOn(at(k), 60 + k % 12, 0.5f));
                pushBool(bools, at(k), k % 2 == 0);
                pushInt(integers, at(k), (k - 64) * (block + 1));
            }
            for (int a = 0; a < 2; ++a)
                pushRecord(arrays, record.data(), static_cast<uint32_t>(record.size()));
            // Block 3 with i = 4 picks 3 * 4 + min(4, 3) = 15, the integer pack for a delay of 40,
            // so the fixed delay shares the integer compensator's pack. Blocks 8 to 15 send the
            // same packs a second time.
            for (size_t i = 0; i < processors.size(); ++i) {
                processors[i]->handleMessage(
                    0, messages[static_cast<size_t>(block % 8) * 4 + std::min<size_t>(i, 3)].get());
                // Refreshed after the message and before the run, so the block runs on the
                // callback chosen with the new delay in place.
                processors[i]->refreshProcessCallback();
                (void)bench.run(*processors[i]);
            }
            // These two are nodes rather than processors, so their callbacks are invoked directly
            // with the block's time instead of through the bench's run.
            BlockTimeInfo& time = bench.time().build();
            (void)engine::ProcessCallback::invoke(placeholder.getProcessCallback(), &time);
            (void)engine::ProcessCallback::invoke(data.getProcessCallback(), &time);
        }
    }
    // Draining happens once the scope is closed and is not measured.
    recorder.drain();
}

} // namespace
