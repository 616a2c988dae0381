// How an event node tells the sequencers that it changed.
//
// An event container (the node that holds event nodes as its children, a
// timeline's node) holds up to four observers. After a message changed an
// event node's timing (start or duration) or its value, the node calls
// eventChanged on each observer of its parent, in the order they were
// added, with itself and the kind of change; clip settings notify nobody.
// The node finds them through the EventContainer interface of its parent;
// a parent without it has no observers.
//
// Threads: the observer set is edited on the model thread before the
// container joins the graph, or on the audio thread afterwards; it is read
// (notify) only on the audio thread. Nothing allocates or locks.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class EventNode;

// The kinds of change an event node reports.
enum EventChangeKind : int32_t {
    kEventTimingChanged = 0, // start (and effective start) or duration
    kEventValueChanged = 1,  // the node's value data
};

class EventObserver {
public:
    virtual ~EventObserver();
    // After the event node changed; kind is an EventChangeKind. Audio
    // thread.
    virtual void eventChanged(EventNode& event, int32_t kind) noexcept VANTOR_NONBLOCKING = 0;
};

// Up to four observers, not owned.
class EventObservers {
public:
    static constexpr uint32_t kCapacity = 4;

    // False, and nothing added, for null, an observer already held or a
    // full set.
    bool add(EventObserver* observer) noexcept VANTOR_NONBLOCKING;
    // False when the observer is not held; the others keep their order.
    bool remove(EventObserver* observer) noexcept VANTOR_NONBLOCKING;
    uint32_t size() const noexcept VANTOR_NONBLOCKING { return mCount; }
    // Index below size.
    EventObserver* at(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mObservers[index]; }

    // eventChanged(event, kind) on each, in order.
    void notify(EventNode& event, int32_t kind) const noexcept VANTOR_NONBLOCKING;

private:
    EventObserver* mObservers[kCapacity] = {};
    uint32_t mCount = 0;
};

// What a node that holds event nodes as children implements (beside its
// engine::EngineNode base) so that its children reach its observers.
class EventContainer {
public:
    virtual ~EventContainer();
    virtual const EventObservers& eventObservers() const noexcept VANTOR_NONBLOCKING = 0;
};

} // namespace zrv::core
