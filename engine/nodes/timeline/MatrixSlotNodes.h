// The clip launcher's slot nodes: a track's slots node keeps the nodes of
// its slots in slot order (child container 0, owned), and each slot node
// knows the node of the slot's clip. The track node walks this list when a
// follow action picks the next clip. Neither node processes anything.
//
// The slots node's container is planned by the node manager like any child
// container, so its edits never allocate on the audio thread; a slot node
// taken out is not deleted (the node manager disposes of it).
//
// A slot node deletes the clip node it holds when it is destroyed. A clip
// node replaced by message 0 is not deleted here: the clip left the slot,
// and its own disposal (or its new slot) takes care of its node.
//
// The slots node's listener (the track node) hears of a slot node before it
// leaves the list, and of a clip node before message 0 replaces it, so that
// nothing keeps either once it is disposed of.
//
// Threads: construction and initialize on the model thread; child edits and
// messages on the audio thread; destructors on the model thread.
#pragma once

#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <source_location>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class MatrixSlotNode;

// Told on the audio thread, before the node leaves.
class SlotRemovalListener {
public:
    virtual void slotLeaving(MatrixSlotNode& slot) noexcept VANTOR_NONBLOCKING = 0;
    virtual void clipLeaving(engine::EngineNode& clip) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~SlotRemovalListener() = default;
};

class MatrixSlotNode final : public EngineObjectNode {
public:
    static constexpr int32_t kClipMessage = 0; // object pointer or null

    // clip: the owner of the slot's clip node (may be null), made by
    // initialize when it has none.
    MatrixSlotNode(engine::NodeOwner* slot, engine::NodeOwner* clip) noexcept;
    ~MatrixSlotNode() override;

    void initialize() override;
    // 0: the clip node := the pointer (the slots node's listener told of the
    // one it replaces). Other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    engine::EngineNode* getClipNode() const noexcept VANTOR_NONBLOCKING { return mClipNode; }

private:
    engine::NodeOwner* mClip;
    engine::EngineNode* mClipNode = nullptr;
};

class MatrixTrackSlotsNode final : public EngineObjectNode {
public:
    static constexpr uint32_t kSlotContainer = 0;

    // slots: the slots list, read by initialize only.
    MatrixTrackSlotsNode(engine::NodeOwner* slots, const ostrel::core::OneToManyRelationship* list) noexcept;

    // The node of every slot (made when it has none) in order. Model thread.
    void initialize() override;

    // --- the node manager's child edits, of container 0 only: any other
    // container ends the process ("Illegal state: Unknown child type").
    // The node's parent := this; inserted at position (past the end:
    // appended).
    void addChild(uint32_t container, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // The entry at position (or child's first entry) leaves the list, the
    // listener told first.
    void removeChild(uint32_t container, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // Every entry leaves the list (the listener told of each), none is
    // deleted.
    void clearChildren(uint32_t container) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t container) noexcept VANTOR_NONBLOCKING override;

    uint32_t getSlotCount() const noexcept VANTOR_NONBLOCKING { return mSlots.size(); }
    // The slot node at index (below the count).
    MatrixSlotNode* getSlot(uint32_t index) const noexcept VANTOR_NONBLOCKING;

    // Set before the node is handed to the audio thread; may be null.
    void setListener(SlotRemovalListener* listener) noexcept { mListener = listener; }
    SlotRemovalListener* getListener() const noexcept VANTOR_NONBLOCKING { return mListener; }

private:
    // "Illegal state: Unknown child type", naming the caller.
    [[noreturn]] static void
    unknownContainer(std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING;

    OwnedNodeChildContainerBase mSlots;
    const ostrel::core::OneToManyRelationship* mList;
    SlotRemovalListener* mListener = nullptr;
};

} // namespace zrv::core
