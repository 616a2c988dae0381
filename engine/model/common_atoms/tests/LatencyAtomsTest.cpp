// The delay-compensation atoms, the fixed delay, the processing-delay
// placeholders and the data array component: the processor each atom
// names, delays through the atom bench with their stores brought by message
// 0 (one per voice), the placeholders' transparency and latency reports,
// and the data array's publication and arrivals.
#include "engine/model/common_atoms/data/DataArrayComponent.h"
#include "engine/model/common_atoms/data/DataArrayComponentNode.h"
#include "engine/model/common_atoms/latency/DelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/FixedDelayAtom.h"
#include "engine/model/common_atoms/latency/LatencyAtomProcessors.h"
#include "engine/model/common_atoms/latency/NoteDelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/PlaceholderNodes.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/EventBuffer.h"

#include "base/core/threads/SmallObjectPool.h"
#include "engine/graph/NodeManager.h"

#include "zorva_common_atoms/BoolDelayCompensationAtomClass.h"
#include "zorva_common_atoms/DataArrayComponentClass.h"
#include "zorva_common_atoms/DelayCompensationAtomClass.h"
#include "zorva_common_atoms/FixedDelayAtomClass.h"
#include "zorva_common_atoms/IntDelayCompensationAtomClass.h"
#include "zorva_common_atoms/NoteDelayCompensationAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Port type codes for the description builder and the bench. 12 and 13 are the same numbers that
// appear as template arguments in the note and integer processor names below.
constexpr uint32_t kMono = 0;
constexpr uint32_t kNote = 12;
constexpr uint32_t kInt = 13;

TEST(LatencyAtoms, EachNamesItsProcessor)
{
    // Pairs an atom class with the full name of its processor. The names carry their template
    // arguments, so a changed event type or port code fails here too.
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getDelayCompensationAtomClass(), "zrv::common_atoms::DelayCompensationProcessor"},
        {commonAtoms()->getNoteDelayCompensationAtomClass(),
         "zrv::common_atoms::EventDelayCompensationProcessor<engine::NoteEvent, 12u>"},
        {commonAtoms()->getBoolDelayCompensationAtomClass(),
         "zrv::common_atoms::EventDelayCompensationProcessor<engine::BoolEvent, 25u>"},
        {commonAtoms()->getIntDelayCompensationAtomClass(),
         "zrv::common_atoms::EventDelayCompensationProcessor<engine::IntEvent, 13u>"},
        {commonAtoms()->getFixedDelayAtomClass(), "zrv::common_atoms::FixedDelayAtomProcessor"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
}

TEST(LatencyAtoms, DelaysAreHeldToTheirRange)
{
    // The held range runs from 0 to 1 << 20, that is 1048576, both ends included. Values outside
    // are moved to the nearer end: -5 becomes 0 and the largest int32 becomes 1048576.
    const struct {
        int32_t delay, held;
    } cases[] = {{-5, 0}, {0, 0}, {100, 100}, {1 << 20, 1 << 20}, {std::numeric_limits<int32_t>::max(), 1 << 20}};
    for (const auto& c : cases)
        EXPECT_EQ(ca::heldCompensationDelay(c.delay), c.held) << c.delay;
}

// ---- audio

// Runs blocks and answers the absolute frames of every sample above 0.5.
std::vector<int64_t> impulses(AtomBench& bench, Processor& p, AudioOutport& in, int blocks, int64_t impulseAt)
{
    // Frames count from 0 in each call, while the processor keeps its state from one call to the
    // next. The impulse position is therefore relative to the call, not to the processor's whole
    // life.
    std::vector<int64_t> found;
    const int32_t n = bench.blockSize();
    for (int b = 0; b < blocks; ++b) {
        // The block number is widened before the multiplication, so the position is computed in 64
        // bits. The impulse falls into one block, and the other blocks are rewritten as zeros.
        setFrames(in, n, [&](int32_t k, uint32_t) { return int64_t{b} * n + k == impulseAt ? 1.0f : 0.0f; });
        bench.run(p);
        const std::vector<float> out = channel(*resolve(p.getOutport(0)), 0, n);
        for (int32_t k = 0; k < n; ++k)
            if (out[static_cast<size_t>(k)] > 0.5f)
                found.push_back(int64_t{b} * n + k);
    }
    return found;
}

TEST(DelayCompensation, AudioPassesAtZeroAndMovesByTheDelayBroughtInMessageZero)
{
    AtomBench bench(64);
    auto p = DescriptionBuilder().in(kMono).out(kMono).make<ca::DelayCompensationProcessor>();
    AudioOutport& in = bench.audio(1);
    bench.connect(*p, 0, in);
    // With no message yet the delay is zero, so the impulse leaves in the frame it came in.
    EXPECT_EQ(impulses(bench, *p, in, 2, 10), (std::vector<int64_t>{10})) << "no delay: the input itself";

    // The message must outlive the handleMessage call, so it is held in a local here. Its last
    // argument is the number of voices it has stores for.
    const std::unique_ptr<ca::VoiceDelayArguments> message = ca::makeAudioDelayMessage(100, 1, 1);
    p->handleMessage(0, message.get());
    EXPECT_EQ(p->getDelay(), 100);
    // 10 + 100 = 110, which is sample 46 of the second 64-sample block, so the delay has to carry
    // the impulse across a block border.
    EXPECT_EQ(impulses(bench, *p, in, 4, 10), (std::vector<int64_t>{110}));
}

TEST(DelayCompensation, OneMessageBringsAStoreForEveryVoice)
{
    AtomBench bench(64);
    const ProcessorDescription description = DescriptionBuilder().in(kMono).out(kMono).build();
    std::vector<std::unique_ptr<ca::DelayCompensationProcessor>> voices;
    for (int v = 0; v < 3; ++v)
        voices.push_back(std::make_unique<ca::DelayCompensationProcessor>(description));
    // The count runs on through the whole process, so it is compared with its earlier value and
    // not with 0.
    const uint64_t refusedBefore = engine::refusedDelayCount();
    {
        // The scope ends before any audio runs. The processors must by then own the stores they
        // took, since the message is gone when the impulses are sent.
        const std::unique_ptr<ca::VoiceDelayArguments> message = ca::makeAudioDelayMessage(40, 1, 3);
        // All three processors get the same message, one after the other, and each has to find a
        // store of its own in it.
        for (const auto& p : voices)
            p->handleMessage(0, message.get());
    } // the packs, with what the processors handed back, go here
    EXPECT_EQ(engine::refusedDelayCount(), refusedBefore);
    AudioOutport& in = bench.audio(1);
    for (const auto& p : voices) {
        EXPECT_EQ(p->getDelay(), 40);
        bench.connect(*p, 0, in);
        // Each voice gets its own impulse at frame 3 and answers at 3 + 40 = 43. Two voices
        // sharing one store would disturb each other's result.
        EXPECT_EQ(impulses(bench, *p, in, 2, 3), (std::vector<int64_t>{43}));
    }
}

TEST(DelayCompensation, TheAtomsDelayIsTakenAtConstructionAndPostedOnEveryApply)
{
    AtomBench bench(64);
    SmartPtr<ca::DelayCompensationAtom> atom =
        makeAtom<ca::DelayCompensationAtom>(commonAtoms()->getDelayCompensationAtomClass());
    NodeRecorder recorder;            // outlived by the atom it stands in for
    // The atom accepts -7 as it is; the limit is applied on the processor's side, which reads the
    // atom when it is built.
    atom->applyCompensationDelay(-7); // no node: stored only
    auto p = DescriptionBuilder().in(kMono).out(kMono).atom(atom.get()).make<ca::DelayCompensationProcessor>();
    EXPECT_EQ(p->getDelay(), 0) << "a negative delay counts as none";
    atom->applyCompensationDelay(std::numeric_limits<int32_t>::max());
    // The upper end of the same rule: a processor built after the atom took the largest int32
    // starts with the maximum delay.
    EXPECT_EQ(
        DescriptionBuilder().in(kMono).out(kMono).atom(atom.get()).make<ca::DelayCompensationProcessor>()->getDelay(),
        ca::kMaxCompensationDelay);

    addInPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getAudioPortClass());
    // From here on the recorder takes the place of the atom's node, so what the atom posts can be
    // read back.
    recorder.standIn(*atom);
    // The same value is applied twice on purpose: the atom does not compare it with the old one,
    // so two messages must arrive.
    atom->applyCompensationDelay(12);
    atom->applyCompensationDelay(12);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 2u) << "changed or not";
    for (const RecordedMessage& m : messages) {
        EXPECT_EQ(m.id, 0);
        EXPECT_EQ(m.intAt(0), 12);
    }
    // The recorder was declared after the atom and is destroyed first, so the atom must drop its
    // pointer to it before the test ends.
    atom->setNode(nullptr);
}

// ---- events

struct NoteRig {
    // The bench comes first among the members because the notes port is taken from it, and because
    // it must outlive both the processor and that port.
    AtomBench bench{512};
    std::unique_ptr<ca::NoteDelayCompensationAtomProcessor> p =
        DescriptionBuilder().in(kNote).out(kNote).make<ca::NoteDelayCompensationAtomProcessor>();
    EventOutport& notes = bench.events(kNote);

    // Connecting waits for the constructor body, when the processor and the port both exist.
    NoteRig() { bench.connect(*p, 0, notes); }
    void delay(int32_t d)
    {
        // A fresh message for one voice, destroyed when this method returns. Calling it in the
        // middle of a test changes the delay between two blocks.
        const std::unique_ptr<ca::VoiceDelayArguments> message = ca::makeEventDelayMessage<engine::NoteEvent>(d, 1);
        p->handleMessage(0, message.get());
    }
    // The sample offsets of the notes that leave in the next block.
    std::vector<int32_t> block(std::initializer_list<int32_t> noteOnsAt = {})
    {
        // The order matters: beginBlock turns the last block's events into carried-over ones, so
        // notes pushed before it would no longer count as new in this block.
        bench.beginBlock();
        for (int32_t t : noteOnsAt)
            pushNote(notes, noteOn(at(t), 60, 0.8f));
        bench.run(*p);
        std::vector<int32_t> out;
        // Carried-over events have negative times and are left out, so the answer holds the notes
        // that leave in this block alone. Times carry 8 fractional bits: 2048 >> 8 gives sample 8.
        for (int32_t t : times(p->getOutport(0)))
            if (t >= 0)
                out.push_back(t >> 8);
        return out;
    }
};

TEST(NoteDelayCompensation, ANoteLeavesTheDelayLaterInTheBlockItFallsIn)
{
    NoteRig rig;
    rig.delay(20);
    // 500 + 20 = 520 lies past the 512-sample block, so nothing leaves yet. The note follows in
    // the next block at 520 - 512 = 8.
    EXPECT_TRUE(rig.block({500}).empty());
    EXPECT_EQ(rig.block(), (std::vector<int32_t>{8}));
    EXPECT_TRUE(rig.block().empty()) << "the carried-over input is not delayed again";
}

TEST(NoteDelayCompensation, ZeroDropsPendingNotesALongerDelayKeepsThem)
{
    NoteRig dropped;
    dropped.delay(20);
    dropped.block({500});
    // The note waiting for sample 8 of the next block is dropped by the change to zero. Two empty
    // blocks are checked, so a note that was merely late would show up.
    dropped.delay(0);
    EXPECT_TRUE(dropped.block().empty());
    EXPECT_TRUE(dropped.block().empty());

    NoteRig kept;
    kept.delay(20);
    kept.block({500});
    // The waiting note moves to the new delay instead of keeping its old due time: 500 + 40 - 512
    // = 28, not 8.
    kept.delay(40);
    EXPECT_EQ(kept.block(), (std::vector<int32_t>{28}));
}

TEST(IntDelayCompensation, DelaysIntegersLikeItsTwins)
{
    AtomBench bench(256);
    auto p = DescriptionBuilder().in(kInt).out(kInt).make<ca::IntDelayCompensationAtomProcessor>();
    EventOutport& integers = bench.events(kInt);
    bench.connect(*p, 0, integers);
    // The delay is longer than a whole block: 5 + 300 = 305, which is sample 305 - 256 = 49 of the
    // second block.
    const std::unique_ptr<ca::VoiceDelayArguments> message = ca::makeEventDelayMessage<engine::IntEvent>(300, 1);
    p->handleMessage(0, message.get());
    bench.beginBlock();
    pushInt(integers, at(5), 42);
    bench.run(*p);
    EXPECT_TRUE(times(p->getOutport(0)).empty());
    bench.beginBlock();
    bench.run(*p);
    // Carried-over events are not filtered out here. The list has exactly one entry because the
    // first block put nothing out.
    EXPECT_EQ(times(p->getOutport(0)), (std::vector<int32_t>{at(49)}));
}

// ---- fixed delay

TEST(FixedDelay, TheLengthAt44kHzScalesWithTheRate)
{
    // The length grows in whole steps, not in proportion: 48000 / 44100 is about 1.09 and still
    // gives 32 samples, 96000 gives 64 and 192000 gives 128. A shift of 1 doubles it again, so
    // 48000 with shift 1 gives 64 as well.
    const struct {
        double rate;
        int32_t shift, delay;
    } cases[] = {{44100.0, 0, 32}, {48000.0, 0, 32}, {96000.0, 0, 64}, {48000.0, 1, 64}, {192000.0, 0, 128}};
    for (const auto& c : cases) {
        AtomBench bench(64, c.rate);
        SmartPtr<ca::FixedDelayAtom> atom = makeAtom<ca::FixedDelayAtom>(commonAtoms()->getFixedDelayAtomClass());
        // The length is set before the processor is built from the atom, and the delay is read
        // straight after construction, without any message.
        atom->applyLengthInSamplesAt44khz(32);
        auto p = DescriptionBuilder()
                     .in(kMono)
                     .out(kMono)
                     .shift(c.shift)
                     .atom(atom.get())
                     .make<ca::FixedDelayAtomProcessor>();
        EXPECT_EQ(p->delay(), c.delay) << c.rate << " x" << (1 << c.shift);
    }
    AtomBench bench(64);
    SmartPtr<ca::FixedDelayAtom> atom = makeAtom<ca::FixedDelayAtom>(commonAtoms()->getFixedDelayAtomClass());
    atom->applyLengthInSamplesAt44khz(32);
    auto p = DescriptionBuilder().in(kMono).out(kMono).atom(atom.get()).make<ca::FixedDelayAtomProcessor>();
    AudioOutport& in = bench.audio(1);
    bench.connect(*p, 0, in);
    p->activate();
    // 50 + 32 = 82, sample 18 of the second block.
    EXPECT_EQ(impulses(bench, *p, in, 3, 50), (std::vector<int64_t>{82}));
}

// ---- placeholders

// A model side that records what the node posts.
struct ReportOwner final : engine::NodeOwner {
    // There is no model object behind this owner; the node under test has to get by with null.
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        // Messages of another kind, or without arguments, are passed over without a failure, so
        // the list shows latency reports and nothing else.
        if (kind == 0 && arguments != nullptr)
            reported.push_back(arguments->getInt(0));
    }
    std::vector<int32_t> reported;
};

TEST(ProcessingDelayPlaceholder, PassesItsSignalAndReportsEachNewLatencyOnce)
{
    base::core::initPoolAllocator(); // the packs the node posts come from the pools
    AtomBench bench(64);
    NodeRecorder recorder;
    // The node gets a pointer to this owner, so the owner is declared first and destroyed last.
    ReportOwner owner;
    ca::AudioProcessingDelayPlaceholderComponentNode node(&owner);
    EXPECT_EQ(node.getNodeInportType(0), 1u);
    EXPECT_EQ(node.getNodeInportType(1), 13u);
    EXPECT_EQ(node.getNodeInportType(2), engine::kNoPortType);
    AudioOutport& signal = bench.audio(2);
    node.connectInport(0, &signal);
    EXPECT_EQ(node.getOutport(0)->resolveBuffer(), signal.buffer()) << "the input itself, no copy";
    // Without a latency source there is nothing to do per block, so the node offers no callback
    // even though its signal is connected and passes through.
    EXPECT_TRUE(node.getProcessCallback().isEmpty());

    EventOutport& latency = bench.events(kInt);
    node.connectInport(1, &latency);
    // The callback is fetched anew for each run, since connecting and disconnecting changes it.
    // The drain delivers what the node posted before the next block begins, which keeps the
    // reports in block order.
    const auto run = [&](std::initializer_list<int32_t> values) {
        bench.beginBlock();
        for (int32_t v : values)
            pushInt(latency, at(0), v);
        engine::ProcessCallback::invoke(node.getProcessCallback(), &bench.time().build());
        recorder.drain();
    };
    run({256});
    run({}); // carried over: the same value
    run({256});
    run({300});
    // -1 and 70000 are refused without a report, and they do not replace the remembered value: the
    // 300 that follows still equals the last one accepted and stays silent.
    run({-1});
    run({70000});
    run({300});
    // Connecting makes the node forget what it last reported. The block after it holds nothing but
    // the carried-over 300, and that gives the third report.
    node.connectInport(1, &latency); // connected again: once more
    run({});
    EXPECT_EQ(owner.reported, (std::vector<int32_t>{256, 300, 300}));

    node.connectInport(1, nullptr);
    EXPECT_TRUE(node.getProcessCallback().isEmpty());
    // The outport must answer a buffer even with no input, so that readers downstream need no null
    // check.
    node.connectInport(0, nullptr);
    EXPECT_NE(node.getOutport(0)->resolveBuffer(), nullptr) << "silence while nothing is connected";
}

// ---- data array

struct DataRig {
    AtomBench bench{64};
    SmartPtr<ca::DataArrayComponent> data =
        makeAtom<ca::DataArrayComponent>(commonAtoms()->getDataArrayComponentClass());
    NodeRecorder recorder; // outlived by the component it stands in for
    std::unique_ptr<ca::DataArrayComponentNode> node;

    explicit DataRig(int32_t size, std::vector<float> values)
    {
        // Size and values are applied before the node is created, because the node takes them over
        // at that point and publishes them in its first block.
        data->applyDataSize(size);
        data->applyData(values);
        // createNode gives up ownership here and the rig's pointer takes it. The cast is
        // unchecked, so the component must really create this node type.
        node.reset(static_cast<ca::DataArrayComponentNode*>(data->createNode().release()));
    }
    // The events the node's outport shows after a block: their times and
    // payload floats.
    std::vector<std::pair<int32_t, std::vector<float>>> block()
    {
        (void)engine::ProcessCallback::invoke(node->getProcessCallback(), &bench.time().build());
        std::vector<std::pair<int32_t, std::vector<float>>> out;
        // This reads the buffer as it stands after the callback. The method does not call
        // beginBlock, so the node alone decides how its own event ages between two blocks.
        const auto* events = static_cast<const engine::EventBufferBase*>(node->getOutport(0)->resolveBuffer());
        for (uint16_t i = 0; i < events->getCount(); ++i) {
            // The payload size is in bytes, and four bytes make one float.
            std::vector<float> floats(node->payloadBytes() / 4);
            // An event record starts with its 4-byte time, so the payload is copied from offset 4.
            // memcpy is used because the buffer is plain bytes here.
            std::memcpy(floats.data(), static_cast<const std::byte*>(events->at(i)) + 4, node->payloadBytes());
            out.emplace_back(events->timeAt(i), floats);
        }
        return out;
    }
};

TEST(DataArray, PublishesItsArrayOnceInItsFirstBlock)
{
    std::vector<float> values(256);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i) * 0.5f;
    DataRig rig(256, values);
    // The port type encodes the payload size: 256 floats x 4 bytes = 1024, added to 0x8000.
    EXPECT_EQ(rig.node->getNodeOutportType(0), 0x8000u + 1024u);
    auto first = rig.block();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, 0);
    EXPECT_EQ(first[0].second, values);
    // The event stays in the buffer with a negative time, so the count is still 1 and the time
    // alone tells that nothing was published again.
    auto second = rig.block();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_LT(second[0].first, 0) << "only the carried-over event: nothing new";
}

TEST(DataArray, ArraysOfAnotherLengthAreCutOrPaddedBothWays)
{
    base::core::initPoolAllocator();
    // Six values for a size of four: the last two are dropped before the array is published.
    DataRig rig(4, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(rig.block().at(0).second, (std::vector<float>{1, 2, 3, 4}));

    // Arrivals: a longer array is cut, a shorter one padded, carried-over ones passed over.
    struct Recording final : engine::NodeOwner {
        ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
        void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
        {
            // The pack is checked by type before use. A failed ASSERT returns from this method, so
            // the null pointer is never followed.
            const auto* pack = dynamic_cast<const ca::DataPayloadArguments*>(arguments);
            ASSERT_EQ(kind, 0);
            ASSERT_NE(pack, nullptr);
            std::vector<float> floats(pack->bytes() / 4);
            std::memcpy(floats.data(), pack->payload(), pack->bytes());
            arrived.push_back(floats);
        }
        std::vector<std::vector<float>> arrived;
    } owner;
    // A second node of size 4 with its own owner plays the receiver; the rig lends its bench and
    // its recorder.
    ca::DataArrayComponentNode node(&owner, {0.5f}, 4);
    // Both sources have another port type than the node itself, which would be 0x8000 + 16. The
    // inport has to accept any of these lengths and fit the payload to its own.
    EventOutport& longer = rig.bench.events(0x8000 + 8 * 4);
    EventOutport& shorter = rig.bench.events(0x8000 + 2 * 4);
    // Laid out like an event record, the time first and the floats behind it, so it can be pushed
    // as raw bytes.
    struct {
        int32_t time = 0;
        float values[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    } eight;
    struct {
        int32_t time = 0;
        float values[2] = {-1, -2};
    } two;
    rig.bench.beginBlock();
    pushRecord(longer, &eight, sizeof eight);
    pushRecord(shorter, &two, sizeof two);
    for (EventOutport* source : {&longer, &shorter}) {
        // The second connect replaces the first on the same inport, so one node sees both lengths
        // in turn, within the same block.
        node.connectInport(0, source);
        engine::ProcessCallback::invoke(node.getProcessCallback(), &rig.bench.time().build());
    }
    // The shorter source is still connected. Its event now has a negative time, and a third entry
    // in the list would mean it was delivered twice.
    rig.bench.beginBlock(); // both sources now hold a carried-over event only
    engine::ProcessCallback::invoke(node.getProcessCallback(), &rig.bench.time().build());
    rig.recorder.drain();
    // Eight values are cut to the first four; two values are followed by zeros up to four.
    EXPECT_EQ(owner.arrived, (std::vector<std::vector<float>>{{9, 8, 7, 6}, {-1, -2, 0, 0}}));
}

TEST(DataArray, ASizeBeyondTheCustomEventRangeGetsNoPorts)
{
    // 8192 floats are 32768 bytes, and 0x8000 + 32768 = 0x10000 no longer fits below the end of
    // the range. 8190 floats give 0x8000 + 32760 = 0xFFF8, which does.
    DataRig rig(8192, {1.0f});
    EXPECT_FALSE(rig.node->hasPorts());
    EXPECT_EQ(rig.node->getNodeOutportCount(), 0u);
    EXPECT_TRUE(rig.node->getProcessCallback().isEmpty());
    DataRig largest(8190, {1.0f});
    EXPECT_TRUE(largest.node->hasPorts());
    EXPECT_LT(largest.node->getNodeOutportType(0), engine::kCustomDiscretePortFlag);
}

TEST(DataArray, AnArrivedArrayIsAppliedAndPublishedAgain)
{
    DataRig rig(2, {1, 2});
    // The recorder stands in as the component's node, so the messages go there and the node made
    // by the rig plays no part.
    rig.recorder.standIn(*rig.data);
    rig.data->receiveNodeMessage(ca::data_array_messages::kArrivedArray, nullptr); // not a payload: ignored
    EXPECT_TRUE(rig.recorder.takeMessages().empty());
    // One call stores the new values and posts them: the message and getData are both checked
    // afterwards.
    rig.data->applyData({7, 8});
    const std::vector<RecordedMessage> messages = rig.recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::data_array_messages::kDataMessage);
    EXPECT_EQ(rig.data->getData(), (std::vector<float>{7, 8}));
    // The recorder is destroyed before the component, because it is declared after it, so the
    // component must let go of it first.
    rig.data->setNode(nullptr);
}

} // namespace
