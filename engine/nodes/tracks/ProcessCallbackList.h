// An ordered list of process callbacks that a node runs inside its own step
// (its children's cached callbacks), in room reserved off the audio thread.
//
// The audio thread rebuilds and runs the list: clear, push, invokeAll. A
// push that finds the room used up leaves the callback out and counts it;
// nothing allocates there. More room is made on the model thread (Room) and
// handed over in a message: adoptRoom swaps it in, keeping the entries, and
// leaves the previous array in the room, to be freed with the message on the
// model thread.
#pragma once

#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace zrv::core {

class ProcessCallbackList {
public:
    // An array of callbacks and its length. Made and freed off the audio
    // thread.
    struct Room {
        std::unique_ptr<engine::ProcessCallback[]> items;
        uint32_t capacity = 0;

        static Room make(uint32_t capacity)
        {
            return Room{std::make_unique<engine::ProcessCallback[]>(capacity), capacity};
        }
    };

    // Room for capacity callbacks (the entries kept). Model thread, while the
    // audio thread does not use the list.
    void reserve(uint32_t capacity)
    {
        if (capacity <= mRoom.capacity)
            return;
        Room room = Room::make(capacity);
        adoptRoom(room);
    }
    uint32_t capacity() const noexcept VANTOR_NONBLOCKING { return mRoom.capacity; }
    uint32_t size() const noexcept VANTOR_NONBLOCKING { return mCount; }
    const engine::ProcessCallback& operator[](uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return mRoom.items[index];
    }

    void clear() noexcept VANTOR_NONBLOCKING { mCount = 0; }
    // Appends the callback; false, counted, when the room is used up.
    bool push(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING
    {
        if (mCount >= mRoom.capacity) {
            ++mOverflows;
            return false;
        }
        mRoom.items[mCount++] = callback;
        return true;
    }
    // Calls every callback in order with time.
    void invokeAll(engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING
    {
        for (uint32_t i = 0; i < mCount; ++i)
            engine::ProcessCallback::invoke(mRoom.items[i], time);
    }

    // Takes room when it is larger, copying the entries into it, and leaves
    // the previous array there; nothing otherwise. Audio thread.
    void adoptRoom(Room& room) noexcept VANTOR_NONBLOCKING
    {
        if (room.capacity <= mRoom.capacity)
            return;
        for (uint32_t i = 0; i < mCount; ++i)
            room.items[i] = mRoom.items[i];
        std::swap(room.items, mRoom.items);
        std::swap(room.capacity, mRoom.capacity);
    }

    // Callbacks left out for want of room since the list was made.
    uint64_t getOverflowCount() const noexcept VANTOR_NONBLOCKING { return mOverflows; }

private:
    Room mRoom;
    uint32_t mCount = 0;
    uint64_t mOverflows = 0;
};

} // namespace zrv::core
