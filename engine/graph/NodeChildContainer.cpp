/*
 * Keeps child pointers in order in one array and separates editing it from providing its memory.
 * The plan functions run ahead of the edits, counting the size that queued edits will lead to and
 * allocating a larger array when needed. adoptRoom() later swaps that array in, which must happen
 * before the insertChild() that relies on it, and freeRoom() deletes the one swapped out.
 */
#include "engine/graph/NodeChildContainer.h"

#include "engine/graph/EngineNode.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <new>

namespace zrv::core {

namespace {

constexpr uint32_t kFirstRoom = 4;

// Capacities run 0, 4, 8, 16 and so on.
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
        // Every edit queued for the audio thread is planned first, so an
        // insert without room before the first plan is the model thread
        // building the node; after it, an edit that reached the audio thread
        // unplanned, which is refused rather than allocate there.
        if (mPlanning) {
            BASE_ASSERT_MSG(false, base::core::String("An unplanned child edit reached a full container"));
            return;
        }
        // Model thread, before the node joins the graph.
        VANTOR_REALTIME_ESCAPE(MODEL_THREAD, growForBuilding(););
        // Still full means the allocation failed; the child is then not inserted.
        if (mCount == mCapacity)
            return;
    }
    if (position > mCount)
        position = mCount;
    // Source and target overlap by all but one place, so the copy runs from the back to avoid
    // overwriting items not yet moved.
    std::copy_backward(mItems + position, mItems + mCount, mItems + mCount + 1);
    mItems[position] = child;
    ++mCount;
}

void NodeChildContainerBase::growForBuilding() noexcept
{
    Room room{new (std::nothrow) engine::EngineNode*[grownRoom(mCapacity)], grownRoom(mCapacity)};
    if (!room.items)
        return;
    adoptRoom(room);
    freeRoom(room);
}

void NodeChildContainerBase::removeChild(const engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING
{
    // The position is only a hint, checked against the child because other edits may have shifted
    // it.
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
    // From here on the plan keeps its own numbers, because mCount and mCapacity change only when
    // edits are applied.
    mPlanned = mCount;
    mPlannedCapacity = mCapacity;
}

NodeChildContainerBase::Room NodeChildContainerBase::planInsert()
{
    startPlanning();
    ++mPlanned;
    if (mPlanned <= mPlannedCapacity)
        return {};
    // With 4 children in a room of 4, the next planned insert makes 5 and returns a room of 8; the
    // three after it return none.
    const uint32_t capacity = std::max(grownRoom(mPlannedCapacity), mPlanned);
    Room room{new engine::EngineNode*[capacity], capacity};
    mPlannedCapacity = capacity;
    return room;
}

void NodeChildContainerBase::planRemove() noexcept
{
    startPlanning();
    // Stops the unsigned count from wrapping when more removals than children are planned.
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
    // After the swaps room describes the old array, so the caller's freeRoom() deletes that one.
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
    // Runs before the base destructor deletes the array, so the pointers are still readable.
    for (engine::EngineNode* child : *this)
        delete child;
}

} // namespace zrv::core
