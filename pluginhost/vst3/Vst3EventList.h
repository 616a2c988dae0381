// The events of one process call (IEventList): the engine's events for the
// processor's input, and what the processor writes to its output.
//
// The list holds a fixed number of events, set when it is made on the main
// thread, so the audio thread never allocates for it; an event beyond that is
// refused with kOutOfMemory and counted (getDroppedCount). One audio thread
// at a time uses a list (the instance's process); it is cleared every block.
#pragma once

#include "base/core/system/Realtime.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace pluginhost {

class Vst3EventList final : public vst3::IEventList {
public:
    // Four times the engine's event list of a block.
    static constexpr int32_t DEFAULT_CAPACITY = 1024;

    // Main thread. The list starts with one reference. Throws std::bad_alloc.
    explicit Vst3EventList(int32_t capacity = DEFAULT_CAPACITY);
    Vst3EventList(const Vst3EventList&) = delete;
    Vst3EventList& operator=(const Vst3EventList&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    // The last release deletes the list (main thread).
    vst3::uint32 release() override;

    vst3::int32 getEventCount() VANTOR_NONBLOCKING override { return mCount; }
    // A copy of the event, or kResultFalse for an index out of range.
    vst3::tresult getEvent(vst3::int32 index, vst3::Event& event) VANTOR_NONBLOCKING override;
    // Appends a copy; kOutOfMemory, counted, when the list is full.
    vst3::tresult addEvent(vst3::Event& event) VANTOR_NONBLOCKING override;

    // Audio thread: the next event, cleared, for the host to fill in place;
    // null, counted, when the list is full.
    vst3::Event* append() VANTOR_NONBLOCKING
    {
        if (mCount >= mCapacity) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        vst3::Event* event = &mEvents[mCount++];
        *event = vst3::Event{};
        return event;
    }
    // Audio thread.
    void clear() VANTOR_NONBLOCKING { mCount = 0; }
    int32_t size() const VANTOR_NONBLOCKING { return mCount; }
    const vst3::Event* events() const VANTOR_NONBLOCKING { return mEvents.get(); }
    int32_t getCapacity() const { return mCapacity; }
    int64_t getDroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

private:
    ~Vst3EventList() = default;

    std::atomic<int32_t> mRefCount{1};
    std::unique_ptr<vst3::Event[]> mEvents;
    int32_t mCapacity;
    int32_t mCount = 0;
    std::atomic<int64_t> mDropped{0};
};

} // namespace pluginhost
