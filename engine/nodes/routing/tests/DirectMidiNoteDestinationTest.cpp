// The direct MIDI note destination against a virtual loop-back pair: what
// its blocks send arrives at the pair's input, read there with its arrival
// times on the MIDI output queue's clock. The test carries out the
// provider's requests itself, as the MIDI sender thread would.
#include "engine/nodes/routing/DirectMidiNoteDestinationNode.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/DirectMidiNoteDestination.h"
#include "engine/model/core/routing/SelectableNoteSource.h"

#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiOutputQueue.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/WindowsMidi.h"

#include "testing/atoms/NodeBench.h"

#include "platform/winmm/VirtualMidiPorts.h"

#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using base::core::SmartPtr;
using base::core::String;
using engine::NoteEvent;
using platform::winmm::TapEntry;
using platform::winmm::VirtualMidiPorts;

constexpr int32_t kOutputIndex = 5;
constexpr int32_t kInputIndex = 9;

// Event times count 256ths of a sample frame, so frame 40 becomes 10240 and a 256-frame block
// spans times 0 to 65535.
constexpr int32_t at(int32_t frame) { return frame * 256; }

// Short messages and system exclusive that reached the pair's input.
struct Arrival {
    uint32_t message; // 0 for a long message
    std::vector<uint8_t> bytes;
    // Nanoseconds on the queue's clock, taken from the tap. Long messages are filled in with 0, so
    // only short ones can be checked for timing.
    uint64_t time;
};

// Carries out the queued requests (opens, sends) as the sender thread does.
void carryOutRequests()
{
    // Runs until the queue is empty, on the test's own thread. Opens and closes have therefore
    // been carried out when this returns.
    while (MidiSystem::SysexMessagePtr request = MidiSystem::getRequestQueue().pop())
        MidiSystem::carryOutRequest(*request);
}

// Builds expected values with the node's own packing, so a change of that layout moves the
// expectation along with the sent message.
uint32_t shortMessage(uint32_t status, uint32_t data1, uint32_t data2)
{
    return zrv::core::DirectMidiNoteDestinationNode::pack(status, data1, data2);
}

// A loop-back pair "Loop": the destination's output is its index 5, the far
// end is input 9. Every test starts and ends without ports or devices.
class DirectMidiTest : public ::testing::Test {
protected:
    // If an assertion here fails, gtest skips the test body but still runs TearDown, which
    // therefore has to cope with a null node and destination.
    void SetUp() override
    {
        base::core::initPoolAllocator();
        static const base::core::SchedulerCalls granted{
            [](pthread_t, int, int) { return 0; },
            [](pid_t, int) { return 0; },
        };
        base::core::setSchedulerCalls(&granted);
        reset();
        mPair = VirtualMidiPorts::addLoopbackPair(String("Loop"));
        // The refresh has to follow addLoopbackPair, because the device lookup below needs the new
        // ports to be listed.
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        MidiSystem::MidiInput* input = MidiSystem::openMidiInputDevice(String("Loop"), kInputIndex);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->open());
        // Emptied last, so that the tap holds nothing from the opening of the input and arrivals()
        // counts the test's own messages only.
        VirtualMidiPorts::clearTap();
    }
    void TearDown() override
    {
        node = nullptr;
        destination = nullptr; // closes the output through the provider
        // The close is itself a queued request. It has to be carried out before reset() clears the
        // device tables and removes the ports.
        carryOutRequests();
        reset();
        base::core::setSchedulerCalls(nullptr);
    }

    // Pending requests go first, while the devices they refer to still exist. Then the tables and
    // ports go, and the refresh brings the device list in line with the now empty port set. The
    // incoming queue is emptied last, since a long message left there would be counted by the next
    // test's arrivals().
    static void reset()
    {
        carryOutRequests();
        MidiSystem::clearMidiDeviceTables();
        VirtualMidiPorts::reset();
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        while (MidiSystem::getIncomingQueue().pop()) {}
    }

    // The destination's node on the bench, its output open.
    void makeDestination(int32_t index = kOutputIndex)
    {
        // The name and index are set before attach() creates the node, so the node starts out with
        // the device it is to open.
        destination = object<zrv::core::DirectMidiNoteDestination>(core()->getDirectMidiNoteDestinationClass());
        destination->setMidiDeviceNameRaw(String("Loop"));
        destination->setMidiDeviceIndexRaw(index);
        node = dynamic_cast<zrv::core::DirectMidiNoteDestinationNode*>(&bench.attach(*destination));
        ASSERT_NE(node, nullptr);
        // Opening is only requested by the node. Until the request is carried out here, the output
        // is not open.
        carryOutRequests();
    }

    // A selectable note source of the channel feeding the destination; its
    // events are the test's.
    engine::EventBuffer<NoteEvent>& addSource(int32_t channel)
    {
        // The fixture holds a reference, so the source lives on after this function returns.
        sources.push_back(object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass()));
        sources.back()->setMidiChannelRaw(channel);
        engine::EventOutport& port = bench.events(12);
        dynamic_cast<zrv::core::NoteSourceNode*>(sources.back()->provideNode())->setOutput(&port);
        destination->insertSource(sources.back().get(), destination->getSourceCount());
        // The test fills this buffer directly. It has to clear() it between blocks, or the old
        // events are offered to the node again.
        return static_cast<engine::EventBuffer<NoteEvent>&>(*port.buffer());
    }

    // One block stamped now on the queue's clock at `rate`, its requests
    // carried out.
    void block(double rate = 48000.0)
    {
        time.frames = 256;
        time.sampleRate = rate;
        // Frame 0 of the block is due at this moment and frame f is due f / rate seconds later. At
        // 48000 Hz the 256 frames cover about 5.3 ms.
        time.timeStamp = static_cast<int64_t>(MidiSystem::MidiQueueClock::system().now());
        node->processBlock(&time);
        // The node's sends wait as requests until this call, and without it nothing would reach
        // the input.
        carryOutRequests();
    }

    // Waits until n messages arrived (a generous bound only keeps a broken
    // build from hanging), then answers every arrival so far.
    std::vector<Arrival> arrivals(size_t n)
    {
        // Polls two places: the tap, which keeps its entries and is reread from the start on each
        // pass, and the incoming queue, which gives up each long message once. Long messages are
        // listed after the short ones whatever their real order. On a timeout the result is
        // shorter than n, so callers check its size or contents.
        std::vector<Arrival> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            seen.clear();
            for (const TapEntry& entry : VirtualMidiPorts::getTap())
                if (entry.port == mPair.input && entry.kind == TapEntry::INPUT_DATA)
                    seen.push_back({entry.message, {}, entry.time});
            // Popping removes the record, so long messages are collected in mLong to survive
            // further passes and later calls.
            while (MidiSystem::SysexMessagePtr record = MidiSystem::getIncomingQueue().pop())
                if (record->kind == MidiSystem::SysexMessage::LONG_MESSAGE)
                    mLong.push_back({0, {record->bytes.data(), record->bytes.data() + record->bytes.size()}, 0});
            for (const Arrival& a : mLong)
                seen.push_back(a);
            // Returns as soon as n are there. A surplus message that comes later is missed unless
            // the caller waits first.
            if (seen.size() >= n || std::chrono::steady_clock::now() > deadline)
                return seen;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Short messages only, in arrival order.
    std::vector<uint32_t> messages(size_t n)
    {
        // The count n covers long messages too, although they are dropped from the result here.
        std::vector<uint32_t> out;
        for (const Arrival& a : arrivals(n))
            if (a.bytes.empty())
                out.push_back(a.message);
        return out;
    }
    // Lets anything late arrive.
    std::vector<uint32_t> settledMessages(size_t n)
    {
        // 30 ms is well over the 5.3 ms of a default block, so an unwanted extra message has time
        // to arrive and breaks the exact comparison in the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return messages(n);
    }

    // Members are destroyed in reverse order, so the bench, declared first, outlives the sources
    // and the destination whose nodes use its ports.
    NodeBench bench;
    engine::BlockTimeInfo time;
    std::vector<SmartPtr<zrv::core::SelectableNoteSource>> sources;
    SmartPtr<zrv::core::DirectMidiNoteDestination> destination;
    // Not owned here. It has to be cleared whenever the destination is released.
    zrv::core::DirectMidiNoteDestinationNode* node = nullptr;

private:
    platform::winmm::LoopbackPair mPair{};
    // Long messages popped so far in this test, kept because the incoming queue hands them out
    // only once.
    std::vector<Arrival> mLong;
};

// The status goes in the low byte and the data bytes above it: 0xB5, 7, 100 gives 0x6407B5.
NoteEvent wrapped(int32_t time, uint32_t status, uint32_t data1, uint32_t data2)
{
    NoteEvent event = note(time, NoteEvent::WRAPPED_MIDI_EVENT, 0);
    event.midiMessage = status | (data1 << 8) | (data2 << 16);
    return event;
}

// With a ramp of 0 the value applies at once. A ramp of r spreads the change over r + 1 samples,
// so 511 moves it by 1/512 of the way per sample.
NoteEvent pressure(int32_t time, int32_t key, float value, int32_t ramp)
{
    NoteEvent event(time, 0, key, NoteEvent::PRESSURE_EXPRESSION, value, ramp);
    return event;
}

// Writes the length and the bytes straight into the event record at the node's fixed offsets. The
// length is stored as given, independent of how many bytes follow, which lets a test state a false
// one. The byte list has to fit in the record behind the data offset.
NoteEvent sysex(int32_t time, int32_t length, std::initializer_list<uint8_t> bytes)
{
    NoteEvent event = note(time, NoteEvent::EMPTY, 0);
    event.eventType = engine::NoteEvent::SYSTEM_EXCLUSIVE;
    auto* record = reinterpret_cast<unsigned char*>(&event);
    std::memcpy(record + engine::NoteEvent::kSysexLengthOffset, &length, sizeof length);
    size_t i = engine::NoteEvent::kSysexDataOffset;
    for (uint8_t b : bytes)
        record[i++] = b;
    return event;
}

TEST_F(DirectMidiTest, OpensItsOutputCountedAndClosesItWithTheNode)
{
    makeDestination();
    EXPECT_TRUE(node->isOutputOpen());
    EXPECT_EQ(MidiSystem::MidiProvider::outputReferenceCount(kOutputIndex), 1);
    // Fetched while the output is open, because the same device object is asked again after the
    // close.
    MidiSystem::MidiOutput* output = MidiSystem::getMidiOutputDevice(kOutputIndex);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->isOpen());
    destination = nullptr;
    node = nullptr;
    carryOutRequests();
    EXPECT_EQ(MidiSystem::MidiProvider::outputReferenceCount(kOutputIndex), 0);
    EXPECT_FALSE(output->isOpen());
}

// Three events give four messages: the second note-on first ends the sounding key with a note-off
// of velocity 0. Its own velocity 0.0 goes out as 1, since a MIDI note-on with velocity 0 means
// note-off. The release velocity 0.5 becomes 64.
TEST_F(DirectMidiTest, ANoteOnForASoundingKeyGivesNoteOffThenNoteOn)
{
    makeDestination();
    auto& notes = addSource(0);
    notes.push(note(at(0), NoteEvent::NOTE_ON, 60, 0, 1.0f));
    block();
    notes.clear();
    notes.push(note(at(0), NoteEvent::NOTE_ON, 60, 0, 0.0f));
    block();
    notes.clear();
    notes.push(note(at(0), NoteEvent::NOTE_OFF, 60, 0, 0.5f));
    block();
    EXPECT_EQ(settledMessages(4), (std::vector<uint32_t>{shortMessage(0x90, 60, 127), shortMessage(0x80, 60, 0),
                                                         shortMessage(0x90, 60, 1), shortMessage(0x80, 60, 64)}));
}

// The note is pushed first yet goes out last. For a channel message the low four bits of the
// status are replaced by the source's channel, so 0xB5 becomes 0xB3. In 0xF8 those bits are part
// of the message type, and replacing them would turn it into 0xF3.
TEST_F(DirectMidiTest, AtOneSampleWrappedMessagesGoBeforeNotesAndSystemMessagesKeepTheirStatus)
{
    makeDestination();
    auto& notes = addSource(3);
    notes.push(note(at(8), NoteEvent::NOTE_ON, 62, 0, 1.0f));
    notes.push(wrapped(at(8), 0xB5, 7, 100)); // channel 5 becomes 3
    notes.push(wrapped(at(8), 0xF8, 0, 0));
    block();
    EXPECT_EQ(settledMessages(3),
              (std::vector<uint32_t>{shortMessage(0xB3, 7, 100), 0xF8, shortMessage(0x93, 62, 127)}));
}

// Channels count from 0 and land in the low four bits of the status: 1 gives 0x91 and 9 gives
// 0x99.
TEST_F(DirectMidiTest, TwoSourcesGoOutOnTheirOwnChannels)
{
    makeDestination();
    auto& first = addSource(1);
    auto& second = addSource(9);
    first.push(note(at(0), NoteEvent::NOTE_ON, 40, 0, 1.0f));
    second.push(note(at(0), NoteEvent::NOTE_ON, 41, 0, 1.0f));
    block();
    EXPECT_EQ(settledMessages(2), (std::vector<uint32_t>{shortMessage(0x91, 40, 127), shortMessage(0x99, 41, 127)}));
}

// Two messages are expected from three blocks. Key 60's pressure 0.5 goes out once as 64, and key
// 50, which never got a note-on, stays silent.
TEST_F(DirectMidiTest, PressureIsSentOnceForAChangedValueAndOnlyForSoundingKeys)
{
    makeDestination();
    auto& notes = addSource(0);
    notes.push(pressure(at(0), 50, 0.9f, 0)); // no note-on sent: nothing
    notes.push(note(at(0), NoteEvent::NOTE_ON, 60, 0, 1.0f));
    notes.push(pressure(at(0), 60, 0.5f, 0));
    block();
    notes.clear();
    notes.push(pressure(at(0), 60, 0.5f, 0)); // the same value again
    block();
    block();
    EXPECT_EQ(settledMessages(2), (std::vector<uint32_t>{shortMessage(0x90, 60, 127), shortMessage(0xA0, 60, 64)}));
}

// Two sources on one channel advance the keys' ramps once a block: a glide
// over 256 samples takes two blocks however many sources there are.
TEST_F(DirectMidiTest, RampsAdvanceOnceABlockWhateverTheSourcesOnAChannel)
{
    // One advance of 256 samples brings the ramp to 256/512 = 0.5, sent as 64. Were it advanced
    // once per source, the two sources would take it to 1.0 and 127 would arrive instead.
    makeDestination();
    auto& first = addSource(0);
    auto& second = addSource(0);
    first.push(note(at(0), NoteEvent::NOTE_ON, 60, 0, 1.0f));
    first.push(pressure(at(0), 60, 1.0f, 511)); // 1/512 a sample
    block();
    first.clear();
    second.clear();
    block(); // 256 samples: 0.5
    EXPECT_EQ(settledMessages(2), (std::vector<uint32_t>{shortMessage(0x90, 60, 127), shortMessage(0xA0, 60, 64)}));
}

TEST_F(DirectMidiTest, SystemExclusiveArrivesWholeAndBadLengthsSendNothing)
{
    makeDestination();
    auto& notes = addSource(0);
    // The two refused events come before the good one in the same block, so this also shows that a
    // refusal doesn't stop the events behind it.
    notes.push(sysex(at(1), -1, {0xF0, 0x01, 0xF7}));
    notes.push(sysex(at(1), 4000, {0xF0, 0x01, 0xF7}));
    notes.push(sysex(at(2), 10, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x55, 0xF7}));
    block();
    // arrivals(1) returns at the first message, so the wait gives a wrongly sent one time to show
    // up and fail the size check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::vector<Arrival> seen = arrivals(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes, (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x55, 0xF7}));
    EXPECT_EQ(node->refusedSysexCount(), 2u);
}

TEST_F(DirectMidiTest, TimeStampsFollowTheSamplePositionOnTheQueuesClock)
{
    makeDestination();
    auto& notes = addSource(0);
    // 1000 samples a second: sample 40 is due 40 ms after the block's stamp.
    for (int32_t k = 0; k < 4; ++k)
        notes.push(note(at(k * 40), NoteEvent::NOTE_ON, 70 + k, 0, 1.0f));
    // At this rate the 256 frames last 256 ms, so all four notes, due at 0, 40, 80 and 120 ms,
    // belong to one block.
    block(1000.0);
    const std::vector<Arrival> seen = arrivals(4);
    ASSERT_EQ(seen.size(), 4u);
    const auto stamp = static_cast<uint64_t>(time.timeStamp);
    for (int32_t k = 0; k < 4; ++k) {
        // 40000000 ns is 40 ms, so the note with k = 3 is due 120 ms after the stamp. The check
        // allows 200 us of earliness and sets no upper limit.
        const uint64_t due = stamp + static_cast<uint64_t>(k) * 40000000u;
        // The queue sends at most 100 us early; late is the machine's.
        EXPECT_GE(seen[static_cast<size_t>(k)].time + 200000u, due) << k;
        if (k > 0) {
            EXPECT_GT(seen[static_cast<size_t>(k)].time, seen[static_cast<size_t>(k) - 1].time) << k;
        }
    }
}

// A block's stamp, as the engine writes it, reads on the clock the MIDI
// output queue schedules on.
TEST(DirectMidiClock, TheEnginesBlockStampIsOnTheOutputQueuesClock)
{
    SmartPtr<ChannelDevice> device(new ChannelDevice(2, 2));
    PlainEngine engine(device.get());
    // The engine's stamp has to fall between two readings of the queue's clock taken around
    // beginBlock(), which a clock with another starting point or unit would not satisfy.
    const uint64_t before = MidiSystem::MidiQueueClock::system().now();
    engine.beginBlock();
    const uint64_t after = MidiSystem::MidiQueueClock::system().now();
    const auto stamp = static_cast<uint64_t>(engine.timeInfo().timeStamp);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST(DirectMidiNoteDestination, VelocityAndPressureBytes)
{
    using Node = zrv::core::DirectMidiNoteDestinationNode;
    // The rows fit a scale of 127 with halves rounded away from zero: 0.5 gives 63.5 and so 64,
    // 0.996 gives 126.49 and so 126. Velocity is held to 1..127, never 0, because that would read
    // as a note-off. Pressure is held to -128..127, and NaN falls to 1 and 0.
    const struct {
        float value;
        uint32_t velocity;
        int32_t pressure;
    } cases[] = {
        {0.0f, 1, 0},    {1.0f, 127, 127},   {0.5f, 64, 64},
        {-0.5f, 1, -64}, {2.0f, 127, 127},   {-3.0f, 1, -128},
        {1e-3f, 1, 0},   {0.996f, 126, 126}, {std::numeric_limits<float>::quiet_NaN(), 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Node::velocityByte(c.value), c.velocity) << c.value;
        EXPECT_EQ(Node::pressureValue(c.value), c.pressure) << c.value;
    }
}

TEST(DirectMidiNoteDestination, WithoutADeviceTheStepSendsNothing)
{
    NodeBench bench;
    base::core::initPoolAllocator();
    // Requests left by earlier tests are dropped, not carried out, since the final check needs a
    // queue that was empty at the start.
    while (MidiSystem::getRequestQueue().pop()) {}
    auto destination = object<zrv::core::DirectMidiNoteDestination>(core()->getDirectMidiNoteDestinationClass());
    destination->setMidiDeviceIndexRaw(-1);
    auto* node = dynamic_cast<zrv::core::DirectMidiNoteDestinationNode*>(&bench.attach(*destination));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->isOutputOpen());
    auto source = object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass());
    engine::EventOutport& port = bench.events(12);
    dynamic_cast<zrv::core::NoteSourceNode*>(source->provideNode())->setOutput(&port);
    destination->insertSource(source.get(), 0);
    // Gives the step a note it would otherwise have to send.
    static_cast<engine::EventBuffer<NoteEvent>&>(*port.buffer()).push(note(0, NoteEvent::NOTE_ON, 60));
    engine::BlockTimeInfo time;
    time.frames = 256;
    time.sampleRate = 48000.0;
    node->processBlock(&time);
    // Nothing in this test carries requests out, so an empty queue shows that neither attaching
    // the node nor the block asked for an open or a send.
    EXPECT_TRUE(MidiSystem::getRequestQueue().isEmpty());
}

} // namespace
