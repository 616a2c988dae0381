#include "engine/graph/NodeChildContainer.h"

#include "engine/graph/EngineNode.h"

#include <algorithm>
#include <new>

namespace zrv::core {

namespace {

constexpr uint32_t kFirstRoom = 4;

uint32_t grownRoom(uint32_t capacity) { return capacity < kFirstRoom ? kFirstRoom : capacity * 2; }

} // namespace

NodeChildContainerBase::~NodeChildContainerBase() { delete[] mItems; }

uint32_t NodeChildContainerBase::indexOf(const engine::EngineNode* child) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<uint32_t>(std::find(begin(), end(), child) - begin());
}

void NodeChildContainerBase::insertChild(engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (mCount == mCapacity) {
        // Unplanned: the node is being built on the model thread, before it
        // joins the graph (every edit the node manager queues for the audio
        // thread brings its planned room).
        const base::core::RealtimeChecksOff building;
        Room room{new (std::nothrow) engine::EngineNode*[grownRoom(mCapacity)], grownRoom(mCapacity)};
        if (!room.items)
            return;
        adoptRoom(room);
        freeRoom(room);
    }
    if (position > mCount)
        position = mCount;
    std::copy_backward(mItems + position, mItems + mCount, mItems + mCount + 1);
    mItems[position] = child;
    ++mCount;
}

void NodeChildContainerBase::removeChild(const engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING
{
    uint32_t index = position < mCount && mItems[position] == child ? position : indexOf(child);
    if (index == mCount)
        return;
    std::copy(mItems + index + 1, mItems + mCount, mItems + index);
    --mCount;
}

void NodeChildContainerBase::startPlanning() noexcept
{
    if (mPlanning)
        return;
    mPlanning = true;
    mPlanned = mCount;
    mPlannedCapacity = mCapacity;
}

NodeChildContainerBase::Room NodeChildContainerBase::planInsert()
{
    startPlanning();
    ++mPlanned;
    if (mPlanned <= mPlannedCapacity)
        return {};
    const uint32_t capacity = std::max(grownRoom(mPlannedCapacity), mPlanned);
    Room room{new engine::EngineNode*[capacity], capacity};
    mPlannedCapacity = capacity;
    return room;
}

void NodeChildContainerBase::planRemove() noexcept
{
    startPlanning();
    if (mPlanned > 0)
        --mPlanned;
}

void NodeChildContainerBase::planClear() noexcept
{
    startPlanning();
    mPlanned = 0;
}

void NodeChildContainerBase::adoptRoom(Room& room) noexcept VANTOR_NONBLOCKING
{
    if (!room.items || room.capacity <= mCapacity)
        return;
    std::copy(mItems, mItems + mCount, room.items);
    std::swap(mItems, room.items);
    std::swap(mCapacity, room.capacity);
}

void NodeChildContainerBase::freeRoom(Room& room) noexcept
{
    delete[] room.items;
    room = {};
}

OwnedNodeChildContainerBase::~OwnedNodeChildContainerBase()
{
    for (engine::EngineNode* child : *this)
        delete child;
}

} // namespace zrv::core
