// Hardware-controller events: what a control did (touched, pressed, moved,
// turned), as one fixed record, and the bounded ring that carries records
// between threads.
//
// - The record is 32 bytes, its layout pinned below: the kind, the
//   controller's object id, the control's index in its controller, the time
//   (wall-clock nanoseconds, as MIDI times are) and the value (pressure,
//   position or relative amount; 0 for touches).
// - Two rings carry the records: the document root node's, read by the
//   audio thread (at most BLOCK_EVENTS per block, each through apply), and
//   the engine configuration's, read by its model thread (the events that
//   direct MIDI mappings fired, reported to the user interface). Posting is
//   the engine configuration's (EngineConfiguration::post).
// - A ring holds CAPACITY records. Appends from any number of threads are
//   serialised by the ring's spin lock, held for one copy; the one reader
//   takes records without a lock. The indexes are counters published with
//   release and read with acquire; the slot is the counter modulo CAPACITY.
//   A full ring drops the new record and counts it: it never blocks a
//   writer and never overwrites a record not yet taken.
#pragma once

#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zrv::core {

class HardwareControllerMappingsNode;

struct HardwareControllerEvent {
    enum Kind : int32_t {
        BEGIN_TOUCH = 0,        // press or begin touch
        END_TOUCH = 1,          // release or end touch
        PRESS = 2,              // a button pressed from MIDI (pressure)
        RELEASE = 3,            // a button released from MIDI (pressure)
        ABSOLUTE_VALUE = 4,     // a position in 0-1
        RELATIVE_ADJUSTMENT = 5 // a signed amount
    };

    // At most this many events are applied in one block.
    static constexpr uint32_t BLOCK_EVENTS = 16;

    int32_t kind = BEGIN_TOUCH;
    int32_t controllerId = 0;  // the controller's object id
    int32_t controlIndex = -1; // the control's index in its controller
    int32_t reserved = 0;
    uint64_t time = 0;
    double value = 0.0;

    // Applies the event to the first of the controller mappings whose
    // hardware_controller_id is the event's controller id, on its control
    // at the event's index (HardwareMappingNodes.h). An event of no
    // controller, or of an index that is not below the controller's control
    // count, is dropped. A kind outside the table ends the process ("Illegal
    // state: Unknown hardware controller event type"). Audio thread.
    void apply(HardwareControllerMappingsNode* const* mappings, uint32_t count) const noexcept VANTOR_NONBLOCKING;
};
static_assert(offsetof(HardwareControllerEvent, kind) == 0 && offsetof(HardwareControllerEvent, controllerId) == 4 &&
                  offsetof(HardwareControllerEvent, controlIndex) == 8 &&
                  offsetof(HardwareControllerEvent, reserved) == 12 && offsetof(HardwareControllerEvent, time) == 16 &&
                  offsetof(HardwareControllerEvent, value) == 24 && sizeof(HardwareControllerEvent) == 32,
              "both rings and the mappings share this layout");

// The now of a record's time (wall-clock nanoseconds). Any thread.
uint64_t hardwareControllerEventTime() noexcept;

class HardwareControllerEventRing : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr uint32_t CAPACITY = 1024;

    HardwareControllerEventRing() noexcept = default;

    // Copies the record in; false (and one more drop) when the ring is full.
    // Any thread.
    bool append(const HardwareControllerEvent& event) noexcept VANTOR_NONBLOCKING
    {
        const base::core::SpinLockGuard guard(mAppendLock);
        const uint32_t write = mWrite.load(std::memory_order_relaxed);
        if (write - mRead.load(std::memory_order_acquire) >= CAPACITY) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        mSlots[write % CAPACITY] = event;
        mWrite.store(write + 1, std::memory_order_release);
        return true;
    }
    // The oldest record; false when there is none. The one reader.
    bool take(HardwareControllerEvent& out) noexcept VANTOR_NONBLOCKING
    {
        const uint32_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        out = mSlots[read % CAPACITY];
        mRead.store(read + 1, std::memory_order_release);
        return true;
    }
    // Up to `limit` of the oldest records into out, in order; answers how
    // many. The one reader.
    uint32_t takeUpTo(HardwareControllerEvent* out, uint32_t limit) noexcept VANTOR_NONBLOCKING
    {
        uint32_t taken = 0;
        while (taken < limit && take(out[taken]))
            ++taken;
        return taken;
    }
    // No record waits. The one reader.
    bool isEmpty() const noexcept VANTOR_NONBLOCKING
    {
        return mRead.load(std::memory_order_relaxed) == mWrite.load(std::memory_order_acquire);
    }
    // Records waiting. Any thread (a snapshot; the read index first, so the
    // later write index is never behind it).
    uint32_t size() const noexcept VANTOR_NONBLOCKING
    {
        const uint32_t read = mRead.load(std::memory_order_acquire);
        return mWrite.load(std::memory_order_acquire) - read;
    }
    // Records dropped because the ring was full. Any thread.
    uint64_t dropped() const noexcept VANTOR_NONBLOCKING { return mDropped.load(std::memory_order_relaxed); }

private:
    HardwareControllerEvent mSlots[CAPACITY] = {};
    alignas(64) std::atomic<uint32_t> mWrite{0};
    base::core::SpinLock mAppendLock;
    std::atomic<uint64_t> mDropped{0};
    alignas(64) std::atomic<uint32_t> mRead{0};
};

} // namespace zrv::core
