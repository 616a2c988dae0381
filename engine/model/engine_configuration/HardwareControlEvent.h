// Hardware-control events: what a control did (touched, pressed, moved,
// turned), as one fixed record, the sink that takes them to the engine's
// hardware-control mappings, and the bounded ring that carries the events
// fired by direct MIDI mappings back to the model thread.
//
// - The record is 32 bytes, its layout pinned below: the kind, the
//   controller's object id, the control's index in its controller, the
//   value (pressure, position or relative amount; 0 for touches) and the
//   time (wall-clock nanoseconds, as MIDI times are).
// - The sink is installed once by the engine program (null: events go
//   nowhere). Events from the user interface arrive on the model thread;
//   events fired by a direct MIDI mapping arrive on a MIDI input's thread,
//   under that input's lock, and must be taken without blocking.
// - The ring holds 1024 records. Appends from any number of threads are
//   serialised by a spin lock held for one copy; one reader (the model
//   thread) takes records without a lock. A full ring drops the new record
//   and counts it: it never blocks a writer and never overwrites a record
//   not yet taken.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/io/midi/MidiInputParser.h"

#include "base/core/object/Utilities.h"

#include <cstddef>
#include <cstdint>

namespace zrv::engine_configuration {

struct HardwareControlEvent {
    enum Kind : int32_t {
        BEGIN_TOUCH = 0,
        END_TOUCH = 1,
        PRESS = 2,
        RELEASE = 3,
        ABSOLUTE_VALUE = 4,
        RELATIVE_ADJUSTMENT = 5,
    };

    int32_t kind = BEGIN_TOUCH;
    int32_t controllerId = 0;  // the controller's object id
    int32_t controlIndex = -1; // the control's index in its controller
    int32_t reserved = 0;
    double value = 0.0;
    uint64_t time = 0;
};
static_assert(offsetof(HardwareControlEvent, kind) == 0 && offsetof(HardwareControlEvent, controllerId) == 4 &&
                  offsetof(HardwareControlEvent, controlIndex) == 8 && offsetof(HardwareControlEvent, reserved) == 12 &&
                  offsetof(HardwareControlEvent, value) == 16 && offsetof(HardwareControlEvent, time) == 24 &&
                  sizeof(HardwareControlEvent) == 32,
              "the hardware-control mappings and both rings share this layout");

// Where control events go: the engine's hardware-control mappings.
class HardwareControlEventSink {
public:
    // An event of the user interface (a touch, a position, an adjustment).
    // Model thread.
    virtual void postFromApplication(const HardwareControlEvent& event) = 0;
    // An event a direct MIDI mapping fired. A MIDI input's thread, under the
    // input's lock: no allocation, no lock that can wait, no system call.
    virtual void postFromMidi(const HardwareControlEvent& event) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~HardwareControlEventSink() = default;
};

// Where the document that plays takes the same events the direct MIDI
// mappings report (its root node registers one with the engine
// configuration). Called on the reporting thread, under the
// configuration's target lock: no allocation, no lock that can wait.
class HardwareEventTarget {
public:
    virtual void hardwareControlEvent(const HardwareControlEvent& event) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~HardwareEventTarget() = default;
};

// Installs the process's sink (null: none), not owned. Start-up, before any
// document is read, and in tests while no event flows.
void setHardwareControlEventSink(HardwareControlEventSink* sink) noexcept;
// Any thread.
HardwareControlEventSink* hardwareControlEventSink() noexcept VANTOR_NONBLOCKING;

// Now, as the records count time (wall-clock nanoseconds).
uint64_t hardwareControlEventTime();

class HardwareControlEventRing {
public:
    static constexpr int32_t CAPACITY = 1024;

    // Copies the record in; false (and one more drop) when the ring is full.
    // Any thread.
    bool append(const HardwareControlEvent& event) noexcept VANTOR_NONBLOCKING
    {
        base::core::SpinLockGuard guard(mAppendLock);
        return mRing.push(event);
    }
    // The oldest record; false when there is none. The one reader.
    bool take(HardwareControlEvent& out) noexcept VANTOR_NONBLOCKING { return mRing.pop(out); }
    // No record waits. The one reader.
    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return mRing.front() == nullptr; }
    // Records dropped because the ring was full. Any thread.
    uint64_t dropped() const noexcept VANTOR_NONBLOCKING { return mRing.getDropped(); }

private:
    base::core::SpinLock mAppendLock;
    MidiSystem::MidiRing<HardwareControlEvent, CAPACITY + 1> mRing;
};

} // namespace zrv::engine_configuration
