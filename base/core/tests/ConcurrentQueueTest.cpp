/*
 * Exercises a bounded lock-free ring of pointers, first from one thread, then with a producer or
 * consumer frozen halfway, then under load from many threads. A push claims a position and then
 * publishes the item in its slot; a take empties the slot and then advances the read index. The
 * seam runs these steps one at a time, which makes rare interleavings repeatable. The load tests
 * number their items, so that loss, duplication and reordering can be told from the values that
 * come out.
 */
#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/object/Assert.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace base::core {

// Runs the two steps of a push apart, as a producer pre-empted between them.
struct ConcurrentQueueSeam {
    // Reserves the next position without filling it. Until publish is called with that same
    // position, the queue counts the item but can't hand it out.
    static uint32_t claim(ConcurrentQueue& queue)
    {
        uint32_t position = 0;
        EXPECT_TRUE(queue.claim(position));
        return position;
    }
    static void publish(ConcurrentQueue& queue, uint32_t position, void* item) { queue.publish(position, item); }
    // A consumer's take of the oldest item, stopped before it advances the
    // read index.
    static void* takeWithoutAdvancing(ConcurrentQueue& queue)
    {
        const uint32_t position = queue.getReadIndex();
        void* item = nullptr;
        // The mask folds the running position onto a slot of the ring. The read index is left
        // alone, so other consumers still find it pointing at the slot emptied here.
        EXPECT_TRUE(queue.takeSlot(queue.mSlots[position & queue.mMask], position, item));
        return item;
    }
};

namespace {

// Turns small numbers into pointers that are never followed. Zero would become null, which the
// queue refuses, so item numbers start at 1.
void* item(uintptr_t value) { return reinterpret_cast<void*>(value); }
uintptr_t value(void* item) { return reinterpret_cast<uintptr_t>(item); }

TEST(ConcurrentQueue, CapacityIsRoundedUpToAPowerOfTwo)
{
    struct Case {
        int32_t request;
        int32_t capacity;
    };
    // A request that is already a power of two is kept, one more doubles it (1025 gives 2048), and
    // zero or a negative request gives a ring of one slot.
    const Case cases[] = {{1000, 1024}, {1024, 1024}, {1025, 2048}, {1, 1}, {0, 1}, {-7, 1}, {3, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(ConcurrentQueue(c.request).getCapacity(), c.capacity) << "request " << c.request;
    EXPECT_EQ(ConcurrentQueue().getCapacity(), 65536);
    EXPECT_THROW(ConcurrentQueue(ConcurrentQueue::MAXIMUM_CAPACITY + 1), std::bad_alloc);
}

TEST(ConcurrentQueue, SlotsAre32ByteAlignedAndStartEmpty)
{
    ConcurrentQueue queue(16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.getSlots()) % 32, 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(queue.getSlots()[i].mItem.load(), nullptr);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.pop(), nullptr);
}

// The refused push must change nothing: the indices stay exactly 65536 apart, and all items still
// come out in order. The indices are unsigned, so their difference would hold even after they
// wrap.
TEST(ConcurrentQueue, FullRingRefusesThePushAndKeepsEveryItem)
{
    ConcurrentQueue queue; // 65536 slots
    for (uintptr_t i = 1; i <= 65536; ++i)
        ASSERT_TRUE(queue.push(item(i))) << i;
    EXPECT_FALSE(queue.push(item(99999)));
    EXPECT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.getWriteIndex() - queue.getReadIndex(), 65536u);
    for (uintptr_t i = 1; i <= 65536; ++i)
        ASSERT_EQ(value(queue.pop()), i);
    EXPECT_EQ(queue.pop(), nullptr);
    // The slot freed by a pop takes the next push.
    EXPECT_TRUE(queue.push(item(7)));
    EXPECT_EQ(value(queue.pop()), 7u);
}

// The fill runs 1, 2, 3, 4 and starts over, which sends 2500 items through four slots. Laps
// therefore begin at different slots, and the ring is both partly and completely filled. Each lap
// ends with an empty ring.
TEST(ConcurrentQueue, StaysFirstInFirstOutOverManyLaps)
{
    ConcurrentQueue queue(4);
    uintptr_t next = 1;
    uintptr_t expected = 1;
    for (int lap = 0; lap < 1000; ++lap) {
        const int fill = 1 + lap % 4;
        for (int i = 0; i < fill; ++i)
            ASSERT_TRUE(queue.push(item(next++)));
        for (int i = 0; i < fill; ++i)
            ASSERT_EQ(value(queue.pop()), expected++);
        ASSERT_EQ(queue.pop(), nullptr);
    }
}

TEST(ConcurrentQueue, NullItemIsRefusedWhenAssertionsAreOff)
{
    ConcurrentQueue queue(4);
    ASSERT_TRUE(queue.push(item(1)));
    // The switch is process-wide, so it is off only for this one push; the result is kept and
    // checked once assertions are on again.
    assertionsEnabled = false;
    const bool pushed = queue.push(nullptr);
    assertionsEnabled = true;
    EXPECT_FALSE(pushed);
    EXPECT_EQ(value(queue.pop()), 1u);
    EXPECT_EQ(queue.pop(), nullptr);
}

TEST(ConcurrentQueueDeathTest, NullItemIsAnAssertionFailure)
{
    ConcurrentQueue queue(4);
    // The expected text is the condition followed by the message on the next line, the layout that
    // assertion reports use.
    EXPECT_DEATH(
        (void)queue.push(nullptr),
        "ptr != nullptr\nadding a null-pointer will be catastrophic for the queue, so we exit if this happens");
}

// ---------------------------------------------------------------- a producer stopped mid-publish

TEST(ConcurrentQueue, RealtimePopAnswersEmptyWhileTheOldestItemIsUnpublished)
{
    // The claimed position comes before item 2, so handing out item 2 would break the order.
    // popRealtime answers null instead of waiting, and isEmpty still says false, which tells "not
    // ready yet" from "nothing there".
    ConcurrentQueue queue(8);
    const uint32_t stopped = ConcurrentQueueSeam::claim(queue);
    ASSERT_TRUE(queue.push(item(2))); // a later producer completes
    EXPECT_FALSE(queue.isEmpty());
    for (int call = 0; call < 1000; ++call)
        ASSERT_EQ(queue.popRealtime(), nullptr) << call;
    EXPECT_EQ(queue.getReadIndex(), stopped) << "nothing was taken";

    ConcurrentQueueSeam::publish(queue, stopped, item(1));
    EXPECT_EQ(value(queue.popRealtime()), 1u);
    EXPECT_EQ(value(queue.popRealtime()), 2u);
    EXPECT_EQ(queue.popRealtime(), nullptr);
    EXPECT_TRUE(queue.isEmpty());
}

// Where popRealtime would give up, pop waits for the claimed slot to be filled.
TEST(ConcurrentQueue, PopWaitsForAProducerStoppedMidPublish)
{
    ConcurrentQueue queue(8);
    const uint32_t stopped = ConcurrentQueueSeam::claim(queue);
    std::atomic<uintptr_t> taken{0};
    std::thread consumer([&] { taken = value(queue.pop()); });
    // The consumer waits for the item (it never answers empty meanwhile).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An early empty answer would store 0 as well, so this check alone doesn't prove the wait; the
    // 7 read after the join does.
    EXPECT_EQ(taken.load(), 0u);
    ConcurrentQueueSeam::publish(queue, stopped, item(7));
    consumer.join();
    EXPECT_EQ(taken.load(), 7u);
    EXPECT_TRUE(queue.isEmpty());
}

// A consumer stopped after its take (the read index not yet advanced) holds
// no slot: the ring has room for one more, the others take past it, and
// nothing is lost.
TEST(ConcurrentQueue, AConsumerStoppedMidTakeNeitherFillsTheRingNorBlocksTheOthers)
{
    ConcurrentQueue queue(4);
    for (uintptr_t i = 1; i <= 4; ++i)
        ASSERT_TRUE(queue.push(item(i)));
    EXPECT_FALSE(queue.push(item(99))) << "full";
    // Item 1 is gone from its slot but the read index has not moved. Item 5 lands in that same
    // slot one lap later, and the takes that follow must step past the stopped consumer to reach
    // items 2 to 5 in order.
    EXPECT_EQ(value(ConcurrentQueueSeam::takeWithoutAdvancing(queue)), 1u);
    EXPECT_TRUE(queue.push(item(5))) << "the taken slot is free at once";
    EXPECT_FALSE(queue.push(item(99))) << "full again";
    for (uintptr_t expected = 2; expected <= 3; ++expected)
        EXPECT_EQ(value(queue.popRealtime()), expected);
    EXPECT_EQ(value(queue.pop()), 4u);
    EXPECT_EQ(value(queue.pop()), 5u);
    EXPECT_EQ(queue.popRealtime(), nullptr);
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_TRUE(queue.isEmpty());
}

// A free list of exactly the ring's capacity, taken and given back by
// several threads at once (a pool of preallocated records): the ring never
// holds more than its capacity, so a push must never be refused.
TEST(ConcurrentQueue, AFreeListAsLargeAsTheRingNeverRefusesAPush)
{
    // A power of two, so the capacity is exactly 8. With a number that gets rounded up, spare
    // slots would hide a wrongly refused push.
    constexpr int32_t kItems = 8;
    constexpr int kThreads = 4;
    constexpr int kRounds = 200000;
    ConcurrentQueue queue(kItems);
    for (uintptr_t i = 1; i <= kItems; ++i)
        ASSERT_TRUE(queue.push(item(i)));
    std::atomic<int64_t> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Even threads take without waiting and odd ones with the waiting pop, so both
                // kinds compete for the same slots. A null answer just skips the round; otherwise
                // the same record goes back, so queued and held records together stay at 8.
                void* taken = t % 2 == 0 ? queue.popRealtime() : queue.pop();
                if (taken != nullptr && !queue.push(taken))
                    refused.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(refused.load(), 0);
    // The set drops repeats, so a record that was lost, or replaced by a second copy of another,
    // leaves fewer than 8 entries.
    std::set<uintptr_t> left;
    while (void* taken = queue.pop())
        left.insert(value(taken));
    EXPECT_EQ(left.size(), static_cast<size_t>(kItems)) << "every record back, once";
}

// ---------------------------------------------------------------- many producers and consumers

struct StressCase {
    int producers;
    int consumers;
    int32_t capacity;
    int realtimeConsumers; // of the consumers, those that take with popRealtime
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of StressCase.
void PrintTo(const StressCase& c, std::ostream* os)
{
    *os << c.producers << " producers, " << c.consumers << " consumers (" << c.realtimeConsumers
        << " real-time), capacity " << c.capacity;
}

class ConcurrentQueueStress : public ::testing::TestWithParam<StressCase> {};

// Items encode (producer, sequence); every item must arrive exactly once,
// and each consumer must see each producer's items in order.
TEST_P(ConcurrentQueueStress, EveryItemArrivesOnceInProducerOrder)
{
    const StressCase c = GetParam();
    constexpr uintptr_t kPerProducer = 20000;
    const uintptr_t total = kPerProducer * static_cast<uintptr_t>(c.producers);
    ConcurrentQueue queue(c.capacity);
    std::atomic<uintptr_t> consumed{0};
    std::atomic<uint64_t> fullRefusals{0};
    std::vector<std::atomic<uint8_t>> seen(total);
    std::atomic<uint64_t> checksum{0};
    std::atomic<bool> outOfOrder{false};
    // Ends the retry loops after a minute, so that a lost item shows up as a wrong total instead
    // of a loop that never finishes.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    std::vector<std::thread> threads;
    for (int p = 0; p < c.producers; ++p) {
        threads.emplace_back([&, p] {
            for (uintptr_t s = 0; s < kPerProducer; ++s) {
                // +1: items are never null.
                void* it = item(static_cast<uintptr_t>(p) * kPerProducer + s + 1);
                while (!queue.push(it)) {
                    fullRefusals.fetch_add(1, std::memory_order_relaxed);
                    std::this_thread::yield();
                    if (std::chrono::steady_clock::now() > giveUp)
                        return;
                }
            }
        });
    }
    for (int k = 0; k < c.consumers; ++k) {
        const bool realtime = k < c.realtimeConsumers;
        threads.emplace_back([&, realtime] {
            // Kept per consumer, since order is promised only within what one consumer sees.
            // Sequences start at 1, so 0 means nothing seen yet from that producer.
            std::vector<uintptr_t> last(static_cast<size_t>(c.producers), 0);
            uint64_t sum = 0;
            while (consumed.load(std::memory_order_relaxed) < total) {
                void* it = realtime ? queue.popRealtime() : queue.pop();
                // Null doesn't mean the work is done, as producers may still be running; only the
                // shared count of consumed items ends the loop.
                if (!it) {
                    if (std::chrono::steady_clock::now() > giveUp)
                        break;
                    std::this_thread::yield();
                    continue;
                }
                const uintptr_t v = value(it) - 1;
                const size_t producer = v / kPerProducer;
                const uintptr_t sequence = v % kPerProducer + 1;
                // Gaps are normal, because other consumers take the items in between. Only a
                // repeated or smaller number breaks the order.
                if (sequence <= last[producer])
                    outOfOrder = true;
                last[producer] = sequence;
                seen[v].fetch_add(1, std::memory_order_relaxed);
                sum += v;
                consumed.fetch_add(1, std::memory_order_relaxed);
            }
            checksum.fetch_add(sum);
        });
    }
    for (auto& t : threads)
        t.join();

    ASSERT_EQ(consumed.load(), total);
    // The decoded values are 0 to total - 1, whose sum is total * (total - 1) / 2; for one
    // producer that is 20000 * 19999 / 2 = 199990000.
    EXPECT_EQ(checksum.load(), static_cast<uint64_t>(total) * (total - 1) / 2);
    EXPECT_FALSE(outOfOrder.load());
    size_t duplicatesOrMissing = 0;
    for (auto& s : seen)
        duplicatesOrMissing += s.load() != 1;
    EXPECT_EQ(duplicatesOrMissing, 0u);
    EXPECT_TRUE(queue.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrentQueueStress,
                         ::testing::Values(StressCase{1, 1, 16, 0}, StressCase{4, 4, 64, 0}, StressCase{8, 2, 32, 0},
                                           StressCase{2, 8, 8, 0}, StressCase{4, 4, 65536, 0}, StressCase{8, 1, 32, 1},
                                           StressCase{4, 4, 16, 2}));

// Producers racing into a small ring with no consumer: exactly capacity
// pushes succeed and exactly those items come out.
TEST(ConcurrentQueue, ConcurrentPushesIntoAFullRingNeverOverwrite)
{
    // Eight producers make 1600 attempts on 64 slots, so most are refused while the threads race
    // for the last free ones.
    constexpr int kProducers = 8;
    constexpr uintptr_t kAttempts = 200;
    ConcurrentQueue queue(64);
    std::atomic<uint64_t> acceptedSum{0};
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uintptr_t s = 1; s <= kAttempts; ++s) {
                // Attempts stop at 200, below the step of 1000, so no two items are equal: attempt
                // 7 of producer 3 is 3007. An overwritten item would change the popped sum.
                const uintptr_t v = static_cast<uintptr_t>(p) * 1000 + s;
                if (queue.push(item(v))) {
                    accepted.fetch_add(1);
                    acceptedSum.fetch_add(v);
                }
            }
        });
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(accepted.load(), 64);
    uint64_t poppedSum = 0;
    int popped = 0;
    while (void* it = queue.pop()) {
        poppedSum += value(it);
        ++popped;
    }
    EXPECT_EQ(popped, 64);
    EXPECT_EQ(poppedSum, acceptedSum.load());
}

} // namespace
} // namespace base::core
