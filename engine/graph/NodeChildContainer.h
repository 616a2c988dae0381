// Child containers: the ordered child nodes of one kind that a node with
// children holds (ComponentNodeWithChildren exposes them by index).
//
// A container is an array of node pointers that the audio thread edits when
// the node manager applies child edits, and iterates every block. So that an
// edit never allocates there, the room is planned on the model thread: when
// the node manager queues an edit for a container it calls plan*, which
// tracks the size the container will have once every queued edit is applied
// and, when that outgrows the room, allocates a larger array that travels
// with the edit; applying the edit swaps it in (adoptRoom) and the old array
// travels back with the applied edit to be freed on the model thread. An
// insert that finds no room grows the array on the spot: that is how a
// container is filled on the model thread before its node joins the graph,
// and never on the audio thread: once the first edit is planned, an insert
// without room is refused (see insertChild).
//
// Threads: before the node joins the graph, the model thread does anything.
// Afterwards the audio thread reads and edits the items, and the model thread
// only plans (the plan* functions and the planned size are the model
// thread's; the first plan takes the built size as its start).
//
// A plain container does not own its children; an owned container deletes
// them when it is destroyed (on the model thread, with its node).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>

namespace engine {
class EngineNode;
} // namespace engine

namespace zrv::core {

class NodeChildContainerBase : public base::core::NonCopyable, public base::core::NonMovable {
public:
    // An array of child pointers and its length, or none (null, 0).
    struct Room {
        engine::EngineNode** items = nullptr;
        uint32_t capacity = 0;
    };

    NodeChildContainerBase() noexcept = default;
    virtual ~NodeChildContainerBase();

    uint32_t size() const noexcept VANTOR_NONBLOCKING { return mCount; }
    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return mCount == 0; }
    uint32_t capacity() const noexcept VANTOR_NONBLOCKING { return mCapacity; }
    // The child at index (below size).
    engine::EngineNode* at(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mItems[index]; }
    engine::EngineNode* const* begin() const noexcept VANTOR_NONBLOCKING { return mItems; }
    engine::EngineNode* const* end() const noexcept VANTOR_NONBLOCKING { return mItems + mCount; }
    // The index of the first entry that is child, or size when none is.
    uint32_t indexOf(const engine::EngineNode* child) const noexcept VANTOR_NONBLOCKING;

    // Inserts child at position (a position past the end appends). Without
    // room the array grows first while the node is being built (no plan made
    // yet); once planning started, an insert without room is a broken
    // contract and is refused, so the audio thread never allocates here.
    void insertChild(engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING;
    // Removes the entry at position when it is child, else the first entry
    // that is child; nothing when child is absent. The order of the others is
    // kept.
    void removeChild(const engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING;
    // Empties the container (an owned container does not delete here).
    void clear() noexcept VANTOR_NONBLOCKING { mCount = 0; }

    // --- planning (model thread; see above) -------------------------------
    // One more child planned; a larger array when the plan outgrows the room
    // planned so far, else none.
    Room planInsert();
    void planRemove() noexcept;
    void planClear() noexcept;
    uint32_t plannedSize() const noexcept { return mPlanned; }

    // Takes the larger array (when room has one), moving the items into it,
    // and leaves the previous array in room, to be freed by the model thread
    // (freeRoom). Nothing when room has no array or is not larger. Audio
    // thread, applying an edit.
    void adoptRoom(Room& room) noexcept VANTOR_NONBLOCKING;
    static void freeRoom(Room& room) noexcept;

private:
    // The first plan starts from what was built.
    void startPlanning() noexcept;
    // Doubles the room (model thread, before the first plan).
    void growForBuilding() noexcept;

    engine::EngineNode** mItems = nullptr;
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
    // The model thread's plan: the size after every queued edit, and the
    // room that will be there by then.
    uint32_t mPlanned = 0;
    uint32_t mPlannedCapacity = 0;
    // Read by the audio thread when an insert finds no room.
    std::atomic<bool> mPlanning{false};
};

// Deletes every child (through its virtual destructor) when destroyed.
class OwnedNodeChildContainerBase : public NodeChildContainerBase {
public:
    OwnedNodeChildContainerBase() noexcept = default;
    ~OwnedNodeChildContainerBase() override;
};

} // namespace zrv::core
