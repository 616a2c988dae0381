// The records that carry MIDI between the devices and the control-surface
// service, the bytes of long messages, and the bounded queues of records.
//
// Times of MIDI messages are wall-clock nanoseconds since 1601-01-01
// (base::core::currentTimeNanos(true)), unsigned because the count passed
// 2^63 in 1893; 0 means at once.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/threads/ConcurrentQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace MidiSystem {

// The bytes of one long message: `size()` bytes and a 0 after them, in one
// block of the small-object pool (length + 1 bytes). Exactly one holder owns
// them; handing them on is a move. Any thread: the pool never locks.
class MidiBytes {
public:
    MidiBytes() noexcept = default;
    // A copy of `length` bytes; empty when length is below 1. Throws
    // std::bad_alloc when the pool's heap fallback has no memory.
    static MidiBytes copyOf(const void* bytes, int32_t length);
    // The same from the pool alone: empty, too, when the pool has no block
    // (the audio thread's copy, which never reaches the heap).
    static MidiBytes tryCopyOf(const void* bytes, int32_t length) noexcept VANTOR_NONBLOCKING;

    MidiBytes(MidiBytes&& other) noexcept VANTOR_NONBLOCKING;
    MidiBytes& operator=(MidiBytes&& other) noexcept VANTOR_NONBLOCKING;
    MidiBytes(const MidiBytes&) = delete;
    MidiBytes& operator=(const MidiBytes&) = delete;
    ~MidiBytes() VANTOR_NONBLOCKING { reset(); }

    void reset() noexcept VANTOR_NONBLOCKING;

    uint8_t* data() noexcept { return mData; }
    const uint8_t* data() const noexcept { return mData; }
    int32_t size() const noexcept { return mLength; }
    bool empty() const noexcept { return mData == nullptr; }

private:
    uint8_t* mData = nullptr;
    int32_t mLength = 0;
};

// One record of the request queue (towards the devices) or the incoming
// queue (towards the service). Allocated from the small-object pool.
struct SysexMessage {
    // Kinds; the queue decides the meaning where a kind serves both.
    static constexpr int32_t LONG_MESSAGE = 0;    // request: send to output; incoming: from input
    static constexpr int32_t SHORT_MESSAGE = 1;   // request: send to output; incoming: raw from input
    static constexpr int32_t OPEN_OUTPUT = 2;     // request
    static constexpr int32_t CLOSE_OUTPUT = 3;    // request
    static constexpr int32_t OPEN_INPUT = 4;      // request
    static constexpr int32_t CLOSE_INPUT = 5;     // request
    static constexpr int32_t NOTE_ON = 7;         // incoming: a note-on as a note event
    static constexpr int32_t NOTE_OFF = 8;        // incoming: a note-off as a note event
    static constexpr int32_t CONTROLLER = 9;      // incoming: a controller change as a controller event
    static constexpr int32_t MATCHER_RESULT = 10; // incoming: a matcher's result in message

    SysexMessage(int32_t kind_, int32_t device_, uint32_t message_, MidiBytes bytes_,
                 uint64_t time_) noexcept VANTOR_NONBLOCKING : kind(kind_),
                                                               device(device_),
                                                               message(message_),
                                                               bytes(std::move(bytes_)),
                                                               time(time_)
    {
    }

    // From the pool, else the heap (poolAllocate).
    static void* operator new(size_t size) VANTOR_NONBLOCKING;
    // From the pool alone: null when it has no block (the audio thread's).
    static void* operator new(size_t size, const std::nothrow_t&) noexcept VANTOR_NONBLOCKING;
    static void operator delete(void* block, size_t size) noexcept VANTOR_NONBLOCKING;

    int32_t kind;
    int32_t device;   // the input or output index, 0-127
    uint32_t message; // packed short message: status in bits 0-7, data bytes in 8-15 and 16-23
    MidiBytes bytes;  // long messages
    uint64_t time;
};

using SysexMessagePtr = std::unique_ptr<SysexMessage>;

// A bounded queue of records for any number of producers, which never
// block: a full queue frees the new record and counts it. One consumer
// thread pops (it may spin briefly for a producer caught mid-push).
class SysexMessageQueue : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t CAPACITY = 4096;

    SysexMessageQueue();
    // Frees the records still queued.
    ~SysexMessageQueue();

    // Any thread. Answers false when the queue was full (the record is gone).
    bool push(SysexMessagePtr message) noexcept VANTOR_NONBLOCKING;
    // The consumer thread: the oldest record, or null.
    SysexMessagePtr pop();
    // A snapshot; any thread.
    bool isEmpty() const noexcept { return mQueue.isEmpty(); }
    // Records dropped since creation; any thread.
    uint64_t getDropped() const noexcept { return mDropped.load(std::memory_order_relaxed); }

private:
    base::core::ConcurrentQueue mQueue;
    std::atomic<uint64_t> mDropped{0};
};

// The incoming queue: what the inputs pass on to the service. Made on
// first use or by createServiceQueues (MidiProvider.h); never destroyed,
// the input callbacks may push while the process exits.
SysexMessageQueue& getIncomingQueue();

} // namespace MidiSystem
