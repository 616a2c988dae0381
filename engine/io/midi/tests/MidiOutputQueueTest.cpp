#include "MidiTestSupport.h"

#include "base/core/system/Clock.h"
#include "engine/io/midi/MidiOutputQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace MidiSystem;
using base::core::Semaphore;
using base::core::String;
using miditest::eventually;

constexpr uint64_t kStart = 13'000'000'000'000'000'000ull; // a wall-clock time in 2012
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kUs = 1'000;

// What the wrapped output was given, in order.
class RecordingOutput final : public MidiOutput {
public:
    struct Sent {
        uint32_t message;
        int32_t length; // long messages: their byte count; else -1
        uint64_t due;
        bool wasOpen;
    };

    RecordingOutput() : MidiOutput(String("recorder")) {}

    bool open() override
    {
        mOpen.store(true);
        return true;
    }
    void close() override { mOpen.store(false); }
    bool isOpen() const override { return mOpen.load(); }
    void sendShortMessage(uint32_t message, uint64_t time) override { add({message, -1, time, mOpen.load()}); }
    void sendSysexMessage(MidiBytes bytes, uint64_t time) override
    {
        add({bytes.data()[0], bytes.size(), time, mOpen.load()});
    }
    void flush() override {}
    bool isImmediate() const override { return false; }
    void detach() override {}

    std::vector<Sent> sent()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSent;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSent.size();
    }
    std::vector<uint32_t> messages()
    {
        std::vector<uint32_t> out;
        for (const Sent& s : sent())
            out.push_back(s.message);
        return out;
    }

private:
    void add(const Sent& s)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSent.push_back(s);
    }

    std::atomic<bool> mOpen{false};
    std::mutex mMutex;
    std::vector<Sent> mSent;
};

// A clock that moves only when the test moves it. Its timed wait polls the
// semaphore, so a wait ends on a unit or once the test moves the clock past
// the due time, whatever the machine's speed.
class ManualClock final : public MidiQueueClock {
public:
    explicit ManualClock(uint64_t start) : mNow(start) {}

    uint64_t now() override
    {
        mReads.fetch_add(1);
        return mNow.load();
    }
    bool waitUntil(Semaphore& semaphore, uint64_t due) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mWaits.push_back(due);
            mWaiting = due;
        }
        for (;;) {
            const bool unit = semaphore.waitFor(1);
            if (unit || mNow.load() >= due) {
                std::lock_guard<std::mutex> lock(mMutex);
                mWaiting = 0;
                return unit;
            }
        }
    }

    void set(uint64_t time) { mNow.store(time); }
    int32_t reads() const { return mReads.load(); }
    std::vector<uint64_t> waits()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWaits;
    }
    // Whether the queue's thread is waiting for exactly that time now.
    bool isWaitingFor(uint64_t due)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWaiting == due;
    }

private:
    std::atomic<uint64_t> mNow;
    std::atomic<int32_t> mReads{0};
    std::mutex mMutex;
    std::vector<uint64_t> mWaits;
    uint64_t mWaiting = 0;
};

class OutputQueue : public miditest::MidiTest {
protected:
    OutputQueue()
    {
        auto output = std::make_unique<RecordingOutput>();
        recorder = output.get();
        queue = std::make_unique<MidiOutputQueue>(std::move(output), clock);
    }

    ManualClock clock{kStart};
    RecordingOutput* recorder;
    std::unique_ptr<MidiOutputQueue> queue;
};

TEST_F(OutputQueue, MessagesLeaveByTimeThenByTheOrderPutIn)
{
    ASSERT_TRUE(queue->open());
    queue->sendShortMessage(0xA, kStart + 2 * kMs);
    queue->sendShortMessage(0xB, kStart + 1 * kMs);
    queue->sendShortMessage(0xC, kStart + 1 * kMs);
    ASSERT_TRUE(eventually([&] { return clock.isWaitingFor(kStart + 1 * kMs); }));
    EXPECT_EQ(recorder->count(), 0u);

    clock.set(kStart + 3 * kMs);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 3; }));
    const auto sent = recorder->sent();
    EXPECT_EQ(recorder->messages(), (std::vector<uint32_t>{0xB, 0xC, 0xA}));
    EXPECT_EQ(sent[0].due, kStart + 1 * kMs);
    EXPECT_EQ(sent[1].due, kStart + 1 * kMs);
    EXPECT_EQ(sent[2].due, kStart + 2 * kMs);
    queue->close();
}

TEST_F(OutputQueue, TimeZeroLeavesAtOnceInOrderBeforeLaterMessages)
{
    ASSERT_TRUE(queue->open());
    queue->sendShortMessage(0xD, kStart + 5 * kMs);
    for (uint32_t m : {1u, 2u, 3u})
        queue->sendShortMessage(m, 0);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 3; }));
    const auto sent = recorder->sent();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].message, i + 1);
        EXPECT_EQ(sent[i].due, i + 1) << "0 becomes the counter: due before any wall-clock time";
    }
    ASSERT_TRUE(eventually([&] { return clock.isWaitingFor(kStart + 5 * kMs); }));
    EXPECT_EQ(recorder->count(), 3u);
    clock.set(kStart + 5 * kMs);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 4; }));
    queue->close();
}

// When the thread reads the clock and when it waits: the last known time is
// the clock at the thread's start (kStart) unless a row moves the clock
// before putting the message in.
TEST_F(OutputQueue, SendsWithoutWaitingWithinTheMargins)
{
    struct Row {
        const char* what;
        int64_t due;     // after kStart, ns
        int64_t clockAt; // after kStart, ns, when the message goes in
        bool readsClock; // beyond the start
        bool waits;
    };
    const Row rows[] = {
        {"already past", -1 * static_cast<int64_t>(kMs), 0, false, false},
        {"within 100 us of the last known time: up to 100 us early", 100 * kUs, 0, false, false},
        {"beyond 100 us, within 500 ns of the clock", 300 * kUs, 300 * kUs - 500, true, false},
        {"beyond 100 us and 500 ns", 300 * kUs, 300 * kUs - 501, true, true},
        {"beyond 100 us, the clock already past it", 300 * kUs, 400 * kUs, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ManualClock rowClock(kStart);
        auto output = std::make_unique<RecordingOutput>();
        RecordingOutput& sent = *output;
        MidiOutputQueue rowQueue(std::move(output), rowClock);
        ASSERT_TRUE(rowQueue.open());
        ASSERT_TRUE(eventually([&] { return rowClock.reads() == 1; }));
        rowClock.set(kStart + static_cast<uint64_t>(row.clockAt));
        const uint64_t due = kStart + static_cast<uint64_t>(row.due);
        rowQueue.sendShortMessage(0x90, due);
        if (row.waits) {
            ASSERT_TRUE(eventually([&] { return rowClock.isWaitingFor(due); }));
            rowClock.set(due);
        }
        ASSERT_TRUE(eventually([&] { return sent.count() == 1; }));
        EXPECT_EQ(sent.sent()[0].due, due);
        EXPECT_EQ(rowClock.reads() > 1, row.readsClock);
        EXPECT_EQ(rowClock.waits().size(), row.waits ? 1u : 0u);
        rowQueue.close();
    }
}

TEST_F(OutputQueue, AnEarlierMessageArrivingDuringAWaitGoesFirst)
{
    ASSERT_TRUE(queue->open());
    queue->sendShortMessage(10, kStart + 10 * kMs);
    ASSERT_TRUE(eventually([&] { return clock.isWaitingFor(kStart + 10 * kMs); }));
    queue->sendShortMessage(5, kStart + 5 * kMs);
    ASSERT_TRUE(eventually([&] { return clock.isWaitingFor(kStart + 5 * kMs); }));
    clock.set(kStart + 6 * kMs);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 1 && clock.isWaitingFor(kStart + 10 * kMs); }));
    EXPECT_EQ(recorder->messages(), std::vector<uint32_t>{5});
    clock.set(kStart + 10 * kMs);
    ASSERT_TRUE(eventually([&] { return recorder->count() == 2; }));
    EXPECT_EQ(recorder->messages(), (std::vector<uint32_t>{5, 10}));
    queue->close();
}

TEST_F(OutputQueue, TheMessageAfter1024WaitingIsDroppedAndCounted)
{
    // Closed: everything waits.
    for (uint32_t i = 0; i < MidiOutputQueue::NODE_COUNT; ++i)
        queue->sendShortMessage(i, 0);
    EXPECT_EQ(queue->getFreeNodeCount(), 0);
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    queue->sendSysexMessage(MidiBytes::copyOf(bytes, 3), 0); // its bytes are freed
    queue->sendShortMessage(0xFFFF, 0);
    EXPECT_EQ(queue->getDroppedCount(), 2u);

    ASSERT_TRUE(queue->open());
    ASSERT_TRUE(eventually([&] { return recorder->count() == 1024; }));
    const auto messages = recorder->messages();
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(messages[i], i);
    queue->close();
    EXPECT_EQ(queue->getFreeNodeCount(), MidiOutputQueue::NODE_COUNT);
}

TEST_F(OutputQueue, CloseSendsEverythingHeldBeforeTheOutputCloses)
{
    ASSERT_TRUE(queue->open());
    const uint8_t bytes[] = {0xF0, 0x42, 0x10, 0xF7};
    queue->sendShortMessage(1, kStart + 1000 * kMs);
    queue->sendSysexMessage(MidiBytes::copyOf(bytes, 4), kStart + 2000 * kMs);
    queue->sendShortMessage(3, kStart + 3000 * kMs);
    ASSERT_TRUE(eventually([&] { return clock.isWaitingFor(kStart + 1000 * kMs); }));
    queue->close();
    const auto sent = recorder->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].length, 4);
    EXPECT_EQ(sent[1].message, 0xF0u);
    for (const auto& s : sent)
        EXPECT_TRUE(s.wasOpen);
    EXPECT_FALSE(queue->isOpen());
    EXPECT_FALSE(queue->isRunning());

    // Put in while closed: they wait for the next open.
    queue->sendShortMessage(4, 0);
    queue->sendShortMessage(5, kStart);
    EXPECT_EQ(recorder->count(), 3u);
    ASSERT_TRUE(queue->open());
    ASSERT_TRUE(eventually([&] { return recorder->count() == 5; }));
    EXPECT_EQ(recorder->messages(), (std::vector<uint32_t>{1, 0xF0, 3, 4, 5}));
}

TEST_F(OutputQueue, OpenFailsWhenTheWrappedOutputDoesAndStartsWhenItIsOpenAlready)
{
    // A system output that is not listed does not open.
    MidiOutputQueue closed(std::make_unique<WindowsMidiOutput>(String("Nowhere")));
    EXPECT_FALSE(closed.open());
    EXPECT_FALSE(closed.isRunning());

    auto output = std::make_unique<RecordingOutput>();
    ASSERT_TRUE(output->open());
    RecordingOutput& sent = *output;
    MidiOutputQueue running(std::move(output), clock);
    EXPECT_TRUE(running.isRunning());
    running.sendShortMessage(7, 0);
    ASSERT_TRUE(eventually([&] { return sent.count() == 1; }));
}

// Producers put messages in while the sender thread opens and closes the
// queue: each message is sent exactly once or counted as dropped, and every
// node comes back to the free list.
TEST_F(OutputQueue, OpenCloseCyclesWithMessagesInFlightLoseNoNode)
{
    constexpr int kProducers = 3;
    std::atomic<bool> producing{true};
    std::atomic<uint32_t> put{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            const uint8_t bytes[] = {0xF0, 0x00, 0xF7};
            // A producer whose messages are all dropped puts millions a
            // second: it stops where its 24-bit part of the id would wrap.
            for (uint32_t i = 0; producing.load() && i <= 0xFFFFFF; ++i) {
                const uint32_t id = static_cast<uint32_t>(p) << 24 | (i & 0xFFFFFF);
                if (i % 7 == 0)
                    queue->sendSysexMessage(MidiBytes::copyOf(bytes, 3), kStart + 1000 * kMs);
                else
                    queue->sendShortMessage(id, i % 2 ? 0 : kStart + 1000 * kMs);
                put.fetch_add(1);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_TRUE(queue->open());
        std::this_thread::yield();
        queue->close();
    }
    producing.store(false);
    for (auto& t : producers)
        t.join();
    ASSERT_TRUE(queue->open());
    queue->close();

    EXPECT_EQ(recorder->count() + queue->getDroppedCount(), put.load());
    EXPECT_EQ(queue->getFreeNodeCount(), MidiOutputQueue::NODE_COUNT);
    std::set<uint32_t> shortIds;
    for (const auto& s : recorder->sent()) {
        if (s.length < 0) {
            EXPECT_TRUE(shortIds.insert(s.message).second) << "sent twice: " << s.message;
        }
    }
}

// On the system clock, through the system output: the tap sees each message
// no earlier than its time allows (at most 100 us early), in order.
TEST_F(OutputQueue, OnTheSystemClockMessagesLeaveInOrderAndNeverTooEarly)
{
    namespace winmm = platform::winmm;
    const int32_t port = winmm::VirtualMidiPorts::addOutput(String("Synth"));
    WindowsMidiApi::getInstance().refreshDevices();
    MidiOutputQueue system(std::make_unique<WindowsMidiOutput>(String("Synth")));
    ASSERT_TRUE(system.open());
    winmm::VirtualMidiPorts::clearTap();
    const uint64_t now = base::core::currentTimeNanos(true);
    const uint64_t due[] = {now + 20 * kMs, now + 10 * kMs, now + 10 * kMs, 0};
    for (uint32_t i = 0; i < 4; ++i)
        system.sendShortMessage(0x90 | i << 8, due[i]);
    ASSERT_TRUE(eventually([] { return winmm::VirtualMidiPorts::getTap().size() == 4; }));
    system.close();

    const auto tap = winmm::VirtualMidiPorts::getTap();
    const uint32_t order[] = {3, 1, 2, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tap[i].port, port);
        EXPECT_EQ(tap[i].message, 0x90u | order[i] << 8);
        const uint64_t earliest = due[order[i]] - std::min(due[order[i]], MidiOutputQueue::SEND_EARLY_NANOS);
        EXPECT_GE(tap[i].time, earliest) << i;
    }
}

} // namespace
