// The value atom nodes made from their model objects on the node bench:
// messages both ways, origins and automation recording, normalised access
// and stepping, item ids, publication and idling.
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/tests/ValueTestRecorders.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/IndexedValueAtom.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/track/Track.h"

#include "engine/graph/EventRecords.h"

#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/threads/SmallObjectPool.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "testing/atoms/NodeBench.h"

#include "engine/model/core/IndexedValueType.h"

#include "zorva_core/DeviceChainInsertPreviewSession.h"
#include "zorva_core/IndexedValueItem.h"
#include "zorva_core/IntegerValueType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::core::AbstractIntegerValueAtomNode;
using zrv::core::RecordedValueKind;
namespace msg = zrv::core::value_messages;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// The nodes' reports come from the small-object pool, which the engine's
// start-up creates; so does this program before its tests.
class PoolEnvironment final : public ::testing::Environment {
public:
    // Google Test calls this once before the first test runs, so the tests in this program need
    // not create the pool themselves.
    void SetUp() override { base::core::initPoolAllocator(); }
};
// A namespace-scope initialiser registers the environment before main starts the tests. Google
// Test owns and deletes the object, so the pointer is kept just to give the call a place to run
// and is not read.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// The client's seam: what the atoms send, as "name" lines; installed while
// it lives.
class SentRecorder final : public value_tests::InstalledChangeRecorder {
public:
    // The object and the attribute are left out of the line, so a test compares the values sent
    // and their order, not where they went.
    void recordBool(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, bool v) override
    {
        sent.push_back(std::string("bool ") + (v ? "true" : "false"));
    }
    void recordInt32(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, int32_t v) override
    {
        sent.push_back("int32 " + std::to_string(v));
    }
    // The operation's name is recorded without its arguments; tests that care about the value read
    // it from the atom.
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>&, bool) override
    {
        sent.push_back("call " + operation->getName().toStdString());
    }

    // Lines pile up in the order they were sent. A test that wants to see just its next step
    // clears the list first.
    std::vector<std::string> sent;
};

using value_tests::Recorder;

// Stands in for the automation side of a node. Lane 0 is the one lane that can play, switched by
// lane0, and the last delay passed in is kept for the test to read.
class Chain final : public zrv::core::ValueAutomationChain {
public:
    void setTimeAlignmentDelay(int32_t d) noexcept override { delay = d; }
    bool isLanePlaying(uint32_t lane) const noexcept override { return lane == 0 && lane0; }
    bool isAnyLanePlaying() const noexcept override { return lane0; }
    int32_t delay = 0;
    bool lane0 = false;
};

// An integer atom with its value type (range lo..hi) and helper record.
struct IntegerAtom {
    // Builds the atom with its type and record but does not attach it, so a test can still change
    // raw attributes, such as the manual override, before the node is made from them. A value
    // outside lo..hi is accepted here, which the normalised table uses.
    IntegerAtom(NodeBench& bench, int32_t lo, int32_t hi, int32_t value = 0)
        : atom(bench.object<zrv::core::IntegerValueAtom>(core()->getIntegerValueAtomClass())),
          type(bench.object<zrv::core::IntegerValueType>(core()->getIntegerValueTypeClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass())),
          record(bench.area().allocate(zrv::core::records::PublishedValue::bytes))
    {
        type->setMinRaw(lo);
        type->setMaxRaw(hi);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
        atom->setAllowAutomationRaw(true);
        // The helper has to be marked as updated by the engine and know its record before tests
        // can read published values from the area.
        helper->setShouldBeUpdatedByEngineRaw(true);
        helper->setSharedMemoryIdRaw(record);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
    }
    // Attaching makes the node, and the typed pointer is kept in the struct as well as returned,
    // so a test can check it against null.
    AbstractIntegerValueAtomNode& attach(NodeBench& bench)
    {
        node = dynamic_cast<AbstractIntegerValueAtomNode*>(&bench.attach(*atom));
        return *node;
    }
    base::core::SmartPtr<zrv::core::IntegerValueAtom> atom;
    base::core::SmartPtr<zrv::core::IntegerValueType> type;
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    int32_t record;
    // Stays null until attach() is called, and also if the node made for the atom is of another
    // type.
    AbstractIntegerValueAtomNode* node = nullptr;
};

// Copies the values of the outport's events, oldest first. The cast holds for the integer and the
// indexed node, whose outports carry IntEvents; a boolean node needs BoolEvent instead.
std::vector<int32_t> outputValues(AbstractIntegerValueAtomNode& node)
{
    std::vector<int32_t> values;
    const engine::EventBufferBase* buffer = node.outport().buffer();
    for (uint16_t i = 0; i < buffer->getCount(); ++i)
        values.push_back(static_cast<const engine::IntEvent*>(buffer->at(i))->value);
    return values;
}

TEST(ValueAtomNode, APeersValueReachesTheOutportAndTheRecord)
{
    NodeBench bench;
    SentRecorder sent;
    IntegerAtom a(bench, 0, 10, 3);
    AbstractIntegerValueAtomNode& node = a.attach(bench);
    ASSERT_NE(a.node, nullptr);
    EXPECT_EQ(outputValues(node), std::vector<int32_t>{3}) << "seeded with a carried-over event";

    a.atom->applyValue(7);
    EXPECT_EQ(node.getValue(), 7);
    ASSERT_TRUE(bench.run(node));
    // The last value is compared rather than the whole list, since the block may begin with the
    // carried-over 3.
    EXPECT_EQ(outputValues(node).back(), 7);
    EXPECT_EQ(bench.area().load<int32_t>(a.record, 0), 7);

    // Nothing new: the node goes idle and has no callback.
    bench.run(node);
    EXPECT_FALSE(bench.run(node));
}

// Two values are told apart here: the one that was set and the applied one that is in force. Who
// made the change and whether lane 0 plays decide if the second follows the first, and which kind
// the recorder gets.
TEST(ValueAtomNode, OriginsAndRecording)
{
    NodeBench bench;
    SentRecorder sent;
    IntegerAtom a(bench, 0, 10, 0);
    AbstractIntegerValueAtomNode& node = a.attach(bench);
    Recorder recorder;
    node.setRecorder(&recorder);
    Chain chain;
    node.attachAutomationChain(&chain);
    node.setAppliedValue(2);

    // Origin 0 records nothing.
    node.applyValue(4, AbstractIntegerValueAtomNode::kOriginInternal);
    EXPECT_TRUE(recorder.entries.empty());

    // A user change while lane 0 plays and no override: value only, kind 1.
    chain.lane0 = true;
    // The origin 0 change above may have moved the applied value, so it is put back to 2;
    // otherwise the check that automation keeps control would prove nothing.
    node.setAppliedValue(2);
    node.applyValue(5, AbstractIntegerValueAtomNode::kOriginUser);
    EXPECT_EQ(node.getValue(), 5);
    EXPECT_EQ(node.getAppliedValue(), 2) << "automation keeps control";
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].kind, RecordedValueKind::changeWhilePlaying);
    // Recorded values are normalised over the range 0 to 10: the new 5 becomes 0.5 and the earlier
    // 4 becomes 0.4. The previous value is the one set before, not the applied 2.
    EXPECT_DOUBLE_EQ(recorder.entries[0].value, 0.5);
    EXPECT_DOUBLE_EQ(recorder.entries[0].previous, 0.4);

    // Without a playing lane the change takes effect: kind 0.
    chain.lane0 = false;
    node.applyValue(6, AbstractIntegerValueAtomNode::kOriginUser);
    EXPECT_EQ(node.getAppliedValue(), 6);
    EXPECT_EQ(recorder.entries.back().kind, RecordedValueKind::change);

    // The delay reaches the chain.
    a.atom->applyAutomationPlaybackTimeAlignmentDelay(480);
    EXPECT_EQ(chain.delay, 480);
    // The chain is a local declared after the atom and so is destroyed first. Detaching it keeps
    // the node from holding a pointer to a dead object.
    node.detachAutomationChain();
}

TEST(ValueAtomNode, RestoreWhileAutomationIsNotAllowedKeepsTheFlagAndRecordsKind4)
{
    NodeBench bench;
    SentRecorder sent;
    IntegerAtom a(bench, 0, 10);
    // The override is set in the model before attaching, so the node starts out overridden.
    a.atom->setIsManualOverrideRaw(true);
    AbstractIntegerValueAtomNode& node = a.attach(bench);
    Recorder recorder;
    node.setRecorder(&recorder);
    a.atom->applyAllowAutomation(false);
    a.atom->askEngineToRestoreAutomationControl();
    // The request is turned down as far as the flag goes, yet the recorder still gets its
    // overrideCleared entry.
    EXPECT_TRUE(node.isManualOverride());
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].kind, RecordedValueKind::overrideCleared);

    // Allowed: the flag clears and is reported (message 13) to the document.
    a.atom->applyAllowAutomation(true);
    a.atom->askEngineToRestoreAutomationControl();
    EXPECT_FALSE(node.isManualOverride());
    EXPECT_EQ(node.getLastReportedAutomationValue(), AbstractIntegerValueAtomNode::kReportedSentinel);
    // The node reports through the manager, and the document's own flag changes when the reports
    // are drained on the model thread.
    bench.manager().drainOnModelThread();
    EXPECT_FALSE(a.atom->getIsManualOverride());
    // A single line shows that the refused restore above sent nothing to the client.
    EXPECT_EQ(sent.sent, std::vector<std::string>{"bool false"});

    // Finished adjusting records an end of touch; started adjusting nothing.
    a.atom->notifyEngineStartedAdjusting();
    // The second entry came from the restore that was allowed; starting to adjust added none.
    EXPECT_EQ(recorder.entries.size(), 2u);
    a.atom->notifyEngineFinishedAdjusting();
    ASSERT_EQ(recorder.entries.size(), 3u);
    EXPECT_EQ(recorder.entries[2].kind, RecordedValueKind::endOfTouch);
}

// Without an installed change recorder the report is dropped when drained, so node and document
// differ: the node is at 10 while the atom stays at 1.
TEST(ValueAtomNode, ReportsForAnObjectNoClientServesAreDropped)
{
    NodeBench bench;
    IntegerAtom a(bench, 0, 10, 1);
    AbstractIntegerValueAtomNode& node = a.attach(bench);
    node.setNormalizedValue(1.0, nullptr);
    EXPECT_EQ(node.getValue(), 10);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(a.atom->getValue(), 1) << "nothing stored without a client";

    // From here a client is present, and the next report is both stored in the atom and sent as an
    // operation call.
    SentRecorder sent;
    node.setNormalizedValue(0.0, nullptr);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(a.atom->getValue(), 0);
    // Just one call is seen, so the report dropped earlier is not sent later on.
    EXPECT_EQ(sent.sent, std::vector<std::string>{"call set_document_value_from_engine"});
}

// Follows an atom through a track's waiting list: it joins when attached below a track that has no
// recorder yet, and leaves when the recorder arrives, when the atom is detached, or when the track
// goes away.
TEST(ValueAtomNode, TheRecorderOfATrackThatGetsItsNodeLater)
{
    NodeBench bench;
    auto track = bench.object<zrv::core::Track>(core()->getTrackClass());
    IntegerAtom a(bench, 0, 10);
    EXPECT_EQ(a.atom->lookUpRecorder(), nullptr) << "no track above";
    AbstractIntegerValueAtomNode& node = a.attach(bench);

    // Attached below a track without a node: the atom waits.
    a.atom->onAttached(track.get());
    EXPECT_EQ(track->getWaitingValueAtomCount(), 1u);
    EXPECT_EQ(node.getRecorder(), nullptr);
    Recorder recorder;
    // Handing over the recorder serves the waiting atoms and empties the list in the same call.
    track->automationRecorderAvailable(&recorder);
    EXPECT_EQ(track->getWaitingValueAtomCount(), 0u);
    EXPECT_EQ(node.getRecorder(), &recorder) << "message 19 brought the track's recorder";

    // A detached atom leaves the list; a destroyed track list stays clean.
    a.atom->onAttached(track.get());
    a.atom->onDetached(track.get(), false);
    EXPECT_EQ(track->getWaitingValueAtomCount(), 0u);

    // A track destroyed before its waiting atom (its children go after it):
    // the atom no longer leaves the freed list.
    a.atom->onAttached(track.get());
    EXPECT_EQ(track->getWaitingValueAtomCount(), 1u);
    // Releasing the track while the atom is still listed is the case under test. The atom must
    // forget the track, or the lookup below and its own destruction would reach into freed memory.
    track = nullptr;
    EXPECT_EQ(a.atom->lookUpRecorder(), nullptr);
}

// The session marks the atom first, so attaching it below a track afterwards no longer puts it on
// the waiting list, and even a direct offer of a recorder does not reach the node.
TEST(ValueAtomNode, AnAtomInAPreviewSessionNeverGetsARecorder)
{
    NodeBench bench;
    auto track = bench.object<zrv::core::Track>(core()->getTrackClass());
    auto session =
        bench.object<zrv::core::DeviceChainInsertPreviewSession>(core()->getDeviceChainInsertPreviewSessionClass());
    IntegerAtom a(bench, 0, 10);
    AbstractIntegerValueAtomNode& node = a.attach(bench);
    a.atom->onAttached(session.get());
    EXPECT_TRUE(a.atom->isInPreviewSession());
    a.atom->onAttached(track.get());
    EXPECT_EQ(track->getWaitingValueAtomCount(), 0u);
    Recorder recorder;
    a.atom->recorderAvailable(&recorder);
    EXPECT_EQ(node.getRecorder(), nullptr);
    // Leaving the session lifts the mark again.
    a.atom->onDetached(session.get(), false);
    EXPECT_FALSE(a.atom->isInPreviewSession());
}

// One row of the table: a range, a raw value in it or outside it, and the normalised reading
// expected.
struct NormalisedCase {
    int32_t lo;
    int32_t hi;
    int32_t value;
    double normalised;
};

TEST(ValueAtomNode, NormalisedAccessOverRanges)
{
    // The plain row is (5 - 0) / (10 - 0) = 0.5. The full range spans 4294967295, more than an
    // int32 can hold, so the subtraction has to be done wider. In the last row 20 / 10 would be
    // 2.0 and is held at 1.0.
    const NormalisedCase cases[] = {
        {0, 10, 5, 0.5},
        {3, 3, 3, 0.0},                         // empty range: 0, no division
        {5, 2, 4, 0.0},                         // inverted range
        {INT32_MIN, INT32_MAX, INT32_MAX, 1.0}, // full int32 range in 64 bits
        {INT32_MIN, INT32_MAX, INT32_MIN, 0.0},
        {0, 10, 20, 1.0}, // clamped
    };
    for (const NormalisedCase& c : cases) {
        // A new bench per row keeps nodes and messages of one range out of the next.
        NodeBench bench;
        IntegerAtom a(bench, c.lo, c.hi, c.value);
        AbstractIntegerValueAtomNode& node = a.attach(bench);
        EXPECT_DOUBLE_EQ(node.getNormalizedValue(), c.normalised) << c.lo << ".." << c.hi << " at " << c.value;
    }
}

TEST(ValueAtomNode, SettingAndSteppingNormalised)
{
    NodeBench bench;
    SentRecorder sent;
    IntegerAtom a(bench, 0, 1, 0);
    AbstractIntegerValueAtomNode& node = a.attach(bench);
    node.setNormalizedValue(1.0, nullptr);
    EXPECT_EQ(node.getValue(), 1);
    node.setNormalizedValue(0.0, nullptr);
    EXPECT_EQ(node.getValue(), 0);
    node.setNormalizedValue(std::nan(""), nullptr);
    EXPECT_EQ(node.getValue(), 0) << "NaN is refused";
    // Delivers the reports of the steps above and drops their lines, so they cannot be mistaken
    // for later ones.
    bench.manager().drainOnModelThread();
    sent.sent.clear();

    // Brings the value to its maximum of 1 and clears that report too; the step that follows then
    // has nowhere to go and must leave the list empty.
    node.setNormalizedValue(1.0, nullptr);
    bench.manager().drainOnModelThread();
    sent.sent.clear();
    node.stepValue(+1, 0.0, 1.0, nullptr);
    EXPECT_EQ(node.getValue(), 1);
    bench.manager().drainOnModelThread();
    EXPECT_TRUE(sent.sent.empty()) << "a step at the maximum posts nothing";
}

// Both ends must be hit exactly. A mapping that went through float, or a span computed in 32 bits,
// would miss INT32_MAX or overflow.
TEST(ValueAtomNode, SettingOverTheFullInt32RangeReachesTheBounds)
{
    NodeBench wide;
    IntegerAtom w(wide, INT32_MIN, INT32_MAX, 0);
    AbstractIntegerValueAtomNode& n = w.attach(wide);
    n.setNormalizedValue(1.0, nullptr);
    EXPECT_EQ(n.getValue(), INT32_MAX);
    n.setNormalizedValue(0.0, nullptr);
    EXPECT_EQ(n.getValue(), INT32_MIN);
    // A step down at INT32_MIN has to stay there; plain int32 arithmetic would overflow.
    n.stepValue(-1, 0.0, 1.0, nullptr);
    EXPECT_EQ(n.getValue(), INT32_MIN);
}

// The document stores an item's id, while the node works with the item's index and turns it back
// into an id at the outport.
TEST(ValueAtomNode, TheIndexedNodeOutputsItemIdsAndKeepsTheLastForAMissingItem)
{
    NodeBench bench;
    SentRecorder sent;
    auto atom = bench.object<zrv::core::IndexedValueAtom>(core()->getIndexedValueAtomClass());
    auto type = bench.object<zrv::core::IndexedValueType>(core()->getIndexedValueTypeClass());
    std::vector<base::core::SmartPtr<zrv::core::IndexedValueItem>> items;
    // The ids differ from the indices on purpose. Inserting at the current count appends, so 40,
    // 50 and 60 get the indices 0, 1 and 2.
    for (int32_t id : {40, 50, 60}) {
        items.push_back(bench.object<zrv::core::IndexedValueItem>(core()->getIndexedValueItemClass()));
        items.back()->setIdRaw(id);
        type->insertItem(items.back().get(), type->getItemCount());
    }
    atom->setValueTypeRaw(type.get());
    atom->setValueRaw(50);
    auto* node = dynamic_cast<AbstractIntegerValueAtomNode*>(&bench.attach(*atom));
    ASSERT_NE(node, nullptr);
    // Id 50 is the second item, hence index 1 in the node, while the outport shows the id.
    EXPECT_EQ(node->getValue(), 1);
    EXPECT_EQ(outputValues(*node), std::vector<int32_t>{50});

    atom->applyValue(60);
    bench.run(*node);
    EXPECT_EQ(outputValues(*node).back(), 60);

    atom->applyValue(99); // no such item: index -1
    EXPECT_EQ(node->getValue(), -1);
    bench.run(*node);
    // The whole list is compared: neither 99 nor -1 may appear as an event, just the 60 carried
    // over.
    EXPECT_EQ(outputValues(*node), std::vector<int32_t>{60}) << "the last id stays";

    // A value set by the engine reaches the document as the item's id.
    node->setNormalizedValue(0.0, nullptr);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(atom->getValue(), 40);
}

// The plain step plays pending automation only in a block that plays or
// jumped, and not while the recorder records a touch of the value; else the
// value in force stands. Each kind stands at one value, and automation
// moves it to another at sample 16.
enum class Transport { playing, stopped, jumped };

// One combination of transport and touch. The expected flag is true when the block plays or jumped
// and the value is not touched.
struct BranchCase {
    Transport transport;
    bool touched;
    bool automationPlays;
};

// What a kind shows before and after automation. Outport and record are listed apart because for
// the indexed kind they differ: 40 and 60 at the outport are 0 and 2 in the record.
struct BranchKind {
    const char* name;
    int32_t standingOut; // the outport's value: item ids for indexed
    int32_t automatedOut;
    int32_t standingRecord; // the published value: indices for indexed
    int32_t automatedRecord;
};

// Text for the trace line, so a failure names its row.
const char* transportName(Transport t)
{
    return t == Transport::playing ? "playing" : t == Transport::jumped ? "jumped" : "stopped";
}

// Runs one block of one node with one pending event and checks outport and record. Event is the
// type the outport's events are read as, T the type of the automation value; the indexed kind is
// automated by index, so 2 leads to the id 60. The node must already stand at the kind's standing
// value and publish to the given record.
template <typename Event, typename T, typename Node>
void expectAutomationBranch(NodeBench& bench, Node& node, T automated, int32_t record, const BranchKind& kind,
                            const BranchCase& c)
{
    SCOPED_TRACE(std::string(kind.name) + ", " + transportName(c.transport) + (c.touched ? ", touched" : ""));
    engine::EventBuffer<engine::AutomationEvent<T>> events(4);
    // Sample 16 lies inside the block, so an event there cannot be confused with one carried over
    // to the block's start.
    events.push({engine::EventTime::fromSampleOffset(16), automated, true});
    node.setPendingAutomationEvents(&events);
    node.setTouchRecording(c.touched);
    bench.time().playing(c.transport == Transport::playing);
    // Set for both outcomes. A jumped block has playing off, which shows that the jump alone is
    // enough to let automation through.
    bench.time().record().jumped = c.transport == Transport::jumped ? 1 : 0;
    ASSERT_TRUE(bench.run(node));
    const engine::EventBufferBase* out = node.outport().buffer();
    ASSERT_GE(out->getCount(), 1);
    // An event standing from the block's start may come first, so the last one tells which value
    // won.
    const auto* last = static_cast<const Event*>(out->at(out->getCount() - 1));
    if (c.automationPlays) {
        EXPECT_EQ(last->time, engine::EventTime::fromSampleOffset(16));
        EXPECT_EQ(static_cast<int32_t>(last->value), kind.automatedOut);
        EXPECT_EQ(bench.area().load<int32_t>(record, 0), kind.automatedRecord);
    } else {
        EXPECT_EQ(static_cast<int32_t>(last->value), kind.standingOut);
        EXPECT_EQ(bench.area().load<int32_t>(record, 0), kind.standingRecord);
    }
    // The list is let go of whether it was played or not. It is a local buffer here, and a node
    // that kept it would point to dead memory after this function returns.
    EXPECT_EQ(node.getPendingAutomationEvents(), nullptr) << "the step clears them";
}

TEST(ValueAtomNode, ThePlainStepPlaysAutomationWhileTheBlockMovesAndTheValueIsNotTouched)
{
    // The three transport states, first untouched and then touched: two of the six rows let
    // automation play.
    const BranchCase cases[] = {
        {Transport::playing, false, true}, {Transport::jumped, false, true}, {Transport::stopped, false, false},
        {Transport::playing, true, false}, {Transport::jumped, true, false}, {Transport::stopped, true, false},
    };
    // Each kind starts at one value and is automated to another, so the two outcomes cannot look
    // alike: 2 to 5, ids 40 to 60, false to true.
    const BranchKind integer{"integer", 2, 5, 2, 5};
    const BranchKind indexed{"indexed", 40, 60, 0, 2};
    const BranchKind boolean{"boolean", 0, 1, 0, 1};
    for (const BranchCase& c : cases) {
        {
            // Each kind gets its own bench in each row, so an applied value or a carried-over
            // event from one row cannot leak into the next.
            NodeBench bench;
            IntegerAtom a(bench, 0, 10, 2);
            expectAutomationBranch<engine::IntEvent>(bench, a.attach(bench), int32_t{5}, a.record, integer, c);
        }
        {
            NodeBench bench;
            auto atom = bench.object<zrv::core::IndexedValueAtom>(core()->getIndexedValueAtomClass());
            auto type = bench.object<zrv::core::IndexedValueType>(core()->getIndexedValueTypeClass());
            std::vector<base::core::SmartPtr<zrv::core::IndexedValueItem>> items;
            for (int32_t id : {40, 50, 60}) {
                items.push_back(bench.object<zrv::core::IndexedValueItem>(core()->getIndexedValueItemClass()));
                items.back()->setIdRaw(id);
                type->insertItem(items.back().get(), type->getItemCount());
            }
            atom->setValueTypeRaw(type.get());
            // Id 40 is item 0, which matches the standing values 40 and 0 of the indexed kind.
            atom->setValueRaw(40);
            auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
            const int32_t record = bench.area().allocate(zrv::core::records::PublishedValue::bytes);
            helper->setShouldBeUpdatedByEngineRaw(true);
            helper->setSharedMemoryIdRaw(record);
            atom->setEngineSharedMemoryHelperRaw(helper.get());
            auto* node = dynamic_cast<AbstractIntegerValueAtomNode*>(&bench.attach(*atom));
            ASSERT_NE(node, nullptr);
            // The automation value is the index 2, not an id; the outport must show 60 and the
            // record 2.
            expectAutomationBranch<engine::IntEvent>(bench, *node, int32_t{2}, record, indexed, c);
        }
        {
            NodeBench bench;
            auto atom = bench.object<zrv::core::BooleanValueAtom>(core()->getBooleanValueAtomClass());
            auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
            const int32_t record = bench.area().allocate(zrv::core::records::PublishedValue::bytes);
            helper->setShouldBeUpdatedByEngineRaw(true);
            helper->setSharedMemoryIdRaw(record);
            atom->setEngineSharedMemoryHelperRaw(helper.get());
            auto* node = dynamic_cast<zrv::core::BooleanValueAtomNode*>(&bench.attach(*atom));
            ASSERT_NE(node, nullptr);
            expectAutomationBranch<engine::BoolEvent>(bench, *node, true, record, boolean, c);
            // When automation does not play, the applied value must not move either, even though
            // an event was pending.
            if (!c.automationPlays) {
                EXPECT_FALSE(node->getAppliedValue()) << "the value in force stays";
            }
        }
    }
}

} // namespace
