// Event buffers: growable arrays of fixed-size event records of one type
// (EventRecords.h), owned by an event outport and read in place by the
// inports connected to it.
//
// Layout: storage (16-byte aligned), then uint16 count, capacity and stride
// (the record size rounded up to 8). Element i lies at storage + i x stride.
// A buffer never holds more than kMaxCapacity (32768) events.
//
// Appending to a full buffer doubles its capacity with a block from the
// EventStorageReserve, never from the heap, so it is safe on the audio
// thread; when the reserve has no block, the buffer is at kMaxCapacity, or it
// was made with capacity 0 (a read-only buffer such as the empty port's), the
// event is dropped and droppedEventCount() counts it. reserve() grows on the
// heap, for the thread that builds the graph.
//
// One writer (the owner of the outport) during a block, readers after it.
// Nothing locks. Construction and destruction allocate and free: not on the
// audio thread.
#pragma once

#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/EventRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace engine {

class EventBufferBase : public base::core::AlignedClass<64> {
public:
    static constexpr uint32_t kMaxCapacity = 32768;
    // The flag of custom event codes; the low 15 bits are the payload bytes.
    static constexpr uint32_t kCustomFlag = 0x8000;

    // count 0; capacity (at most kMaxCapacity) records of recordSize bytes,
    // zeroed. std::bad_alloc when memory runs out.
    EventBufferBase(uint32_t capacity, uint32_t recordSize);
    virtual ~EventBufferBase();
    EventBufferBase(const EventBufferBase&) = delete;
    EventBufferBase& operator=(const EventBufferBase&) = delete;

    // A buffer for an event type code (see EventTypes.h): an EventBuffer of
    // the code's record type, a plain EventBufferBase for a custom code
    // (kCustomFlag | payload bytes); null for any other code.
    static std::unique_ptr<EventBufferBase> createForType(uint32_t code, uint32_t capacity);
    // The record bytes of a code before rounding; 0 for an unknown code.
    static uint32_t recordSizeForType(uint32_t code) noexcept VANTOR_NONBLOCKING;

    uint16_t getCount() const noexcept VANTOR_NONBLOCKING { return mCount; }
    uint16_t getCapacity() const noexcept VANTOR_NONBLOCKING { return mCapacity; }
    uint16_t getStride() const noexcept VANTOR_NONBLOCKING { return mStride; }
    // The bytes of one record as made (the stride rounds it up to 8).
    uint16_t getRecordSize() const noexcept VANTOR_NONBLOCKING { return mRecordSize; }
    // Held to the capacity.
    void setCount(uint32_t count) noexcept VANTOR_NONBLOCKING;
    void clear() noexcept VANTOR_NONBLOCKING { mCount = 0; }

    void* at(uint16_t index) noexcept VANTOR_NONBLOCKING { return mStorage + size_t{index} * mStride; }
    const void* at(uint16_t index) const noexcept VANTOR_NONBLOCKING { return mStorage + size_t{index} * mStride; }
    // The time stamp of element index.
    int32_t timeAt(uint16_t index) const noexcept VANTOR_NONBLOCKING;
    void setTimeAt(uint16_t index, int32_t time) noexcept VANTOR_NONBLOCKING;

    // Copies the record (bytes, at most the stride) into element count;
    // doubles the capacity first when the buffer is full. false when the
    // event was dropped (and counted).
    bool append(const void* record, size_t bytes) noexcept VANTOR_NONBLOCKING;
    // The element after the last, counted in: the caller writes the record
    // there. Doubles the capacity first when the buffer is full; null when
    // the event must be dropped (and it is counted).
    void* appendSlot() noexcept VANTOR_NONBLOCKING
    {
        if (mCount >= mCapacity && !growForAppend())
            return nullptr;
        return mStorage + size_t{mCount++} * mStride;
    }
    // Grows the capacity to n (held to kMaxCapacity) with a block from the
    // reserve, keeping the events. false when it could not (nothing changed).
    bool growFromReserve(uint32_t n) noexcept VANTOR_NONBLOCKING;
    // Grows the capacity to n (held to kMaxCapacity) on the heap, keeping the
    // events. Not on the audio thread; std::bad_alloc when memory runs out.
    void reserve(uint32_t n);

    // Takes the source's events (same record type and stride): grows to the
    // source's capacity first when the source holds at least this buffer's
    // capacity; events that still do not fit are dropped and counted. false
    // when anything was dropped or the strides differ (nothing copied).
    bool copyFrom(const EventBufferBase& source) noexcept VANTOR_NONBLOCKING;

    // Stable sort by time stamp: events of one time keep the order in which
    // they were written; carried-over events (kCarriedOver) move to the front.
    void sortByTime() noexcept VANTOR_NONBLOCKING;

    // Events dropped by every buffer of the process since it started.
    static uint64_t droppedEventCount() noexcept VANTOR_NONBLOCKING;
    // Adds to that count: for a writer that holds a buffer to a room of its
    // own and drops what does not fit there.
    static void countDropped(uint64_t events) noexcept VANTOR_NONBLOCKING;

private:
    // Doubles a full buffer for appendSlot; false (the drop counted) when it cannot.
    bool growForAppend() noexcept VANTOR_NONBLOCKING;
    void insertionSort() noexcept VANTOR_NONBLOCKING;

    std::byte* mStorage = nullptr;
    uint16_t mCount = 0;
    uint16_t mCapacity = 0;
    uint16_t mStride = 0;
    uint16_t mRecordSize = 0;
};

// A buffer whose records are of type T.
template <typename T>
class EventBuffer : public EventBufferBase {
public:
    explicit EventBuffer(uint32_t capacity) : EventBufferBase(capacity, sizeof(T)) {}

    T* eventAt(uint16_t index) noexcept VANTOR_NONBLOCKING { return static_cast<T*>(at(index)); }
    const T* eventAt(uint16_t index) const noexcept VANTOR_NONBLOCKING { return static_cast<const T*>(at(index)); }
    // Appends a copy of the event; false when it was dropped.
    bool push(const T& event) noexcept VANTOR_NONBLOCKING
    {
        void* slot = appendSlot();
        if (!slot)
            return false;
        std::memcpy(slot, &event, sizeof(T));
        return true;
    }
};

} // namespace engine
