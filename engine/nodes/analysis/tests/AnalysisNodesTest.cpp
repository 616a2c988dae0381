// The analysis atoms' nodes on the node bench: model objects with their
// helpers, records handed out by the user interface's side of the area and
// read back by its own offsets.
#include "engine/nodes/analysis/MeterNodes.h"
#include "engine/nodes/analysis/ObserverNodes.h"
#include "engine/nodes/analysis/SpectrumNodes.h"

#include "engine/model/core/analysis/PolyphonicObserverAtom.h"
#include "engine/model/core/analysis/ScopeObserverComponent.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"
#include "engine/model/core/analysis/VuMeterAtom.h"

#include "engine/dsp/WindowTable.h"
#include "engine/graph/Arguments.h"
#include "engine/processors/ProcessorReports.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/BooleanObserverAtom.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/IntObserverAtom.h"
#include "zorva_core/NoteLedAtom.h"
#include "zorva_core/NoteObserverAtom.h"
#include "zorva_core/SpectrumReadoutComponent.h"
#include "zorva_core/TriggerLedAtom.h"
#include "zorva_core/ValueLedAtom.h"
#include "zorva_core/WindowFunction.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace atom_bench;
namespace layout = standin_shm::layout;
using zrv::core::ZorvaCoreModule;

ZorvaCoreModule* core() { return ZorvaCoreModule::instance(); }

// A VU meter with a record of `bytes`, its node attached and fed by a
// stereo source.
struct Meter {
    // The record is applied before the node is attached, so the meter has somewhere to write from
    // its first block. node is null if the atom's node is of another class, hence the ASSERT_NE
    // where a test checks it.
    explicit Meter(NodeBench& bench, uint32_t bytes = layout::vuBytes)
        : atom(bench.object<zrv::core::VuMeterAtom>(core()->getVuMeterAtomClass()))
    {
        helper = bench.helper(*atom);
        record = bench.area().allocate(bytes);
        helper->applySharedMemoryId(record);
        node = dynamic_cast<zrv::core::VuMeterNode*>(&bench.attach(*atom));
        input = &bench.audio(2);
        bench.connect(*node, 0, *input);
    }
    base::core::SmartPtr<zrv::core::VuMeterAtom> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    // -1 stands for no record; applying it as a handle takes the record away.
    int32_t record = -1;
    zrv::core::VuMeterNode* node = nullptr;
    AudioOutport* input = nullptr;
};

TEST(AnalysisNodes, AChangedHandleMovesTheWritesAndClearsTheOldTagOnceLetGo)
{
    NodeBench bench;
    Meter meter(bench);
    ASSERT_NE(meter.node, nullptr);
    setConstant(*meter.input, {0.5f, 0.25f});
    ASSERT_TRUE(bench.run(*meter.node, 0, true));
    EXPECT_EQ(bench.area().loadFloat(meter.record, layout::vuPeakLeft), 0.5f);

    const int32_t moved = bench.area().allocate(layout::vuBytes, 2);
    // The header word holds the record's size in its low 24 bits and the tag above them. The tag
    // must start non-zero, or finding it cleared later would prove nothing.
    const uint64_t oldTag = bench.area().header(meter.record) >> 24;
    ASSERT_NE(oldTag, 0u);
    meter.helper->applySharedMemoryId(moved);
    // Checked before another block runs: the old record is released by the handle message itself,
    // not by the next write.
    EXPECT_TRUE(bench.area().tagCleared(meter.record)) << "the node let the old record go with the message";
    EXPECT_FALSE(bench.area().tagCleared(moved));
    // The left level changes from 0.5 to 0.75, so the two records can be told apart: the new one
    // must show 0.75 while the old one keeps 0.5.
    setConstant(*meter.input, {0.75f, 0.25f});
    bench.run(*meter.node, 0, true);
    EXPECT_EQ(bench.area().loadFloat(moved, layout::vuPeakLeft), 0.75f);
    EXPECT_EQ(bench.area().loadFloat(meter.record, layout::vuPeakLeft), 0.5f) << "the old record is left alone";

    meter.helper->applySharedMemoryId(-1);
    EXPECT_TRUE(bench.area().tagCleared(moved));
    bench.run(*meter.node, 0, true);
    EXPECT_EQ(bench.area().loadFloat(moved, layout::vuPeakLeft), 0.75f) << "no record, no writes";
}

// A record four bytes short is refused as a whole rather than filled up to its end, so each of its
// words must still be zero.
TEST(AnalysisNodes, AnUndersizedRecordIsNeverWritten)
{
    NodeBench bench;
    Meter meter(bench, layout::vuBytes - 4);
    // Allocated right after the short record, so a write past that record's end would show in this
    // one's header.
    const int32_t guard = bench.area().allocate(8);
    // A level of 1.5 gives non-zero peaks, so even a partial write would leave a trace in the
    // zeroed record.
    setConstant(*meter.input, {1.5f, 1.5f});
    bench.run(*meter.node, 0, true);
    for (size_t offset = 0; offset < layout::vuBytes - 4; offset += 4)
        EXPECT_EQ(bench.area().load<uint32_t>(meter.record, offset), 0u) << offset;
    EXPECT_EQ(bench.area().header(guard) & 0xFFFFFF, 8u) << "the next record's header is untouched";
}

// What the processors' report ring held, as the report path writes it.
std::string drainedReports()
{
    // The capture has to start before the drain, because draining is what writes the queued
    // reports to stderr.
    testing::internal::CaptureStderr();
    engine::drainProcessorReports();
    return testing::internal::GetCapturedStderr();
}

TEST(AnalysisNodes, AnUndersizedRecordIsReportedOnceUntilAnotherRecordIsTaken)
{
    NodeBench bench;
    // Discards what earlier tests may have left in the report ring, so the exact comparisons below
    // see this test's lines alone.
    drainedReports();
    Meter meter(bench, 8);
    setConstant(*meter.input, {0.5f, 0.5f});
    // Four blocks ask for the same short record, yet one line is expected: the report is made once
    // per record, not once per block.
    for (int block = 0; block < 4; ++block)
        bench.run(*meter.node, 0, true);
    EXPECT_EQ(drainedReports(), "Shared-memory handle " + std::to_string(meter.record) +
                                    ": its record of 8 bytes is shorter than the 24 to write; nothing is written\n");

    // Another short record is reported in turn; one of the meter's size is
    // written and reported nothing.
    const int32_t shorter = bench.area().allocate(4);
    // Applying another handle arms the report again, and the two runs that follow must still add
    // one line between them.
    meter.helper->applySharedMemoryId(shorter);
    bench.run(*meter.node, 0, true);
    bench.run(*meter.node, 0, true);
    EXPECT_EQ(drainedReports(), "Shared-memory handle " + std::to_string(shorter) +
                                    ": its record of 4 bytes is shorter than the 24 to write; nothing is written\n");
    const int32_t fitting = bench.area().allocate(layout::vuBytes);
    meter.helper->applySharedMemoryId(fitting);
    bench.run(*meter.node, 0, true);
    EXPECT_EQ(drainedReports(), "");
    EXPECT_EQ(bench.area().loadFloat(fitting, layout::vuPeakLeft), 0.5f);
}

// Two writers on parallel steps may ask one helper node for a record at
// once: a short record still gives exactly one line (and, under the thread
// sanitizer, no race on the flag).
TEST(AnalysisNodes, AnUndersizedRecordAskedForByTwoThreadsAtOnceIsReportedOnce)
{
    NodeBench bench;
    drainedReports();
    Meter meter(bench, 8);
    auto* helper = dynamic_cast<zrv::core::EngineSharedMemoryHelperNode*>(meter.node->helperNode());
    ASSERT_NE(helper, nullptr);
    // Two short records take turns, so every round applies a handle that differs from the one
    // before and arms the report anew. Both, of 8 and 4 bytes, are too small for the meter.
    const int32_t records[] = {meter.record, bench.area().allocate(4)};
    constexpr int kRounds = 200;
    int twice = 0;
    for (int round = 0; round < kRounds; ++round) {
        meter.helper->applySharedMemoryId(records[round % 2]);
        std::atomic<int> ready{0};
        const auto ask = [&] {
            ready.fetch_add(1);
            // Both threads spin here until the other has arrived, which brings the two dataFor
            // calls as close together as possible. Without it the first thread could be done
            // before the second starts.
            while (ready.load() < 2) {}
            EXPECT_EQ(helper->dataFor(layout::vuBytes), nullptr);
        };
        std::thread first(ask);
        std::thread second(ask);
        // Joined before the drain, so both calls are over and whatever they reported is in the
        // ring.
        first.join();
        second.join();
        const std::string lines = drainedReports();
        const auto count = std::count(lines.begin(), lines.end(), '\n');
        EXPECT_GE(count, 1) << "round " << round;
        // Rounds with more than one line are counted and judged after the loop, giving one total
        // instead of a failure per round. A round without a line fails at once above.
        twice += count > 1 ? 1 : 0;
    }
    EXPECT_EQ(twice, 0) << "rounds of " << kRounds << " that reported the record twice";
}

// A fall of 20 dB is a factor of 0.1 in amplitude, so a peak of 1.0 must read 0.1 after 80 silent
// blocks of 240 frames.
TEST(AnalysisNodes, VuMeterPeakFallsTwentyDecibelsInFourTenthsOfASecond)
{
    NodeBench bench(240); // 0.4 s = 80 blocks of 240 frames at 48 kHz
    Meter meter(bench);
    // One full-scale sample in the first frame sets the peak; the blocks after it are silent, so
    // nothing but the decay moves the value.
    setFrames(*meter.input, 240, [](int32_t i, uint32_t) { return i == 0 ? 1.0f : 0.0f; });
    bench.run(*meter.node, 0, true);
    EXPECT_FLOAT_EQ(bench.area().loadFloat(meter.record, layout::vuPeakLeft), 1.0f);
    setConstant(*meter.input, {0.0f, 0.0f});
    for (int b = 0; b < 80; ++b)
        bench.run(*meter.node, 0, true);
    EXPECT_NEAR(bench.area().loadFloat(meter.record, layout::vuPeakLeft), 0.1f, 1e-4f);
    EXPECT_NEAR(bench.area().loadFloat(meter.record, layout::vuPeakHold), 1.0f, 1e-6f) << "held until reset";
    EXPECT_EQ(bench.area().load<uint8_t>(meter.record, layout::vuClip), 0) << "a peak of 1.0 is no clip";
    // The hold reads zero with no block in between, so the reset message itself must update the
    // record.
    meter.atom->tellEngineToResetPeakHoldValue();
    EXPECT_EQ(bench.area().loadFloat(meter.record, layout::vuPeakHold), 0.0f);
}

// The hold is set to five at every block whose decaying peak is above 1.0
// and counted down before each write, whatever the peak: the write of the
// last block above 1.0 shows four, and three more writes stay lit.
TEST(AnalysisNodes, VuMeterClipLastsWhileThePeakIsAboveOneAndThreeWritesMore)
{
    NodeBench bench(240);
    Meter meter(bench);
    // A single sample of 1.5 in frame 7 puts the peak above 1.0; from there the decay alone
    // decides how long the clip stays lit.
    setFrames(*meter.input, 240, [](int32_t i, uint32_t) { return i == 7 ? 1.5f : 0.0f; });
    bench.run(*meter.node, 0, true);
    setConstant(*meter.input, {0.0f, 0.0f});
    // 1.5 x decay^k <= 1 after k blocks; decay per block 0.1^(2.5 x 240 / 48000).
    const float decay = std::pow(0.1f, 2.5f * 240.0f / 48000.0f);
    int32_t lastAbove = 0;
    // Counts the writes with a peak above 1.0, the impulse block included. 1.5 x 0.9716^14 is
    // still just above 1.0 and the next step falls below, so the count is 15.
    for (float p = 1.5f; p > 1.0f; p *= decay)
        ++lastAbove;
    EXPECT_EQ(bench.area().load<uint8_t>(meter.record, layout::vuClip), 1);
    // Starts at one because the impulse block, checked on the line above, was already lit.
    int32_t lit = 1;
    // Runs ten blocks past the last one above 1.0, so the clip goes dark within the loop. With 15
    // such blocks the expected total is 18.
    for (int b = 0; b < lastAbove + 10; ++b) {
        bench.run(*meter.node, 0, true);
        lit += bench.area().load<uint8_t>(meter.record, layout::vuClip);
    }
    EXPECT_EQ(lit, lastAbove + 3) << "lit while above 1.0, then three writes";
}

// Two separate ways of doing nothing: with the input inactive and the meter silent there is no
// callback, while an active input that is constantly zero runs the node without a write.
TEST(AnalysisNodes, VuMeterSilenceWithdrawsTheCallbackAndConstantZeroWritesNothing)
{
    NodeBench bench;
    Meter meter(bench);
    meter.node->setInputActive(0, false);
    // Zeros written as frames, unlike the constant zero set afterwards. The node has not yet found
    // itself silent, so this block runs although the input is inactive.
    setFrames(*meter.input, 256, [](int32_t, uint32_t) { return 0.0f; });
    EXPECT_TRUE(bench.run(*meter.node, 0, true)) << "the first block writes";
    setConstant(*meter.input, {0.0f, 0.0f});
    EXPECT_TRUE(meter.node->isSilent());
    EXPECT_FALSE(bench.run(*meter.node, 0, true)) << "silent and inactive: no callback";
    // An active input brings the callback back, so this run returns true. The marker must survive
    // it, which shows that the node ran but left the record alone.
    meter.node->setInputActive(0, true);
    bench.area().storeByte(meter.record, layout::vuClip, 9); // a marker the engine would overwrite
    EXPECT_TRUE(bench.run(*meter.node, 0, true));
    EXPECT_EQ(bench.area().load<uint8_t>(meter.record, layout::vuClip), 9) << "constant zero after silence";
}

// shouldUpdate decides both whether the node has a process callback and whether it keeps its
// module active; switching it on again restores the callback.
TEST(AnalysisNodes, WithoutUpdatesTheNodeHasNoCallback)
{
    NodeBench bench;
    Meter meter(bench);
    ASSERT_FALSE(meter.node->processCallback().isEmpty());
    EXPECT_TRUE(meter.node->keepsModuleActive());
    meter.helper->applyShouldBeUpdatedByEngine(false);
    EXPECT_TRUE(meter.node->processCallback().isEmpty());
    EXPECT_FALSE(meter.node->keepsModuleActive());
    meter.helper->applyShouldBeUpdatedByEngine(true);
    EXPECT_FALSE(meter.node->processCallback().isEmpty());
}

TEST(AnalysisNodes, TriggerLedIsLitForATenthOfASecond)
{
    NodeBench bench(256);
    auto led = bench.object<zrv::core::TriggerLedAtom>(core()->getTriggerLedAtomClass());
    auto* helper = bench.helper(*led);
    const int32_t record = bench.area().allocate(4);
    helper->applySharedMemoryId(record);
    // The bench runs at 48 kHz, so the tenth of a second is 4,800 samples.
    EngineNode& node = bench.attach(*led);
    EventOutport& triggers = bench.events(8);
    bench.connect(node, 0, triggers);
    pushTrigger(triggers, at(0));
    bench.run(node);
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 1);
    // The hold of 4,800 samples counts from the end of the trigger's block:
    // dark in the first block that starts past sample 256 + 4,800.
    int32_t block = 1;
    // Block 0 carried the trigger, so the count starts at 1. The bound of 40 ends the loop if the
    // LED stays lit, and the expectation then fails with 40.
    for (; block < 40; ++block) {
        bench.beginBlock();
        // The event buffer is emptied by hand; otherwise the trigger would be seen again and
        // restart the hold.
        triggers.buffer()->setCount(0);
        bench.run(node);
        if (bench.area().load<int32_t>(record, 0) == 0)
            break;
    }
    // (256 + 4,800) / 256 + 1 = 20: block 19 starts at sample 4,864, still within the hold, and
    // block 20 at 5,120 is past 5,056.
    EXPECT_EQ(block, (256 + 4800) / 256 + 1);
}

// A trigger LED that records what its helper hands it as the helper's owner.
class RecordingLed final : public zrv::core::TriggerLedAtom {
public:
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        // Kept in order of arrival, so the test can compare the sequence of messages as well as
        // their contents.
        received.push_back(record(kind, arguments));
    }
    std::vector<RecordedMessage> received;
};

// The node hears each change of shouldUpdate, whatever the owner message kind; the owner receives
// it just when a kind has been set.
TEST(AnalysisNodes, TheHelperHandsShouldUpdateToItsOwnerOnlyUnderAMessageKind)
{
    NodeBench bench;
    base::core::SmartPtr<RecordingLed> led(new RecordingLed);
    led->bindRelationships();
    auto* helper = bench.helper(*led);
    // The owner's messages go to the helper's parent, so the LED must be that parent before the
    // empty list below can mean anything.
    ASSERT_EQ(helper->getParent(), led.get());
    EngineNode& node = bench.attach(*led);
    bench.connect(node, 0, bench.events(8));
    EXPECT_EQ(helper->getOwnerMessageKind(), zrv::core::EngineAnalysisHelper::kNoOwnerMessage);
    helper->applyShouldBeUpdatedByEngine(false);
    EXPECT_TRUE(led->received.empty()) << "no owner message kind: nothing for the owner";
    EXPECT_FALSE(bench.run(node)) << "the node still hears it";

    // From here each change also reaches the owner as a message of kind 7 with the new state as
    // its boolean: first true, then false.
    helper->setOwnerMessageKind(7);
    helper->applyShouldBeUpdatedByEngine(true);
    helper->applyShouldBeUpdatedByEngine(false);
    ASSERT_EQ(led->received.size(), 2u);
    EXPECT_EQ(led->received[0].id, 7);
    EXPECT_TRUE(led->received[0].boolAt(0));
    EXPECT_EQ(led->received[1].id, 7);
    EXPECT_FALSE(led->received[1].boolAt(0));
    // The last state sent was false, so the node must be idle even though the owner was told as
    // well.
    EXPECT_FALSE(bench.run(node));
    helper->applyShouldBeUpdatedByEngine(true);
    EXPECT_TRUE(bench.run(node));
}

TEST(AnalysisNodes, TheCyclicBufferHolderNeverRunsNorWrites)
{
    NodeBench bench;
    auto holder =
        bench.object<zrv::core::CyclicBufferAnalysisComponent>(core()->getCyclicBufferAnalysisComponentClass());
    auto* helper = bench.helper(*holder);
    const int32_t record = bench.area().allocate(64);
    helper->applySharedMemoryId(record);
    // A marker in an otherwise zeroed record: a write of zeros over it would show as well as a
    // write of anything else elsewhere.
    bench.area().storeByte(record, 0, 0x5A);
    auto* node = dynamic_cast<zrv::core::CyclicBufferAnalysisComponentNode*>(&bench.attach(*holder));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->processCallback().isEmpty()) << "the user interface wants updates, yet nothing to run";
    EXPECT_FALSE(bench.run(*node, 0, true));
    // Switching updates off and on again must not give this node a callback, unlike the meter
    // above, whose callback returns.
    helper->applyShouldBeUpdatedByEngine(false);
    helper->applyShouldBeUpdatedByEngine(true);
    EXPECT_FALSE(bench.run(*node, 0, true));
    EXPECT_EQ(bench.area().load<uint8_t>(record, 0), 0x5A);
    // Starts at 4 because the first word holds the marker.
    for (size_t offset = 4; offset < 64; offset += 4)
        EXPECT_EQ(bench.area().load<uint32_t>(record, offset), 0u) << offset;
}

TEST(AnalysisNodes, IntObserverWritesTheValueThenZero)
{
    NodeBench bench;
    auto observer = bench.object<zrv::core::IntObserverAtom>(core()->getIntObserverAtomClass());
    auto* helper = bench.helper(*observer);
    const int32_t record = bench.area().allocate(4);
    helper->applySharedMemoryId(record);
    EngineNode& node = bench.attach(*observer);
    EventOutport& values = bench.events(13);
    bench.connect(node, 0, values);
    // Two values in one block: 7 at frame 3 and 42 at frame 9. The later one must be in the record
    // afterwards.
    pushInt(values, at(3), 7);
    pushInt(values, at(9), 42);
    bench.run(node);
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 42) << "the block's last event";
    // A block without events writes zero; the 42 is not held over.
    values.buffer()->setCount(0);
    bench.run(node);
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 0);
    pushInt(values, at(0), 5);
    bench.run(node);
    // The 5 of the last run is replaced by zero without another block, so switching updates off
    // clears the record itself.
    helper->applyShouldBeUpdatedByEngine(false);
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 0) << "idle";
}

TEST(AnalysisNodes, NoteObserverShowsNotesExpressionsAndChokes)
{
    NodeBench bench(128);
    auto observer = bench.object<zrv::core::NoteObserverAtom>(core()->getNoteObserverAtomClass());
    auto* helper = bench.helper(*observer);
    const int32_t record = bench.area().allocate(layout::noteBytes);
    helper->applySharedMemoryId(record);
    auto* node = dynamic_cast<zrv::core::NoteObserverAtomNode*>(&bench.attach(*observer));
    ASSERT_NE(node, nullptr);
    EventOutport& notes = bench.events(12);
    bench.connect(*node, 0, notes);
    // Held keys are bits in 64-bit words: key 70 is bit 70 - 64 = 6 of the second word, which lies
    // eight bytes in. Velocity and pressure are one float per key.
    pushNote(notes, noteOn(at(1), 70, 0.75f, 3));
    pushNote(notes, noteExpression(at(2), 6, 70, 0.5f));
    // Frame 200 of a 128-frame block falls at frame 72 of the next. The first check expects bit 6
    // alone, so key 72 must not show early.
    pushNote(notes, noteOn(at(200), 72, 0.25f)); // due in the next block
    bench.run(*node);
    EXPECT_EQ(bench.area().load<uint64_t>(record, layout::noteHeld + 8), uint64_t{1} << (70 - 64));
    EXPECT_EQ(bench.area().loadFloat(record, layout::noteVelocity + 70 * 4), 0.75f);
    EXPECT_EQ(bench.area().loadFloat(record, layout::notePressure + 70 * 4), 0.5f);
    // With the buffer emptied, key 72 can come just from what the node stored during the first
    // block.
    notes.buffer()->setCount(0);
    NoteEvent choke = noteOn(at(0), 70, 0.0f);
    // Built as a note-on and then given the choke type. It takes key 70 out of the held word and
    // sets its bit in the ended word, while key 72, now due, appears as held.
    choke.eventType = NoteEvent::CHOKE;
    pushNote(notes, choke);
    bench.run(*node);
    EXPECT_EQ(bench.area().load<uint64_t>(record, layout::noteHeld + 8), uint64_t{1} << (72 - 64));
    EXPECT_EQ(bench.area().load<uint64_t>(record, layout::noteEnded + 8), uint64_t{1} << (70 - 64));
}

// 5,000 notes arrive and none falls due, so the ring fills and the remainder is dropped. It holds
// one entry less than its size, which is why the expected count subtracts kRingSize - 1.
TEST(AnalysisNodes, NoteObserverDropsAndCountsWhatItsRingCannotHold)
{
    NodeBench bench(64);
    auto observer = bench.object<zrv::core::NoteObserverAtom>(core()->getNoteObserverAtomClass());
    bench.helper(*observer);
    observer->setAbsoluteDelayRelativeToInputRaw(-(1 << 20)); // nothing falls due
    auto* node = dynamic_cast<zrv::core::NoteObserverAtomNode*>(&bench.attach(*observer));
    EventOutport& notes = bench.events(12);
    bench.connect(*node, 0, notes);
    for (int block = 0; block < 5; ++block) {
        // Emptied before each refill, so the node receives exactly 1,000 new notes per block.
        notes.buffer()->setCount(0);
        for (int i = 0; i < 1000; ++i)
            pushNote(notes, noteOn(at(0), i % 128, 1.0f));
        bench.run(*node);
    }
    EXPECT_EQ(node->droppedEvents(), 5000u - (zrv::core::NoteObserverAtomNode::kRingSize - 1));
}

// The powers of bins 0 ... N/2 - 1 of a frame: |DFT / N|^2.
std::vector<double> naivePowers(const std::vector<float>& frame)
{
    const size_t n = frame.size();
    std::vector<double> powers(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum;
        // The phase index is reduced modulo n before it becomes an angle, which keeps the angle
        // within one turn and precise: for n = 1,024, k = 37 and j = 100, 3,700 becomes 628.
        for (size_t j = 0; j < n; ++j)
            sum += static_cast<double>(frame[j]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * j % n) / static_cast<double>(n));
        // Scaled by 1/n before squaring, as the node does: a constant 0.5 gives a power of 0.25 in
        // bin 0.
        powers[k] = std::norm(sum / static_cast<double>(n));
    }
    return powers;
}

struct Analyser {
    // Order, overlap and window are set on the atom before its node is made, so the node starts
    // with them and needs no message. A null window leaves the atom's own default in place.
    Analyser(NodeBench& bench, double overlap, zrv::core::WindowFunction* window = nullptr)
        : atom(bench.object<zrv::core::SpectrumAnalyserComponent>(core()->getSpectrumAnalyserComponentClass()))
    {
        atom->setFftOrderRaw(zrv::core::FftOrder::k1024());
        atom->setOverlapRaw(overlap);
        if (window != nullptr)
            atom->setWindowFunctionRaw(window);
        helper = bench.helper(*atom);
        // A four-byte counter and 512 powers of four bytes, 2,052 bytes: half of the 1,024-sample
        // frame's bins are published.
        record = bench.area().allocate(4 + 512 * 4, 4);
        helper->applySharedMemoryId(record);
        node = dynamic_cast<zrv::core::SpectrumAnalyserComponentNode*>(&bench.attach(*atom));
        input = &bench.audio(1);
        bench.connect(*node, 0, *input);
    }
    base::core::SmartPtr<zrv::core::SpectrumAnalyserComponent> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    int32_t record = -1;
    zrv::core::SpectrumAnalyserComponentNode* node = nullptr;
    AudioOutport* input = nullptr;
};

// With half of each frame retained, the first frame needs 1,024 samples and each later one just
// 512 new ones.
TEST(AnalysisNodes, SpectrumWithHalfOverlapAnalysesEvery512Samples)
{
    NodeBench bench(128);
    Analyser analyser(bench, 0.5);
    ASSERT_NE(analyser.node, nullptr);
    EXPECT_EQ(analyser.node->retained(), 512);
    std::vector<int64_t> frameEnds;
    int32_t last = 0;
    setConstant(*analyser.input, {0.25f});
    for (int64_t block = 1; block <= 32; ++block) {
        bench.run(*analyser.node);
        // The counter is looked at after each block, so a frame's end is known to 128 samples. The
        // expected ends are multiples of 128 and therefore exact.
        if (analyser.node->frameCounter() != last) {
            frameEnds.push_back(block * 128);
            last = analyser.node->frameCounter();
        }
    }
    EXPECT_EQ(frameEnds, (std::vector<int64_t>{1024, 1536, 2048, 2560, 3072, 3584, 4096}));
    // 32 blocks are 4,096 samples and seven frames. The record holds the counter as it was before
    // each increment, so the last frame leaves 6 while the node's own counter is 7.
    EXPECT_EQ(bench.area().load<int32_t>(analyser.record, layout::spectrumCounter), 6) << "counter before increment";
}

TEST(AnalysisNodes, SpectrumBinsMatchANaiveTransformOfTheFrame)
{
    NodeBench bench(256);
    Analyser analyser(bench, 0.0);
    std::vector<float> signal(1024);
    // The sine sits exactly on bin 37, where an amplitude of 0.5 alone gives (0.5 / 2)^2 = 0.0625.
    // The cosine falls between bins and spreads around bin 148, so the neighbouring bins are
    // tested with non-trivial values too.
    for (size_t j = 0; j < signal.size(); ++j)
        signal[j] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 37.0f * static_cast<float>(j) / 1024.0f) +
                    0.125f * std::cos(static_cast<float>(j) * 0.91f);
    // Four blocks of 256 samples fill exactly one frame, which the counter check below confirms.
    for (int32_t block = 0; block < 4; ++block) {
        setFrames(*analyser.input, 256,
                  [&](int32_t i, uint32_t) { return signal[static_cast<size_t>(block * 256 + i)]; });
        bench.run(*analyser.node);
    }
    ASSERT_EQ(analyser.node->frameCounter(), 1);
    // No window was set on the analyser, and the reference is the transform of the unwindowed
    // signal. With an overlap of 0.0 the smoothing keeps nothing, so the record holds the plain
    // powers.
    const std::vector<double> expected = naivePowers(signal);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(bench.area().loadFloat(analyser.record, layout::spectrumPowers + k * 4), expected[k], 1e-6) << k;
}

// A test frame of 1,024 samples: a tone between bins and a little more.
std::vector<float> testFrame()
{
    std::vector<float> signal(1024);
    // At 37.3 cycles per frame the tone leaks into many bins, so different windows give clearly
    // different powers.
    for (size_t j = 0; j < signal.size(); ++j)
        signal[j] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 37.3f * static_cast<float>(j) / 1024.0f) +
                    0.125f * std::cos(static_cast<float>(j) * 0.91f);
    return signal;
}

// Feeds one frame in four blocks of 256; answers the record's powers.
std::vector<float> analyse(NodeBench& bench, Analyser& analyser, const std::vector<float>& signal)
{
    // Relies on an overlap of 0.0: the four blocks then make one whole frame with nothing retained
    // or smoothed in from the frame before, so repeated calls on the same analyser do not affect
    // each other.
    for (int32_t block = 0; block < 4; ++block) {
        setFrames(*analyser.input, 256,
                  [&](int32_t i, uint32_t) { return signal[static_cast<size_t>(block * 256 + i)]; });
        bench.run(*analyser.node);
    }
    std::vector<float> powers(512);
    for (size_t k = 0; k < powers.size(); ++k)
        powers[k] = bench.area().loadFloat(analyser.record, layout::spectrumPowers + k * 4);
    return powers;
}

// The frame times w(type, j, 1024) from the windows' own formulas.
std::vector<float> windowed(const std::vector<float>& frame, int32_t type)
{
    // The window length is fixed at 1,024 in the call below, so the frame must have that many
    // samples, as testFrame's has.
    std::vector<float> out(frame.size());
    for (size_t j = 0; j < frame.size(); ++j)
        out[j] = static_cast<float>(static_cast<double>(frame[j]) *
                                    engine::windowValue(type, static_cast<int32_t>(j), 1024));
    return out;
}

void expectPowers(const std::vector<float>& powers, const std::vector<double>& expected, const char* what)
{
    // A failed ASSERT leaves this helper but not the test that called it; here it protects the
    // indexing of expected against powers of another length.
    ASSERT_EQ(powers.size(), expected.size());
    // The margin is absolute for the tiny powers and relative for the large ones: an expected 0.05
    // may be off by 1e-6 + 5e-6 = 6e-6.
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(powers[k], expected[k], 1e-6 + 1e-4 * expected[k]) << what << " bin " << k;
}

TEST(AnalysisNodes, SpectrumWindowsTheFrameWithTheProcessTable)
{
    const std::vector<float> signal = testFrame();
    struct Case {
        const char* name;
        zrv::core::WindowFunction* window;
    };
    for (const Case& c : {Case{"Hanning", zrv::core::WindowFunction::Hanning()},
                          Case{"Nuttall4", zrv::core::WindowFunction::Nuttall4()},
                          Case{"HFT248D", zrv::core::WindowFunction::HFT248D()}}) {
        // A new bench and analyser per window, so every case starts with an empty frame and a
        // counter of zero.
        NodeBench bench(256);
        Analyser analyser(bench, 0.0, c.window);
        // Without the process table the node would fall back to the rectangular window, and the
        // comparison would fail for a reason that has nothing to do with the window under test.
        ASSERT_NE(engine::windowTable(), nullptr);
        const std::vector<float> powers = analyse(bench, analyser, signal);
        ASSERT_EQ(analyser.node->frameCounter(), 1) << c.name;
        expectPowers(powers, naivePowers(windowed(signal, c.window->getValueId())), c.name);
    }
}

TEST(AnalysisNodes, SpectrumTakesANewWindowByMessageAndRectangularForAnUnknownOne)
{
    const std::vector<float> signal = testFrame();
    NodeBench bench(256);
    Analyser analyser(bench, 0.0);
    // Sent between frames, so the whole next frame is analysed with the new window. Nuttall4 has
    // the value 7, the number passed to windowed for the reference.
    analyser.atom->applyWindowFunction(zrv::core::WindowFunction::Nuttall4());
    expectPowers(analyse(bench, analyser, signal), naivePowers(windowed(signal, 7)), "Nuttall4 by message");
    // Values that name no window (1, outside the table) analyse unwindowed.
    for (int32_t id : {1, 35, -1, 1 << 30}) {
        // The temporary pack lives until the end of this statement, so the raw pointer stays valid
        // for the length of the call.
        analyser.node->handleMessage(zrv::core::spectrum_analyser_messages::kWindowMessage,
                                     engine::Arguments::makeInt(id).get());
        expectPowers(analyse(bench, analyser, signal), naivePowers(signal), "unknown window");
    }
    // A message without arguments must not upset the node: the Hanning message straight after it
    // has to be taken as usual.
    analyser.node->handleMessage(zrv::core::spectrum_analyser_messages::kWindowMessage, nullptr);
    analyser.atom->applyWindowFunction(zrv::core::WindowFunction::Hanning());
    expectPowers(analyse(bench, analyser, signal), naivePowers(windowed(signal, 4)), "Hanning by message");
}

TEST(AnalysisNodes, SpectrumOverlapByMessageSetsTheHopAndTheSmoothing)
{
    NodeBench bench(128);
    Analyser analyser(bench, 0.0);
    EXPECT_EQ(analyser.node->retained(), 0);
    // Retained becomes int(1,024 x 0.75) = 768 as soon as the message is applied, with no block
    // run in between.
    analyser.atom->applyOverlap(0.75);
    EXPECT_EQ(analyser.node->retained(), 768);
    // Hop 256: frames end at 1,024, 1,280, ...; each frame of a constant
    // signal keeps 0.75 of the smoothed power and adds 0.25 of the new one.
    setConstant(*analyser.input, {0.5f});
    std::vector<int64_t> frameEnds;
    std::vector<float> dc;
    int32_t last = 0;
    // 16 blocks are 2,048 samples: one frame at 1,024 and four more at hops of 256.
    for (int64_t block = 1; block <= 16; ++block) {
        bench.run(*analyser.node);
        if (analyser.node->frameCounter() != last) {
            frameEnds.push_back(block * 128);
            dc.push_back(bench.area().loadFloat(analyser.record, layout::spectrumPowers));
            last = analyser.node->frameCounter();
        }
    }
    EXPECT_EQ(frameEnds, (std::vector<int64_t>{1024, 1280, 1536, 1792, 2048}));
    float expected = 0.0f;
    for (size_t f = 0; f < dc.size(); ++f) {
        // The first 0.25 is the weight 1 - 0.75 and the second the power of a constant 0.5. The
        // sequence starts at 0.0625, and the second frame gives 0.0625 + 0.75 x 0.0625 = 0.109375.
        expected = 0.25f * 0.25f + 0.75f * expected;
        EXPECT_NEAR(dc[f], expected, 1e-6f) << f;
    }
    struct Case {
        double overlap;
        int32_t retained;
    };
    // Overlaps are held to 0.9 at most, so 5.0 gives the same int(921.6) = 921 as 0.9 does.
    // Negative and non-finite values become 0.
    for (const Case& c :
         {Case{0.5, 512}, Case{0.9, 921}, Case{5.0, 921}, Case{-1.0, 0},
          Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{std::numeric_limits<double>::infinity(), 0}}) {
        analyser.node->handleMessage(zrv::core::spectrum_analyser_messages::kOverlapMessage,
                                     engine::Arguments::makeDouble(c.overlap).get());
        EXPECT_EQ(analyser.node->retained(), c.retained) << c.overlap;
    }
    analyser.node->handleMessage(zrv::core::spectrum_analyser_messages::kOverlapMessage, nullptr);
    EXPECT_EQ(analyser.node->retained(), 0);
}

// The user interface in a process of its own: it makes the area, hands out
// a record and reads it by its own offsets when asked.
TEST(AnalysisNodes, AnotherProcessReadsTheMetersRecord)
{
    const std::string name = uniqueAreaName("vantor-forked-ui");
    // One pipe for each direction: offsets go to the child, and the handle and the values it reads
    // come back.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    // Forked before the bench and the shared memory are set up, so the child inherits neither and
    // the two sides meet just through the area's name and the pipes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        // Stays 1 unless the handle has been sent and the request loop has ended, so a failed
        // start shows in the parent's exit check.
        int status = 1;
        {
            // The inner braces destroy the area before _exit, which runs no destructors for
            // locals.
            standin_shm::SharedMemoryArea area(name, 1024, 16);
            area.allocate(100); // a record before the meter's
            int32_t handle = area.allocate(layout::vuBytes, 3);
            // Sent once the area exists. The parent blocks in its read until then, so it cannot
            // open the name too early.
            if (::write(toParent[1], &handle, sizeof handle) == sizeof handle) {
                uint32_t offset;
                // The read returns 0 when the parent closes its end, and that ends the loop. The
                // child closed its own copy of the write end first; with that copy open the end of
                // the pipe would never be seen.
                while (::read(toChild[0], &offset, sizeof offset) == sizeof offset) {
                    // This value is no offset but a request for the record's header word. The
                    // answer is eight bytes long instead of four, so the parent must read it with
                    // its own call and not through readAt.
                    if (offset == 0xFFFFFFFF) {
                        uint64_t word = area.header(handle);
                        if (::write(toParent[1], &word, sizeof word) != sizeof word)
                            break;
                        continue;
                    }
                    const uint32_t value = area.load<uint32_t>(handle, offset);
                    if (::write(toParent[1], &value, sizeof value) != sizeof value)
                        break;
                }
                status = 0;
            }
        }
        ::_exit(status);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    int32_t handle = -1;
    ASSERT_EQ(::read(toParent[0], &handle, sizeof handle), static_cast<ssize_t>(sizeof handle));
    // One request, one answer: the call blocks until the child has replied, so the value is read
    // after the blocks that were run before it.
    const auto readAt = [&](uint32_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(::write(toChild[1], &offset, sizeof offset), static_cast<ssize_t>(sizeof offset));
        EXPECT_EQ(::read(toParent[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
        return value;
    };
    const auto floatAt = [&](uint32_t offset) {
        const uint32_t bits = readAt(offset);
        float value;
        // The child sends raw words; copying the bits turns one into a float without breaking the
        // aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    {
        NodeBench bench(240);
        // Same name, sizes and count as the child's area, so the handle it sent refers to the same
        // record on this side.
        zrv::core::setEngineSharedMemory(base::core::String(name), 1024, 16);
        auto atom = bench.object<zrv::core::VuMeterAtom>(core()->getVuMeterAtomClass());
        auto* helper = bench.helper(*atom);
        helper->applySharedMemoryId(handle);
        EngineNode& node = bench.attach(*atom);
        AudioOutport& input = bench.audio(2);
        bench.connect(node, 0, input);
        // The channel argument is ignored, so the impulse reaches left and right alike and both
        // peaks must read 1.0.
        setFrames(input, 240, [](int32_t i, uint32_t) { return i == 3 ? 1.0f : 0.0f; });
        bench.run(node, 0, true);
        EXPECT_EQ(floatAt(layout::vuPeakLeft), 1.0f);
        EXPECT_EQ(floatAt(layout::vuPeakRight), 1.0f);
        setConstant(input, {0.0f, 0.0f});
        bench.runFor(node, 0.4);
        EXPECT_NEAR(floatAt(layout::vuPeakLeft), 0.1f, 1e-4f);
        // readAt fetches four bytes, and the mask keeps the low one, the clip flag.
        EXPECT_EQ(readAt(layout::vuClip) & 0xFF, 0u);
        atom = nullptr; // the meter goes: its node lets the record go
        uint32_t marker = 0xFFFFFFFF;
        uint64_t header = 0;
        EXPECT_EQ(::write(toChild[1], &marker, sizeof marker), static_cast<ssize_t>(sizeof marker));
        EXPECT_EQ(::read(toParent[0], &header, sizeof header), static_cast<ssize_t>(sizeof header));
        // With the tag bits zero the header word equals the bare size, so one comparison checks
        // both the cleared tag and the untouched size.
        EXPECT_EQ(header, layout::vuBytes) << "tag cleared once the engine stopped writing";
    }
    ::close(toChild[1]);
    // The request pipe is closed by now, which ends the child's loop; waiting for the child first
    // would block both processes.
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(toParent[0]);
}

} // namespace

namespace {

TEST(AnalysisNodes, ScopeObserverWritesOnePointPer266Samples)
{
    NodeBench bench(256);
    auto scope = bench.object<zrv::core::ScopeObserverComponent>(core()->getScopeObserverComponentClass());
    auto* helper = bench.helper(*scope);
    const int32_t record = bench.area().allocate(layout::scopeBytes, 4);
    helper->applySharedMemoryId(record);
    auto* node = dynamic_cast<zrv::core::ScopeObserverComponentNode*>(&bench.attach(*scope));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(helper->getNode(), node->helperNode()) << "the helper's node lives inside the scope's";
    AudioOutport& input = bench.audio(1);
    bench.connect(*node, 0, input);
    int64_t sample = 0;
    for (int block = 0; block < 5; ++block) {
        // Each sample's value is its own index in the stream, so the minimum and maximum of a
        // point tell which samples it covered. Floats hold these small integers exactly.
        setFrames(input, 256, [&](int32_t i, uint32_t) { return static_cast<float>(sample + i); });
        sample += 256;
        bench.run(*node);
    }
    // int(48,000 / 180) = int(266.67) = 266.
    EXPECT_EQ(node->samplesPerPoint(), 266);
    // 1,280 samples give 4 complete points; the 216 samples left over belong to a point not yet
    // written, so the index stands at 4.
    EXPECT_EQ(bench.area().load<int32_t>(record, layout::scopeIndex), 1280 / 266);
    // Point 1: samples 266 ... 531, its first sample the last of point 0.
    EXPECT_EQ(bench.area().loadFloat(record, layout::scopePoints + 8), 265.0f);
    EXPECT_EQ(bench.area().loadFloat(record, layout::scopePoints + 12), 531.0f);
    helper->applyShouldBeUpdatedByEngine(false);
    EXPECT_FALSE(bench.run(*node)) << "the helper gates the callback";
}

TEST(AnalysisNodes, PolyphonicObserverWritesTheActiveVoices)
{
    NodeBench bench(64, 48000.0, 4);
    auto observer = bench.object<zrv::core::PolyphonicObserverAtom>(core()->getPolyphonicObserverAtomClass());
    observer->setDimensionsRaw(2);
    auto* helper = bench.helper(*observer);
    const int32_t record = bench.area().allocate(layout::polyBytes);
    helper->applySharedMemoryId(record);
    auto* node = dynamic_cast<zrv::core::PolyphonicObserverAtomNode*>(&bench.attach(*observer));
    ASSERT_NE(node, nullptr);
    node->setVoiceCount(4); // the voice count message of the enclosing module
    std::vector<AudioOutport*> inputs;
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t d = 0; d < 2; ++d) {
            inputs.push_back(&bench.audio(1));
            // The value names its source: voice 3, dimension 1 gets 31. A mix-up of voices or
            // dimensions would show at once.
            setConstant(*inputs.back(), {static_cast<float>(10 * v + d)});
            bench.connectVoice(*node, d, v, *inputs.back());
        }
    // Voices 1 and 3 count as active, the second although it is already released; the two that are
    // off must be skipped.
    bench.module().states = {FakeModule::VoiceState::off, FakeModule::VoiceState::playing, FakeModule::VoiceState::off,
                             FakeModule::VoiceState::released};
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(bench.area().load<int32_t>(record, layout::polyCount), 2);
    EXPECT_EQ(bench.area().loadFloat(record, layout::polyVoices + 0), 10.0f);
    EXPECT_EQ(bench.area().loadFloat(record, layout::polyVoices + 4), 11.0f);
    EXPECT_EQ(bench.area().loadFloat(record, layout::polyVoices + 8), 0.0f) << "dimension 3 of 2";
    // A voice takes three floats whatever the dimensions in use, and active voices are packed
    // without gaps, so voice 3 follows voice 1 at byte 12.
    EXPECT_EQ(bench.area().loadFloat(record, layout::polyVoices + 12), 30.0f);
    // Switching updates off sets the count to zero without another block.
    helper->applyShouldBeUpdatedByEngine(false);
    EXPECT_EQ(bench.area().load<int32_t>(record, layout::polyCount), 0) << "idle";
}

} // namespace

namespace {

// A node of class cls with a record of `bytes`, fed by one source of `code`.
template <typename Atom>
struct Probe {
    // Same order as the other fixtures: the record is applied first and the node attached after
    // it. The input is left to the test, since the port type differs from atom to atom.
    Probe(NodeBench& bench, ostrel::core::ClassDefinition* cls, uint32_t bytes) : atom(bench.object<Atom>(cls))
    {
        helper = bench.helper(*atom);
        record = bench.area().allocate(bytes);
        helper->applySharedMemoryId(record);
        node = &bench.attach(*atom);
    }
    base::core::SmartPtr<Atom> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    int32_t record = -1;
    EngineNode* node = nullptr;
};

TEST(AnalysisNodes, BooleanObserverAndNoteLedShowTheirInputs)
{
    NodeBench bench;
    Probe<zrv::core::BooleanObserverAtom> observer(bench, core()->getBooleanObserverAtomClass(), 1);
    EventOutport& bools = bench.events(25);
    bench.connect(*observer.node, 0, bools);
    // True at frame 4, false at frame 9: the record shows 1, so the first event counts, where the
    // int observer above takes the last.
    pushBool(bools, at(4), true);
    pushBool(bools, at(9), false);
    bench.run(*observer.node);
    EXPECT_EQ(bench.area().load<uint8_t>(observer.record, 0), 1) << "the block's first event";

    Probe<zrv::core::NoteLedAtom> led(bench, core()->getNoteLedAtomClass(), 4);
    EventOutport& notes = bench.events(12);
    bench.connect(*led.node, 0, notes);
    // Key 60 is held on two channels. The note-off on channel 2 releases that channel's note
    // alone, so the LED stays lit until channel 3 lets go too.
    pushNote(notes, noteOn(at(0), 60, 1.0f, 2));
    pushNote(notes, noteOn(at(1), 60, 1.0f, 3));
    pushNote(notes, noteOff(at(2), 60, 0.0f, 2));
    bench.run(*led.node);
    EXPECT_EQ(bench.area().load<int32_t>(led.record, 0), 1) << "channel 3 still holds key 60";
    notes.buffer()->setCount(0);
    pushNote(notes, noteOff(at(0), 60, 0.0f, 3));
    bench.run(*led.node);
    EXPECT_EQ(bench.area().load<int32_t>(led.record, 0), 0);
}

TEST(AnalysisNodes, ValueLedWritesOnTicksWhenTheValueMoves)
{
    NodeBench bench;
    Probe<zrv::core::ValueLedAtom> led(bench, core()->getValueLedAtomClass(), 4);
    AudioOutport& value = bench.audio(1);
    bench.connect(*led.node, 0, value);
    setConstant(value, {0.5f});
    // Run without an analysis tick, so the 0.5 must not reach the record yet.
    bench.run(*led.node, 0, false);
    EXPECT_EQ(bench.area().loadFloat(led.record, 0), 0.0f) << "only on ticks";
    bench.run(*led.node, 0, true);
    EXPECT_EQ(bench.area().loadFloat(led.record, 0), 0.5f);
    setConstant(value, {0.5015f});
    bench.run(*led.node, 0, true);
    EXPECT_EQ(bench.area().loadFloat(led.record, 0), 0.5f) << "moved by less than 0.002";
    // 0.503 is 0.003 away from the 0.5 last written but just 0.0015 from the 0.5015 last seen. The
    // write shows that the change is measured against the written value.
    setConstant(value, {0.503f});
    bench.run(*led.node, 0, true);
    EXPECT_EQ(bench.area().loadFloat(led.record, 0), 0.503f);
}

TEST(AnalysisNodes, SpectrumReadoutWritesThePowersOfEachSpectrum)
{
    NodeBench bench;
    auto readout = bench.object<zrv::core::SpectrumReadoutComponent>(core()->getSpectrumReadoutComponentClass());
    // Order 64 means 66 floats per spectrum, 33 complex bins, of which the first 32 are published.
    // That makes a record of 4 + 32 x 4 = 132 bytes.
    readout->setFftOrderRaw(zrv::core::FftOrder::k64());
    auto* helper = bench.helper(*readout);
    const int32_t record = bench.area().allocate(4 + 32 * 4);
    helper->applySharedMemoryId(record);
    EngineNode& node = bench.attach(*readout);
    EventOutport& spectra = bench.events(engine::kCustomEventPortFlag | 8);
    bench.connect(node, 0, spectra);
    std::vector<float> spectrum(66);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = static_cast<float>(i) * 0.5f;
    // {int32 time, the spectrum's address} without padding.
    std::byte event[12] = {};
    const float* pointer = spectrum.data();
    // The address starts at byte 4 of the event and is not aligned there, so it is copied as
    // bytes. The event holds just the address; spectrum has to live until the node has run.
    std::memcpy(event + 4, &pointer, sizeof pointer);
    pushRecord(spectra, event, sizeof event);
    pushRecord(spectra, event, sizeof event);
    bench.run(node);
    EXPECT_EQ(bench.area().load<int32_t>(record, layout::spectrumCounter), 1) << "two spectra: counters 0, 1";
    for (size_t k = 0; k < 32; ++k) {
        // With values of i x 0.5, bin k is (k, k + 0.5): bin 1 gives 1 + 2.25 = 3.25. The values
        // are exact in float, so EXPECT_EQ can be used.
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        EXPECT_EQ(bench.area().loadFloat(record, layout::spectrumPowers + k * 4), re * re + im * im) << k;
    }
}

} // namespace
