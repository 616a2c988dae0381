// The port observers' nodes made from their model objects on the node bench,
// watching outports of a stand-in node; records handed out by the user
// interface's side of the area and read back by its own offsets.
#include "engine/nodes/analysis/PortObserverNodes.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/ports/PortObserver.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/AudioPortObserver.h"
#include "zorva_core/DiscreteParameterPortObserver.h"
#include "zorva_core/EventPortObserver.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::core::ZorvaCoreModule;

ZorvaCoreModule* core() { return ZorvaCoreModule::instance(); }

// The user interface's offsets of the observer records.
namespace ui {
// The record is packed: the history's 1,024 one-byte slots run from 18 to 1041, the constant flag
// follows at 1042, and the whole is 1,043 bytes. The position is a 16-bit slot index. Event and
// parameter observers use a record of a single 32-bit word.
constexpr size_t value1 = 0, value2 = 4, peak1 = 8, peak2 = 12, position = 16, history = 18, constant = 1042,
                 audioBytes = 1043, wordBytes = 4;
} // namespace ui

// A node whose outports the test sets.
class alignas(64) WatchedNode final : public engine::EngineNode {
public:
    // Not owned: the outports belong to the bench or to the test's stack. Tests may fill the list
    // after the node exists, but before they observe.
    std::vector<engine::Outport*> ports;
    // at() throws on a bad index, and inside a noexcept function that ends the program. An
    // observer that skipped its check against the outport count would therefore stop the test run
    // instead of reading a stray pointer.
    engine::Outport* getOutport(uint32_t index) noexcept override { return ports.at(index); }
    uint32_t getNodeOutportCount() const noexcept override { return static_cast<uint32_t>(ports.size()); }
};

// An observer of `cls` watching port `index` of a watched object whose node
// is `watched` (none when null), with a record of `bytes`.
struct Observer {
    // The model is wired completely, with helper, observed object and port index, before attach
    // makes the node from it. The index is passed on unchecked, so that tests can aim at ports
    // that do not exist.
    Observer(NodeBench& bench, ostrel::core::ClassDefinition* cls, WatchedNode* watched, int32_t index, uint32_t bytes)
        : observed(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass())),
          model(bench.object<zrv::core::PortObserver>(cls))
    {
        if (watched != nullptr)
            observed->setNode(watched);
        auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
        record = bench.area().allocate(bytes);
        helper->applySharedMemoryId(record);
        model->setEngineSharedMemoryHelperRaw(helper.get());
        model->setEngineObjectRaw(observed.get());
        model->setPortIndexRaw(index);
        node = dynamic_cast<zrv::core::PortObserverNode*>(&bench.attach(*model));
    }
    // The watched node lives on the test's stack. Clearing the pointer here keeps the observed
    // object, which the bench may still know, from naming a node that is gone. It works because
    // tests declare the bench and the watched node before their observers.
    ~Observer() { observed->setNode(nullptr); }

    // Calls the node directly, since an observer has no process callback for the bench to run.
    // Zero frames stands for the bench's whole block.
    void observe(NodeBench& bench, int32_t frames = 0)
    {
        bench.time().frames(frames > 0 ? frames : bench.blockSize());
        node->observe(&bench.time().build());
    }

    // Stands in for the engine object whose port is watched; the observer finds the watched node
    // through it.
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> observed;
    base::core::SmartPtr<zrv::core::PortObserver> model;
    int32_t record = -1;
    // Found by a dynamic cast from what attach returned, so it is null if the class under test
    // makes another kind of node.
    zrv::core::PortObserverNode* node = nullptr;
};

// The watched node has no outports here; making the observers and looking up the observed node
// must not need one.
TEST(PortObserverNodes, EachClassMakesItsNodeWithAHelperNodeItOwns)
{
    NodeBench bench;
    WatchedNode watched;
    Observer audio(bench, core()->getAudioPortObserverClass(), &watched, 0, ui::audioBytes);
    Observer values(bench, core()->getDiscreteParameterPortObserverClass(), &watched, 0, ui::wordBytes);
    Observer events(bench, core()->getEventPortObserverClass(), &watched, 0, ui::wordBytes);
    EXPECT_NE(dynamic_cast<zrv::core::AudioPortObserverNode*>(audio.node), nullptr);
    EXPECT_NE(dynamic_cast<zrv::core::DiscreteParameterPortObserverNode*>(values.node), nullptr);
    EXPECT_NE(dynamic_cast<zrv::core::EventPortObserverNode*>(events.node), nullptr);
    ASSERT_NE(audio.node->helperNode(), nullptr);
    // The observer made its helper's node itself and is entered as that node's parent.
    EXPECT_EQ(audio.node->helperNode()->getParent(), audio.node);
    EXPECT_EQ(audio.node->observedNode(), &watched);
    EXPECT_TRUE(audio.node->getProcessCallback().isEmpty()) << "observers are not part of the graph";
}

TEST(PortObserverNodes, AudioValuesPeaksAndConstantFlag)
{
    NodeBench bench;
    WatchedNode watched;
    engine::AudioOutport& stereo = bench.audio(2);
    engine::AudioOutport& mono = bench.audio(1);
    engine::AudioOutport& quad = bench.audio(4);
    watched.ports = {&stereo, &mono, &quad};
    Observer left(bench, core()->getAudioPortObserverClass(), &watched, 0, ui::audioBytes);
    Observer single(bench, core()->getAudioPortObserverClass(), &watched, 1, ui::audioBytes);
    Observer four(bench, core()->getAudioPortObserverClass(), &watched, 2, ui::audioBytes);
    auto& area = bench.area();

    // Peaks are magnitudes: the right channel's -0.25 is kept as the value but gives a peak of
    // 0.25.
    setConstant(stereo, {0.5f, -0.25f});
    left.observe(bench);
    EXPECT_FLOAT_EQ(area.loadFloat(left.record, ui::value1), 0.5f);
    EXPECT_FLOAT_EQ(area.loadFloat(left.record, ui::value2), -0.25f);
    EXPECT_FLOAT_EQ(area.loadFloat(left.record, ui::peak1), 0.5f);
    EXPECT_FLOAT_EQ(area.loadFloat(left.record, ui::peak2), 0.25f);
    EXPECT_EQ(area.load<uint8_t>(left.record, ui::constant), 1);

    // Left ramps 0..255 / 256, right alternates +-1 with a -3 spike.
    setFrames(stereo, 256, [](int32_t f, uint32_t c) {
        // The ramp's mean is (0 + ... + 255) / 256 / 256 = 255 / 512, and its peak is the last
        // frame, 255 / 256.
        if (c == 0)
            return static_cast<float>(f) / 256.0f;
        // Frame 7 is odd and would be -1. Without the spike the 256 alternating samples cancel
        // out; with it the sum is -2 and the mean -2 / 256. The peak of 3 shows again that the
        // sign is dropped.
        return f == 7 ? -3.0f : (f % 2 == 0 ? 1.0f : -1.0f);
    });
    left.observe(bench);
    // The means are compared with a tolerance because summing 256 floats may round; the peaks are
    // single samples and need none.
    EXPECT_NEAR(area.loadFloat(left.record, ui::value1), 255.0f / 512.0f, 1e-6f);
    EXPECT_NEAR(area.loadFloat(left.record, ui::value2), -2.0f / 256.0f, 1e-6f);
    EXPECT_FLOAT_EQ(area.loadFloat(left.record, ui::peak1), 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(area.loadFloat(left.record, ui::peak2), 3.0f);
    EXPECT_EQ(area.load<uint8_t>(left.record, ui::constant), 0);

    // One channel fills both halves of the record. The mean is (63.75 - 0.75) / 256 = 0.246, while
    // the lone negative sample sets both peaks to 0.75.
    setFrames(mono, 256, [](int32_t f, uint32_t) { return f == 3 ? -0.75f : 0.25f; });
    single.observe(bench);
    const float mean = (255.0f * 0.25f - 0.75f) / 256.0f;
    EXPECT_NEAR(area.loadFloat(single.record, ui::value1), mean, 1e-6f);
    EXPECT_NEAR(area.loadFloat(single.record, ui::value2), mean, 1e-6f);
    EXPECT_FLOAT_EQ(area.loadFloat(single.record, ui::peak1), 0.75f);
    EXPECT_FLOAT_EQ(area.loadFloat(single.record, ui::peak2), 0.75f);

    // Four channels: value 1 is the mean of the even ones, value 2 of the odd ones.
    setConstant(quad, {0.5f, 0.25f, -0.5f, 1.0f});
    // Even channels give (0.5 - 0.5) / 2 = 0 and odd ones (0.25 + 1.0) / 2 = 0.625. Peaks are
    // taken from the single channels and not from the mix, so peak 1 is 0.5 although its mean is
    // 0.
    four.observe(bench);
    EXPECT_FLOAT_EQ(area.loadFloat(four.record, ui::value1), 0.0f);
    EXPECT_FLOAT_EQ(area.loadFloat(four.record, ui::value2), 0.625f);
    EXPECT_FLOAT_EQ(area.loadFloat(four.record, ui::peak1), 0.5f);
    EXPECT_FLOAT_EQ(area.loadFloat(four.record, ui::peak2), 1.0f);
}

// 256 is no multiple of 100, so the observer has to carry the distance to its next sample from
// block to block. Starting afresh in each block would take three samples every time, 36 instead of
// 31.
TEST(PortObserverNodes, HistoryTakesOneSampleEveryHundredFramesAcrossBlocks)
{
    NodeBench bench;
    WatchedNode watched;
    engine::AudioOutport& port = bench.audio(1);
    watched.ports = {&port};
    Observer observer(bench, core()->getAudioPortObserverClass(), &watched, 0, ui::audioBytes);
    auto& area = bench.area();

    int64_t frame = 0;
    uint16_t previous = 0;
    for (int block = 0; block < 12; ++block) {
        // Each sample carries its absolute frame, so a slot tells which frame it took.
        const int64_t start = frame;
        // The history scales by 127 and cuts the fraction, so frame 300 carries 3.5 / 127 and is
        // stored as 3. The added half keeps float rounding from tipping a value into the next
        // whole number.
        setFrames(port, 256,
                  [start](int32_t f, uint32_t) { return (static_cast<float>((start + f) / 100) + 0.5f) / 127.0f; });
        observer.observe(bench);
        frame += 256;
        const uint16_t position = area.load<uint16_t>(observer.record, ui::position);
        const int added = position - previous;
        // Block 0 takes frames 0, 100 and 200, block 1 takes 300, 400 and 500, and block 2, from
        // 512 to 767, just 600 and 700.
        EXPECT_TRUE(added == 2 || added == 3) << "block " << block << " added " << added;
        previous = position;
    }
    EXPECT_EQ(previous, (12 * 256 + 99) / 100) << "one sample per 100 frames, the first at frame 0";
    // The position moves on before the sample is stored, so frame 0 lands in slot 1 and slot n
    // holds n - 1. The position therefore names the newest sample, not the next free slot.
    for (uint16_t slot = 1; slot <= previous; ++slot)
        EXPECT_EQ(area.load<int8_t>(observer.record, ui::history + slot), slot - 1) << "slot " << slot;
    EXPECT_EQ(area.load<int8_t>(observer.record, ui::history), 0) << "the first written slot is 1";
}

TEST(PortObserverNodes, HistoryScalesClampsAndWraps)
{
    // Blocks of 100 frames make each observe call add exactly one history sample.
    NodeBench bench(100);
    WatchedNode watched;
    engine::AudioOutport& port = bench.audio(1);
    watched.ports = {&port};
    Observer observer(bench, core()->getAudioPortObserverClass(), &watched, 0, ui::audioBytes);
    auto& area = bench.area();

    const float samples[] = {-2.0f, 1.0f, 0.5f, -0.999f, 3.0f};
    // -2 and 3 are clamped to the limits of a signed byte. 0.5 * 127 = 63.5 is stored as 63 and
    // -0.999 * 127 = -126.9 as -126: the fraction is cut towards zero, neither rounded nor
    // floored.
    const int8_t stored[] = {-128, 127, 63, -126, 127};
    for (float sample : samples) {
        setConstant(port, {sample});
        observer.observe(bench, 100);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(area.load<int8_t>(observer.record, ui::history + 1 + static_cast<size_t>(i)), stored[i]) << i;

    // 1,019 further samples make 1,024 in all. The first went to slot 1, so the 1,023rd fills slot
    // 1023 and the last one wraps to 0.
    for (int i = 5; i < 1024; ++i)
        observer.observe(bench, 100);
    EXPECT_EQ(area.load<uint16_t>(observer.record, ui::position), 0) << "1,024 samples wrap to slot 0";
}

// For 64-bit buffers the observer reads one frame and neither averages nor searches for a peak.
TEST(PortObserverNodes, DoublePrecisionBuffersGiveTheirFirstFrame)
{
    NodeBench bench;
    WatchedNode watched;
    engine::Audio64Outport stereo(256, 2);
    engine::Audio64Outport mono(256, 1);
    watched.ports = {&stereo, &mono};
    Observer both(bench, core()->getAudioPortObserverClass(), &watched, 0, ui::audioBytes);
    Observer one(bench, core()->getAudioPortObserverClass(), &watched, 1, ui::audioBytes);
    auto& area = bench.area();

    // With this mode set the record's constant flag comes out 0; the mono buffer, whose mode is
    // left as made, gives 1.
    stereo.buffer()->mode = 2;
    stereo.buffer()->samples()[0] = -0.5;
    stereo.buffer()->samples()[1] = 0.125;
    // The samples are interleaved, so this is channel 0 of the second frame. A mean or a true peak
    // would pick up the 0.9.
    stereo.buffer()->samples()[2] = 0.9;
    mono.buffer()->samples()[0] = 0.75;
    both.observe(bench);
    one.observe(bench);
    EXPECT_FLOAT_EQ(area.loadFloat(both.record, ui::value1), -0.5f);
    EXPECT_FLOAT_EQ(area.loadFloat(both.record, ui::value2), 0.125f);
    EXPECT_FLOAT_EQ(area.loadFloat(both.record, ui::peak1), -0.5f) << "64-bit peaks are the values";
    EXPECT_FLOAT_EQ(area.loadFloat(both.record, ui::peak2), 0.125f);
    EXPECT_EQ(area.load<uint8_t>(both.record, ui::constant), 0);
    EXPECT_EQ(area.load<uint16_t>(both.record, ui::position), 0) << "no history";
    // As with 32-bit audio, a single channel is repeated as the second value.
    EXPECT_FLOAT_EQ(area.loadFloat(one.record, ui::value2), 0.75f);
    EXPECT_EQ(area.load<uint8_t>(one.record, ui::constant), 1);
}

TEST(PortObserverNodes, DiscreteParametersGiveTheFirstValueOrZero)
{
    NodeBench bench;
    WatchedNode watched;
    engine::DiscreteParameterOutport ints(24, 8);
    engine::DiscreteParameterOutport bools(25, 8);
    engine::AudioOutport& audio = bench.audio(1);
    watched.ports = {&ints, &bools, &audio};
    Observer intValue(bench, core()->getDiscreteParameterPortObserverClass(), &watched, 0, ui::wordBytes);
    Observer boolValue(bench, core()->getDiscreteParameterPortObserverClass(), &watched, 1, ui::wordBytes);
    Observer other(bench, core()->getDiscreteParameterPortObserverClass(), &watched, 2, ui::wordBytes);
    auto& area = bench.area();

    ints.pushIntEvent(0, -17);
    // A later change within the same block, which must not replace the value at frame 0.
    ints.pushIntEvent(30, 5);
    bools.pushBoolEvent(0, true);
    // Records start out as zeros, so this one is filled first; otherwise the 0 expected below
    // could not be told from nothing having been written.
    std::memset(area.data(other.record), 0x55, 4);
    for (Observer* o : {&intValue, &boolValue, &other})
        o->observe(bench);
    EXPECT_EQ(area.load<int32_t>(intValue.record, 0), -17) << "the first element";
    EXPECT_EQ(area.load<int32_t>(boolValue.record, 0), 1);
    EXPECT_EQ(area.load<int32_t>(other.record, 0), 0) << "an audio port writes 0";

    // An empty buffer writes 0 as well. The observer does not hold on to the last value it saw, so
    // -17 and true both disappear.
    ints.buffer()->clear();
    bools.buffer()->clear();
    intValue.observe(bench);
    boolValue.observe(bench);
    EXPECT_EQ(area.load<int32_t>(intValue.record, 0), 0);
    EXPECT_EQ(area.load<int32_t>(boolValue.record, 0), 0);
}

TEST(PortObserverNodes, EventActivityCountsDownFromTenAfterTheLastEvents)
{
    NodeBench bench;
    WatchedNode watched;
    engine::EventOutport port(13, 8);
    watched.ports = {&port};
    Observer observer(bench, core()->getEventPortObserverClass(), &watched, 0, ui::wordBytes);
    auto& area = bench.area();

    // The word is a countdown and not an event count: any event in the block sets it to 10, and
    // each block without one takes off 1, down to 0.
    port.pushIntEvent(3, 1);
    observer.observe(bench);
    EXPECT_EQ(area.load<int32_t>(observer.record, 0), 10);
    // The bench does not empty this port between calls. Left in place, the event would set the
    // word back to 10 in every block.
    port.buffer()->clear();
    std::vector<int32_t> seen;
    for (int block = 0; block < 12; ++block) {
        observer.observe(bench);
        seen.push_back(area.load<int32_t>(observer.record, 0));
    }
    // The countdown stays at 0 for the last two blocks instead of going negative.
    EXPECT_EQ(seen, (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));
    port.pushIntEvent(0, 2);
    observer.observe(bench);
    EXPECT_EQ(area.load<int32_t>(observer.record, 0), 10) << "new events start again";
}

// Nothing is written without a record of the observer's size, without an
// observed node, or at a port index the node does not have.
TEST(PortObserverNodes, WritesNothingWithoutRecordObservedNodeOrPort)
{
    NodeBench bench;
    WatchedNode watched;
    engine::AudioOutport& port = bench.audio(2);
    watched.ports = {&port};
    setConstant(port, {0.5f, 0.5f});
    // One way to leave the observer without a target or a usable record; the other members of each
    // case stay valid, so that just the named condition can stop the write.
    struct Case {
        const char* name;
        WatchedNode* node;
        int32_t index;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"record one byte short", &watched, 0, ui::audioBytes - 1},
        {"observed object without a node", nullptr, 0, ui::audioBytes},
        {"index past the outports", &watched, 1, ui::audioBytes},
        {"negative index", &watched, -1, ui::audioBytes},
    };
    for (const Case& c : cases) {
        Observer observer(bench, core()->getAudioPortObserverClass(), c.node, c.index, c.bytes);
        observer.observe(bench);
        // Whole words that fit the record are checked, so for 1,043 bytes the last load starts at
        // 1036. The port's constant 0.5 would leave non-zero values among them.
        for (size_t offset = 0; offset + 4 <= c.bytes; offset += 4)
            ASSERT_EQ(bench.area().load<uint32_t>(observer.record, offset), 0u) << c.name << " at " << offset;
        // The observed node is reported even when the record or the index prevents writing; it is
        // null just for the case that has none.
        EXPECT_EQ(observer.node->observedNode(), c.node) << c.name;
    }
    // The event observer checks its index too: 3 is past the single outport.
    Observer events(bench, core()->getEventPortObserverClass(), &watched, 3, ui::wordBytes);
    events.observe(bench);
    EXPECT_EQ(bench.area().load<int32_t>(events.record, 0), 0);
}

// An audio observer aimed at an outport of another class (a peer's port
// index may name any outport) reads nothing of its block and writes
// nothing; its event and parameter blocks are never taken for audio.
TEST(PortObserverNodes, AudioObserverOfAnEventOrParameterPortWritesNothing)
{
    NodeBench bench;
    WatchedNode watched;
    engine::EventOutport notes(13, 8);
    engine::DiscreteParameterOutport ints(24, 8);
    engine::DiscreteParameterOutport bools(25, 8);
    notes.pushIntEvent(0, 1);
    ints.pushIntEvent(0, 7);
    watched.ports = {&notes, &ints, &bools};
    // The observer is made anew for each port, so each check starts from a fresh record.
    for (int32_t index = 0; index < 3; ++index) {
        Observer observer(bench, core()->getAudioPortObserverClass(), &watched, index, ui::audioBytes);
        observer.observe(bench, 256);
        for (size_t offset = 0; offset + 4 <= ui::audioBytes; offset += 4)
            ASSERT_EQ(bench.area().load<uint32_t>(observer.record, offset), 0u) << "port " << index << " at " << offset;
        // The loop above ends at byte 1040, so the flag at 1042 needs a check of its own.
        EXPECT_EQ(bench.area().load<uint8_t>(observer.record, ui::constant), 0) << "port " << index;
    }
}

} // namespace
