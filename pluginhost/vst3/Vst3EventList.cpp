/*
 * Implements the fixed-size event list handed to the processor: events are copied in and out by
 * position, and reference counting decides when the list deletes itself.
 */
#include "pluginhost/vst3/Vst3EventList.h"

#include "pluginhost/vst3/Vst3Unknown.h"

namespace pluginhost {

using namespace vst3;

// A negative capacity is treated as 0, giving a list that refuses each event.
Vst3EventList::Vst3EventList(int32_t capacity)
    : mEvents(std::make_unique<Event[]>(static_cast<size_t>(capacity < 0 ? 0 : capacity))),
      mCapacity(capacity < 0 ? 0 : capacity)
{
}

tresult Vst3EventList::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IEventList>(this, interfaceId, object);
}

uint32 Vst3EventList::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32 Vst3EventList::release()
{
    // fetch_sub returns the old value, hence the - 1. The acquire-release order makes other
    // holders' earlier writes visible before the delete.
    const int32_t count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<uint32>(count < 0 ? 0 : count);
}

tresult Vst3EventList::getEvent(int32 index, Event& event)
{
    if (index < 0 || index >= mCount)
        return kResultFalse;
    event = mEvents[index];
    return kResultOk;
}

tresult Vst3EventList::addEvent(Event& event)
{
    if (mCount >= mCapacity) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return kOutOfMemory;
    }
    mEvents[mCount++] = event;
    return kResultOk;
}

} // namespace pluginhost
