// The time-signature value atom and its node on the node bench: the entry
// the atom sends and the node's events, the normalised word, hardware
// controls refused, invalid words from the peer, launcher clips (inside a
// bar, on the same bar grid, taking over from track automation), pending
// automation events that differ only in ticks, and the chain's
// interpolator; and the transport node reading the node in place of the
// rig's fake.
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"
#include "engine/nodes/values/tests/LaneRig.h"
#include "engine/nodes/values/tests/ValueTestRecorders.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "ostrel/core/registry/OperationDefinition.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/object/Boxed.h"
#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using atom_bench::NodeBench;
using Entry = engine::TimeSignatureEntry;
using zrv::core::TimeSignatureAutomationEvent;
using zrv::core::TimeSignatureValueAtomNode;
namespace msg = zrv::core::value_messages;

// Positions are 32.32 fixed point: beat 8 is 8 * 2^32 and half a beat is 2^31.
constexpr int64_t kBeat = int64_t{1} << 32;
// The numerator can be read from bit 26 upwards: 0x0C000024 >> 26 is 3, 0x1C000034 >> 26 is 7 and
// 0x18000034 >> 26 is 6.
constexpr uint32_t k3_4 = 0x0C000024; // 3/4
constexpr uint32_t k7_8 = 0x1C000034; // 7/8
constexpr uint32_t k6_8 = 0x18000034; // 6/8

// Sets up the pool once for the whole program, before the first test runs, so the tests here don't
// each have to do it.
class PoolEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { base::core::initPoolAllocator(); }
};
// The initializer registers the environment before main starts the tests. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// The automation-playback reports the atom sends, with their arguments.
class PlaybackRecorder final : public value_tests::InstalledChangeRecorder {
public:
    struct Sent {
        int32_t word;
        double time;
        int32_t measure;
        int32_t ticks;
        bool launcher;
    };
    // Lets only the automation-playback operation with at least five arguments through. The casts
    // depend on the argument order: word, time in beats, measure, ticks, launcher flag.
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments, bool) override
    {
        if (operation->getName().toStdString() != "set_value_from_automation_playback" || arguments.size() < 5)
            return;
        sent.push_back({dynamic_cast<const base::core::Int32*>(arguments[0].get())->getValue(),
                        dynamic_cast<const base::core::Double*>(arguments[1].get())->getValue(),
                        dynamic_cast<const base::core::Int32*>(arguments[2].get())->getValue(),
                        dynamic_cast<const base::core::Int32*>(arguments[3].get())->getValue(),
                        dynamic_cast<const base::core::BoolObject*>(arguments[4].get())->getValue()});
    }
    // Filled when the bench's manager is drained on the model thread. The tests therefore drain
    // before they read it, and also before they clear it to discard set-up reports.
    std::vector<Sent> sent;
};

Entry entry(uint32_t word, double position, int32_t measure, int32_t ticks = 0)
{
    Entry e;
    e.word = word;
    // Turns beats into fixed point: 12.5 becomes 12.5 * 2^32 exactly. Fractions finer than 2^-32
    // would be cut off.
    e.position = static_cast<int64_t>(position * static_cast<double>(kBeat));
    e.measure = measure;
    e.ticks = ticks;
    return e;
}

// The events of the node's outport: time and entry.
std::vector<engine::TimeSignatureEvent> eventsOf(TimeSignatureValueAtomNode& node)
{
    std::vector<engine::TimeSignatureEvent> out;
    const engine::EventBufferBase* events = node.timeSignatureEvents();
    for (uint16_t i = 0; i < events->getCount(); ++i)
        out.push_back(*static_cast<const engine::TimeSignatureEvent*>(events->at(i)));
    return out;
}

// A time-signature atom with its published record, its node attached.
struct SignatureAtom {
    // The raw setters fill the atom and its helper first and the node is attached last, so the
    // node is created with these values and the record's id already in place. Changes made
    // afterwards go through the apply calls, which reach the running node.
    explicit SignatureAtom(NodeBench& bench, int32_t word = static_cast<int32_t>(engine::TimeSignature::kDefault),
                           double start = 0.0, int32_t measure = 0)
        : atom(bench.object<zrv::core::TimeSignatureValueAtom>(core()->getTimeSignatureValueAtomClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass())),
          record(bench.area().allocate(zrv::core::records::PublishedValue::bytes))
    {
        atom->setValueRaw(word);
        atom->setStartTimeRaw(start);
        atom->setStartMeasureRaw(measure);
        atom->setAllowAutomationRaw(true);
        helper->setShouldBeUpdatedByEngineRaw(true);
        helper->setSharedMemoryIdRaw(record);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
        node = dynamic_cast<TimeSignatureValueAtomNode*>(&bench.attach(*atom));
    }
    base::core::SmartPtr<zrv::core::TimeSignatureValueAtom> atom;
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    int32_t record;
    // Stays null if attaching yields a node of another type, which is why the first test asserts
    // on it.
    TimeSignatureValueAtomNode* node = nullptr;
};

TEST(TimeSignatureValueAtomNode, StartsWithTheAtomsEntryAndEmitsEachChangeOnce)
{
    NodeBench bench;
    // A start away from beat 0 and measure 0 shows that the whole entry arrives, not just the
    // word.
    SignatureAtom a(bench, static_cast<int32_t>(k3_4), 8.0, 2);
    ASSERT_NE(a.node, nullptr);
    std::vector<engine::TimeSignatureEvent> out = eventsOf(*a.node);
    // The entry is in the outport as soon as the node exists, before any block has run.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 0);
    EXPECT_EQ(out[0].entry.word, k3_4);
    EXPECT_EQ(out[0].entry.position, 8 * kBeat);
    EXPECT_EQ(out[0].entry.measure, 2);
    EXPECT_EQ(a.node->currentTimeSignature().word, k3_4);
    EXPECT_EQ(a.node->getNodeOutportType(0), 28u);

    // The first block carries the entry over and idles.
    ASSERT_TRUE(bench.run(*a.node));
    out = eventsOf(*a.node);
    ASSERT_EQ(out.size(), 1u);
    // The same entry now has the carried-over time in place of 0, so a reader can tell a signature
    // still in force from a new change.
    EXPECT_EQ(out[0].time, engine::EventTime::kCarriedOver);
    EXPECT_EQ(bench.area().load<int32_t>(a.record, 0), static_cast<int32_t>(k3_4));
    // run() returns false when the node didn't process. The block before found nothing new, so the
    // node went idle.
    EXPECT_FALSE(bench.run(*a.node)) << "idle while the signature stands still";

    // Each of the four properties sends the whole entry (message 2).
    struct Step {
        // One change to the atom and the entry expected after it. The lambdas capture nothing, so
        // plain function pointers are enough.
        const char* what;
        void (*apply)(zrv::core::TimeSignatureValueAtom&);
        Entry expected;
    };
    // The rows build on each other: 7/8 at 8.0, then 7/8 at 12.5, then the same at measure 5.
    // Reordering them would break the expected entries.
    const Step steps[] = {
        {"value", [](zrv::core::TimeSignatureValueAtom& t) { t.applyValue(static_cast<int32_t>(k7_8)); },
         entry(k7_8, 8.0, 2)},
        {"start_time", [](zrv::core::TimeSignatureValueAtom& t) { t.applyStartTime(12.5); }, entry(k7_8, 12.5, 2)},
        {"start_measure", [](zrv::core::TimeSignatureValueAtom& t) { t.applyStartMeasure(5); }, entry(k7_8, 12.5, 5)},
    };
    for (const Step& s : steps) {
        s.apply(*a.atom);
        ASSERT_TRUE(bench.run(*a.node)) << s.what << " wakes the node";
        out = eventsOf(*a.node);
        // Index 0 is the carried-over entry and index 1 the change, at the block's first sample.
        ASSERT_EQ(out.size(), 2u) << s.what;
        EXPECT_EQ(out[1].time, 0) << s.what;
        EXPECT_EQ(out[1].entry.word, s.expected.word) << s.what;
        EXPECT_EQ(out[1].entry.position, s.expected.position) << s.what;
        EXPECT_EQ(out[1].entry.measure, s.expected.measure) << s.what;
        EXPECT_EQ(a.node->getValue().word, s.expected.word) << s.what;
    }
    // Ticks alone make no event, though the node holds them.
    a.atom->applyStartTicks(7);
    // The node wakes up and takes the ticks in, but an entry that differs only in ticks doesn't
    // count as a new signature for the outport.
    ASSERT_TRUE(bench.run(*a.node));
    EXPECT_EQ(eventsOf(*a.node).size(), 1u) << "only the carried-over entry";
    EXPECT_EQ(a.node->getValue().ticks, 7);
    EXPECT_EQ(bench.area().load<int32_t>(a.record, 0), static_cast<int32_t>(k7_8));
}

TEST(TimeSignatureValueAtomNode, InvalidWordsFromThePeerBecomeTheDefaultEntry)
{
    struct Case {
        const char* what;
        uint32_t word;
    };
    // Each word fails for its own reason and is tried along two paths: as the value the node is
    // created with, and as a later change.
    const Case cases[] = {
        {"zero", 0u},
        {"none", engine::TimeSignature::kNone},
        {"numerator 0", 0x00000024u},
        {"denominator 32", 0x10000054u},
        {"x/16 without a whole unit a beat", 0x10000043u},
    };
    for (const Case& c : cases) {
        NodeBench bench;
        // Beat 4 and measure 1 differ from the default entry, so the zeros expected below prove
        // that the whole entry was replaced and not only its word.
        SignatureAtom a(bench, static_cast<int32_t>(c.word), 4.0, 1);
        EXPECT_EQ(a.node->getValue().word, engine::TimeSignature::kDefault) << c.what << ": as the node is made";
        EXPECT_EQ(a.node->getValue().position, 0) << c.what;
        EXPECT_EQ(a.node->getValue().measure, 0) << c.what;

        // A valid signature in between makes the following invalid word a real change, instead of
        // one default replacing another.
        a.atom->applyValue(static_cast<int32_t>(k3_4));
        bench.run(*a.node);
        ASSERT_EQ(a.node->getValue().word, k3_4);
        a.atom->applyValue(static_cast<int32_t>(c.word));
        bench.run(*a.node);
        EXPECT_EQ(a.node->getValue().word, engine::TimeSignature::kDefault) << c.what << ": applied";
        // The atom's start time is still 4.0. The node drops it together with the unusable word.
        EXPECT_EQ(a.node->getValue().position, 0) << c.what << ": the default entry starts at 0";
        EXPECT_EQ(a.node->getLastOutput().word, engine::TimeSignature::kDefault) << c.what;
        // The correction happens in the node alone and isn't written back to the atom.
        EXPECT_EQ(a.atom->getValue(), static_cast<int32_t>(c.word)) << c.what << ": the model keeps the peer's word";
    }
}

TEST(TimeSignatureValueAtomNode, NormalisedWordAndRefusedHardwareControls)
{
    NodeBench bench;
    SignatureAtom a(bench);
    // The normalized value is the raw word divided by 2^31 - 1: about 0.125 for the default word
    // and about 0.09375 for 3/4 below. It follows the bits of the word, not the length of a bar.
    EXPECT_DOUBLE_EQ(a.node->getNormalizedValue(), 0x10000024 / 2147483647.0);
    EXPECT_TRUE(a.node->isStepped());

    a.atom->applyValue(static_cast<int32_t>(k3_4));
    bench.run(*a.node);
    EXPECT_DOUBLE_EQ(a.node->getNormalizedValue(), 0x0C000024 / 2147483647.0);

    // A mapping cannot set it: the value stays, nothing is emitted and the
    // engine goes on.
    bench.run(*a.node);
    // The run just before used up the 3/4 change. Any second event in the outport after these
    // calls would have come from them.
    a.node->setNormalizedValue(0.9, nullptr);
    a.node->stepValue(+1, 0.0, 1.0, nullptr);
    a.node->stepValue(-3, 0.0, 1.0, nullptr);
    EXPECT_EQ(a.node->getValue().word, k3_4);
    EXPECT_EQ(a.node->getAppliedValue().word, k3_4);
    bench.run(*a.node);
    EXPECT_EQ(eventsOf(*a.node).size(), 1u) << "only the carried-over entry";

    // After the reset the reported word is kNone, which differs from the default word that a fresh
    // Entry holds.
    a.node->resetReportedAutomationValue();
    EXPECT_EQ(a.node->getLastReportedAutomationValue().word, engine::TimeSignature::kNone);
    EXPECT_EQ(a.node->getLastReportedAutomationValue().position, 0);
}

TEST(TimeSignatureValueAtomNode, AutomationEventsThatDifferOnlyInTicksGiveOneOutputEvent)
{
    NodeBench bench;
    SignatureAtom a(bench);
    bench.run(*a.node);
    // Times are whole samples shifted left by 8, so 10 << 8 is sample 10. The first two entries
    // differ only in their ticks, 0 and 96.
    engine::EventBuffer<TimeSignatureAutomationEvent> pending(4);
    pending.push({10 << 8, entry(k3_4, 4.0, 1, 0), true});
    pending.push({20 << 8, entry(k3_4, 4.0, 1, 96), true});
    pending.push({30 << 8, entry(k7_8, 7.0, 2, 0), true});
    // The node is given a pointer to the buffer, so pending has to stay alive through the run that
    // plays it.
    a.node->setPendingAutomationEvents(&pending);
    ASSERT_TRUE(bench.run(*a.node));
    const std::vector<engine::TimeSignatureEvent> out = eventsOf(*a.node);
    // Four candidates become three events, because the one at sample 20 repeats the 3/4 entry
    // apart from its ticks.
    ASSERT_EQ(out.size(), 3u) << "carried over, 3/4 at 10, 7/8 at 30";
    EXPECT_EQ(out[1].time, 10 << 8);
    EXPECT_EQ(out[1].entry.word, k3_4);
    EXPECT_EQ(out[2].time, 30 << 8);
    EXPECT_EQ(out[2].entry.word, k7_8);
    EXPECT_EQ(a.node->getLastOutput().word, k7_8);

    // Held by a manual override, the events are not played.
    a.node->setManualOverride(true);
    // The 6/8 word appears nowhere else in this test, so finding it in the outport would mean that
    // the override had let the event through.
    engine::EventBuffer<TimeSignatureAutomationEvent> later(2);
    later.push({5 << 8, entry(k6_8, 9.0, 3), true});
    a.node->setPendingAutomationEvents(&later);
    bench.run(*a.node);
    for (const engine::TimeSignatureEvent& e : eventsOf(*a.node))
        EXPECT_NE(e.entry.word, k6_8);
    bench.manager().drainOnModelThread();
}

TEST(TimeSignatureValueAtomNode, ALauncherClipInsideABarSetsItsSignatureFromTheNextMeasure)
{
    NodeBench bench;
    PlaybackRecorder sent;
    // The first run carries the start entry over and the second finds nothing to do, so the clip
    // below meets an idle node.
    SignatureAtom a(bench);
    bench.run(*a.node);
    bench.run(*a.node);
    ASSERT_TRUE(a.node->isDisabled());

    // The word in the start is 0 because the signature is passed separately. In 4/4, measure 2,
    // counted from 0, begins at beat 8, so beat 9 lies inside it and has ticks left over.
    Entry start = entry(0, 9.0, 2, 48); // beat 9: measure 2 and 48 ticks in
    a.node->applyLauncherClipTimeSignature(100 << 8, start, k3_4);
    EXPECT_FALSE(a.node->isDisabled()) << "the clip wakes the idle node";
    // Ticks other than 0 mean that the start is inside a bar, so the measure goes up by one, from
    // 2 to 3. Position and ticks stay as given.
    EXPECT_EQ(a.node->getAppliedValue().measure, 3) << "the next measure";
    EXPECT_EQ(a.node->getAppliedValue().ticks, 48);
    EXPECT_TRUE(a.node->getAppliedValue().fromLauncherClip);
    ASSERT_TRUE(bench.run(*a.node));
    const std::vector<engine::TimeSignatureEvent> out = eventsOf(*a.node);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].time, 100 << 8) << "at the clip's sample";
    EXPECT_EQ(out[1].entry.word, k3_4);
    EXPECT_EQ(out[1].entry.position, 9 * kBeat);
    EXPECT_EQ(out[1].entry.measure, 3);
    EXPECT_FALSE(a.node->isManualOverride()) << "no track automation to take over from";

    bench.manager().drainOnModelThread();
    // The clip's change also goes back to the model, as one report with the launcher flag set.
    // Draining delivers it to the recorder.
    ASSERT_EQ(sent.sent.size(), 1u);
    EXPECT_EQ(sent.sent[0].word, static_cast<int32_t>(k3_4));
    EXPECT_DOUBLE_EQ(sent.sent[0].time, 9.0) << "the position in beats";
    EXPECT_EQ(sent.sent[0].measure, 3);
    EXPECT_EQ(sent.sent[0].ticks, 48);
    EXPECT_TRUE(sent.sent[0].launcher);

    // On a bar line the measure is the start's own.
    a.node->applyLauncherClipTimeSignature(0, entry(0, 12.0, 4, 0), k7_8);
    EXPECT_EQ(a.node->getAppliedValue().measure, 4);
}

TEST(TimeSignatureValueAtomNode, ALauncherClipOnTheSameBarGridChangesNothingUnlessItTakesOverTrackAutomation)
{
    // takesOver is the expected outcome. It is true only for a track that has automation and isn't
    // overridden yet.
    struct Case {
        const char* what;
        bool trackAutomation;
        bool overridden;
        bool takesOver;
    };
    const Case cases[] = {
        {"no track automation", false, false, false},
        {"track automation, overridden already", true, true, false},
        {"track automation, not overridden", true, false, true},
    };
    for (const Case& c : cases) {
        NodeBench bench;
        PlaybackRecorder sent;
        SignatureAtom a(bench, static_cast<int32_t>(k3_4), 0.0, 0);
        // The argument pack is a temporary that lives until the end of this statement, so it can
        // serve this one call only.
        a.node->handleMessage(msg::kHasTrackAutomation, engine::Arguments::makeBool(c.trackAutomation).get());
        if (c.overridden)
            a.node->setManualOverride(true);
        // These steps bring the node to rest and throw away the reports of the set-up, so the
        // counts below belong to the clip alone.
        bench.run(*a.node);
        bench.run(*a.node);
        bench.manager().drainOnModelThread();
        sent.sent.clear();
        // A fresh Entry carries the default word. If the clip resets the reported value it turns
        // into kNone, so the two outcomes can be told apart.
        a.node->setLastReportedAutomationValue(Entry{});

        // 3/4 at beat 6: two bars on, the same grid.
        a.node->applyLauncherClipTimeSignature(64 << 8, entry(0, 6.0, 2, 0), k3_4);
        EXPECT_EQ(a.node->isManualOverride(), c.overridden || c.takesOver) << c.what;
        EXPECT_EQ(a.node->getAppliedValue().position, c.takesOver ? 6 * kBeat : 0) << c.what;
        EXPECT_EQ(a.node->getLastReportedAutomationValue().word,
                  c.takesOver ? engine::TimeSignature::kNone : engine::TimeSignature::kDefault)
            << c.what << ": the reported value is reset when the clip takes over";
        bench.manager().drainOnModelThread();
        EXPECT_EQ(sent.sent.size(), c.takesOver ? 1u : 0u) << c.what;

        // Off the grid the clip always sets its signature.
        a.node->applyLauncherClipTimeSignature(0, entry(0, 7.0, 2, 0), k3_4);
        EXPECT_EQ(a.node->getAppliedValue().position, 7 * kBeat) << c.what;
        bench.manager().drainOnModelThread();
    }
}

// Drives the interpolator by itself, without a node or bench, through two blocks of 256 samples
// and one feed without input.
TEST(TimeSignatureAutomationInterpolator, DelaysTheLaneAndLetsUnusableWordsOutAsTheDefault)
{
    zrv::core::TimeSignatureAutomationInterpolator interpolator;
    EXPECT_EQ(interpolator.getValue().word, engine::TimeSignature::kDefault) << "before any event";
    interpolator.setTimeAlignmentDelay(100);
    engine::EventBuffer<TimeSignatureAutomationEvent> input(4);
    // With the delay of 100 this event is due at sample 150 of the same block. The next one is due
    // at 300, beyond the block's 256 samples, so the interpolator must hold it back.
    input.push({50 << 8, entry(k3_4, 2.0, 1), true});
    input.push({200 << 8, entry(0x00000024u, 3.0, 2), true}); // numerator 0
    interpolator.feed(&input, 256);
    ASSERT_EQ(interpolator.output().getCount(), 1u) << "the second is due in the next block";
    EXPECT_EQ(interpolator.output().eventAt(0)->time, 150 << 8);
    EXPECT_EQ(interpolator.getValue().word, k3_4);
    EXPECT_TRUE(interpolator.isPlaying());

    // The input is emptied, so the event that comes out now can only be the one held back from the
    // previous block.
    input.clear();
    interpolator.feed(&input, 256);
    ASSERT_EQ(interpolator.output().getCount(), 1u);
    EXPECT_EQ(interpolator.output().eventAt(0)->time, 44 << 8) << "200 + 100 - 256";
    // An unusable word is replaced on its way out together with its position: 3.0 becomes 0, just
    // as the node does with words from its atom.
    EXPECT_EQ(interpolator.output().eventAt(0)->value.word, engine::TimeSignature::kDefault);
    EXPECT_EQ(interpolator.output().eventAt(0)->value.position, 0);
    EXPECT_EQ(interpolator.getValue().word, engine::TimeSignature::kDefault);

    // A null input differs from an empty one. The earlier output is left standing, so the count is
    // still 1.
    interpolator.feed(nullptr, 256);
    EXPECT_EQ(interpolator.output().getCount(), 1u) << "no input keeps the output";
}

TEST(TimeSignatureValueAtomNode, MakesAKindFiveChainWithItsInterpolatorAndPassesTheDelay)
{
    NodeBench bench;
    SignatureAtom a(bench);
    // The test owns the chain and the node is only attached to it. The detach at the end comes
    // before the unique_ptr destroys the chain.
    std::unique_ptr<zrv::core::ValueAutomationChain> made(a.node->createAutomationChain());
    auto* chain = dynamic_cast<TimeSignatureValueAtomNode::Chain*>(made.get());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->getKind(), 5);
    ASSERT_NE(dynamic_cast<zrv::core::TimeSignatureAutomationInterpolator*>(&chain->interpolator()), nullptr);
    a.node->attachAutomationChain(chain);
    // The message goes to the node, which passes the delay on. It can be read back from the
    // interpolator and from the chain.
    a.node->handleMessage(msg::kTimeAlignmentDelay, engine::Arguments::makeInt(32).get());
    EXPECT_EQ(chain->interpolator().getTimeAlignmentDelay(), 32);
    EXPECT_EQ(chain->getTimeAlignmentDelay(), 32);
    bench.run(*a.node);
    // Without a chain the second run in a row would return false, as in the first test. An
    // attached chain can bring events at any time, so the node keeps processing.
    EXPECT_TRUE(bench.run(*a.node)) << "a node with a chain does not idle";
    a.node->detachAutomationChain();
}

// The test never runs the node itself. Each rig block steps it and copies its entries into the
// per-sample time record, which is what is checked here.
TEST(TimeSignatureValueAtomNode, TheTransportRunsItAndTakesItsEntriesPerSample)
{
    NodeBench bench;
    SignatureAtom a(bench, static_cast<int32_t>(k7_8), 0.0, 0);
    transport_rig::RigOptions options;
    options.settings.isPlaying = true;
    // Replaces the rig's fake source with the real node. The rig is told to use the bench's
    // manager, so the transport and the node share one.
    options.timeSignatureSource = a.node;
    options.useBenchManager = true;
    transport_rig::TransportRig rig(options);

    const engine::BlockTimeInfo& first = rig.block(256);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(first.timeSignatureAt(i).word, k7_8) << i;
    rig.block(256);
    // An idle node emits nothing, so the transport has to keep the last entry in force by itself.
    EXPECT_TRUE(a.node->isDisabled()) << "the transport ran its step: idle now";
    EXPECT_EQ(rig.block(256).timeSignatureAt(255).word, k7_8) << "an idle node's entry stays in force";

    // A launcher clip at sample 100 of one block is in force from sample
    // 100 of the next.
    a.node->applyLauncherClipTimeSignature(100 << 8, entry(0, 3.5, 1, 0), k3_4);
    const engine::BlockTimeInfo& next = rig.block(256);
    // The change takes effect exactly at its sample: 99 still has 7/8 and 100 already has 3/4.
    EXPECT_EQ(next.timeSignatureAt(99).word, k7_8);
    EXPECT_EQ(next.timeSignatureAt(100).word, k3_4);
    EXPECT_EQ(next.timeSignatureAt(100).position, static_cast<int64_t>(3.5 * static_cast<double>(kBeat)));
    EXPECT_EQ(next.timeSignatureAt(255).measure, 1);
    EXPECT_EQ(rig.block(256).timeSignatureAt(0).word, k3_4) << "carried over";
    bench.manager().drainOnModelThread();
}

TEST(TimeSignatureValueAtomNode, ArrangementAutomationPlaysThroughItsChainIntoTheNodesEvents)
{
    NodeBench bench;
    PlaybackRecorder sent;
    SignatureAtom a(bench);
    // createAutomationChain() returns the base type. The cast is needed to reach the typed chain,
    // and the assertion below covers a chain of another kind.
    std::unique_ptr<TimeSignatureValueAtomNode::Chain> chain(
        dynamic_cast<TimeSignatureValueAtomNode::Chain*>(a.node->createAutomationChain()));
    ASSERT_NE(chain, nullptr);
    a.node->handleMessage(msg::kHasTrackAutomation, engine::Arguments::makeBool(true).get());
    a.node->attachAutomationChain(chain.get());
    bench.run(*a.node);

    // One beat a block: 3/4 from beat 0, 7/8 from half a beat on.
    lane_rig::Automation<zrv::core::TimeSignatureTimelineNode> signatures;
    // Signature events as the arrangement would hold them: position in beats, word and measure.
    signatures.signature(0.0, k3_4, 0);
    signatures.signature(0.5, k7_8, 1);
    // The timeline is set as the arrangement source, and lane 0 also gets a Start command whose
    // target is that same timeline.
    chain->setArrangementSource(signatures.node.get());
    engine::ClipEvent start;
    start.kind = static_cast<int32_t>(engine::ClipEventKind::Start);
    start.target = signatures.node.get();
    chain->sendToLane(0, start);
    lane_rig::Clock clock;
    engine::BlockTimeInfo& time = clock.block(0.0);
    // First half of the block: the chain plays the lane and leaves the resulting events pending at
    // the node. Calling the node's process before this would find none.
    zrv::core::AutomationLaneSequencerChainBase::processBlock(*chain, time, *a.node);
    ASSERT_NE(a.node->getPendingAutomationEvents(), nullptr);
    // Called directly with the chain's own time record instead of through the bench, so both
    // halves work on the same block.
    a.node->process(&time);
    std::vector<engine::TimeSignatureEvent> out;
    // Carried-over entries are skipped, because only the changes made by the automation are of
    // interest here.
    for (const engine::TimeSignatureEvent& e : eventsOf(*a.node))
        if (e.time != engine::EventTime::kCarriedOver)
            out.push_back(e);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].entry.word, k3_4);
    EXPECT_EQ(out[1].entry.word, k7_8);
    EXPECT_EQ(out[1].entry.measure, 1);
    // The block covers one beat in 256 samples, so the event at beat 0.5 falls on sample 128.
    EXPECT_EQ(out[1].time, 128 << 8) << "half a beat into the block";
    EXPECT_EQ(a.node->getAppliedValue().word, k7_8);

    bench.manager().drainOnModelThread();
    ASSERT_FALSE(sent.sent.empty());
    // The last report carries the signature that is in force when the block ends, with its
    // position in beats. The launcher flag is false because it came from the track.
    EXPECT_EQ(sent.sent.back().word, static_cast<int32_t>(k7_8));
    EXPECT_DOUBLE_EQ(sent.sent.back().time, 0.5);
    EXPECT_FALSE(sent.sent.back().launcher);
    // Locals are destroyed in reverse order, so the timeline goes before the chain and the chain
    // before the atom. Releasing the sources and detaching first keeps the chain from pointing at
    // a dead timeline and the node from pointing at a dead chain.
    chain->releaseSources();
    a.node->detachAutomationChain();
}

} // namespace
