/*
 * Keeps the held observers packed at the front of a fixed array in the order they were added, with
 * mCount marking the end, so a call visits only filled slots.
 */
#include "engine/nodes/events/EventObserver.h"

namespace zrv::core {

EventObserver::~EventObserver() = default;

EventContainer::~EventContainer() = default;

bool EventObservers::add(EventObserver* observer) noexcept VANTOR_NONBLOCKING
{
    if (observer == nullptr || mCount == kCapacity)
        return false;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mObservers[i] == observer)
            return false;
    mObservers[mCount++] = observer;
    return true;
}

bool EventObservers::remove(EventObserver* observer) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < mCount; ++i) {
        if (mObservers[i] != observer)
            continue;
        // Closes the gap so the order survives: removing b from a, b, c, d leaves a, c, d and a
        // null fourth slot.
        for (uint32_t j = i + 1; j < mCount; ++j)
            mObservers[j - 1] = mObservers[j];
        mObservers[--mCount] = nullptr;
        return true;
    }
    return false;
}

void EventObservers::notify(EventNode& event, int32_t kind) const noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < mCount; ++i)
        mObservers[i]->eventChanged(event, kind);
}

} // namespace zrv::core
