// Makes an output that sends at once honour message times.
//
// Any thread puts messages in, lock-free and without allocating: a node is
// popped from a free list of 1024 nodes inside the queue (its head carries a
// version, so a node taken and given back between a pop's reads cannot fool
// the exchange), filled, pushed onto an incoming stack, and the semaphore is
// released once. The "MIDI Output Queue" thread takes the whole stack, sorts
// it into its own list by (time, sequence) and hands each message to the
// wrapped output when it is due:
//   - a head due at most 100 us after the last known time goes without
//     reading the clock (up to 100 us early);
//   - otherwise the clock is read; a head due at most 500 ns after it goes;
//   - otherwise the thread waits for the semaphore (a new message: sort
//     again) or the absolute due time, whichever comes first.
// A time of 0 becomes 1, 2, 3, ... (a counter): due at once, in the order
// put in. With 1024 messages waiting a new one is dropped and counted.
//
// Stopping (close, destruction) sends everything the thread holds and
// everything still on the incoming stack, in order and without waiting,
// before the wrapped output is closed; nodes put in after that wait for the
// next open.
//
// open, close, flush and detach: the MIDI sender thread. The wrapped output
// is used only by the queue's thread while it runs (and by those four).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"
#include "engine/io/midi/MidiDevices.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace MidiSystem {

// The queue's clock and its timed wait; tests put a clock of their own in.
class MidiQueueClock {
public:
    virtual ~MidiQueueClock() = default;
    // Wall-clock nanoseconds (SysexMessage.h).
    virtual uint64_t now() = 0;
    // Waits for a unit of the semaphore or until the absolute time `due`,
    // whichever comes first; true when a unit was taken.
    virtual bool waitUntil(base::core::Semaphore& semaphore, uint64_t due) = 0;

    // base::core::currentTimeNanos(true) and Semaphore::waitUntil.
    static MidiQueueClock& system();
};

class MidiOutputQueue final : public MidiOutput {
public:
    static constexpr int32_t NODE_COUNT = 1024;
    static constexpr uint64_t SEND_EARLY_NANOS = 100000; // due this soon after the last known time: send
    static constexpr uint64_t WAIT_MARGIN_NANOS = 500;   // due this soon after the clock: send

    // Wraps the output (owned); when it is already open the thread starts.
    explicit MidiOutputQueue(std::unique_ptr<MidiOutput> output, MidiQueueClock& clock = MidiQueueClock::system());
    // Stops the thread and closes the output as close() does.
    ~MidiOutputQueue() override;

    // Opens the wrapped output and starts the thread; false (nothing
    // started) when the output does not open.
    bool open() override;
    // Stops the thread (it sends what it holds), then closes the wrapped
    // output.
    void close() override;
    bool isOpen() const override { return mOutput->isOpen(); }
    // Any thread; never blocks.
    void sendShortMessage(uint32_t message, uint64_t time) override;
    // Any thread; never blocks. Empty bytes send nothing.
    void sendSysexMessage(MidiBytes bytes, uint64_t time) override;
    void flush() override { mOutput->flush(); }
    bool isImmediate() const override { return true; }
    void detach() override { mOutput->detach(); }

    MidiOutput& getWrappedOutput() noexcept { return *mOutput; }
    // Whether the thread runs; the sender thread (which opens and closes).
    bool isRunning() const noexcept { return mThread != nullptr; }
    // Messages dropped because all nodes were waiting; any thread.
    uint64_t getDroppedCount() const noexcept { return mDropped.load(std::memory_order_relaxed); }
    // Nodes on the free list: exact only while nothing is put in or sent.
    int32_t getFreeNodeCount() const noexcept;

private:
    struct Node {
        std::atomic<Node*> next{nullptr}; // free list, incoming stack or sorted list
        uint64_t time = 0;
        int64_t sequence = 0;
        uint32_t message = 0; // short messages
        MidiBytes bytes;      // long messages
    };

    // The sorted list of the queue's thread.
    struct SortedList {
        Node* head = nullptr;
        Node* tail = nullptr;
    };

    static constexpr uint32_t NO_NODE = 0xFFFFFFFFu;

    void put(uint32_t message, MidiBytes bytes, uint64_t time);
    Node* popFree() noexcept;
    void pushFree(Node* node) noexcept;
    uint32_t indexOf(const Node* node) const noexcept;

    void startThread();
    void stopThread();
    void run();
    void takeIncoming(SortedList& list);
    void sendHead(SortedList& list, uint64_t due);

    base::core::SmartPtr<base::core::Thread> mThread;
    std::unique_ptr<MidiOutput> mOutput;
    base::core::Semaphore mSemaphore;
    MidiQueueClock& mClock;
    std::atomic<bool> mStopping{false};
    Node mNodes[NODE_COUNT];
    alignas(64) std::atomic<uint64_t> mFreeHead{0}; // version << 32 | node index (NO_NODE: empty)
    alignas(64) std::atomic<Node*> mIncoming{nullptr};
    alignas(64) std::atomic<uint64_t> mTimeCounter{0};
    std::atomic<int64_t> mSequenceCounter{0};
    std::atomic<uint64_t> mDropped{0};
};

} // namespace MidiSystem
