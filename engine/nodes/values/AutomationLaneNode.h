// The node of a permanent automation lane: it binds the automated value's
// node (the target) to a chain of the value's kind and tells the chain
// which arrangement automation timeline to play.
//
// The lane node owns its chain and deletes it with itself; it never owns
// the timeline node (the timeline's model object does). Chains are built on
// the model thread: by initialize and documentAttached, installed in the
// target later on the audio thread (attach, from the lanes processor), and for
// message 1 by the model side, which hands the new chain over in the
// message's pack (LaneChainArguments). The chain a message replaces leaves
// its timeline on the audio thread and goes back in the same pack, which
// the node manager frees on the model thread: the audio thread deletes
// nothing.
//
// Messages (audio thread):
//   0  object: the arrangement automation timeline node, or null. Held and
//      told to the chain (null: the chain has no timeline and does not run);
//      while the arrangement plays, a different one restarts lane 0 on it in
//      the next block, none stops lane 0 on its last value.
//   1  LaneChainArguments (or a plain object pack: no new chain): the value
//      node. A previous, different target follows no chain from then on;
//      null unbinds (the chain goes back, no target is held); a node with a
//      chain is bound to it, also when it is the node already held.
//
// States: unbound (no target, no chain), bound without timeline, bound.
#pragma once

#include "engine/nodes/values/AutomationLaneChains.h"
#include "engine/nodes/values/AutomationLaneMessages.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineObjectNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class AutomationTimelineNode;
class PermanentAutomationLane;
class ValueAtomNode;

class AutomationLaneNode final : public EngineObjectNode {
public:
    // Message 1's pack: the value node (slot 0, an object) and the chain
    // made for it on the model thread, owned by the pack until the lane
    // node takes it; the replaced chain travels back in it.
    class LaneChainArguments final : public engine::Arguments {
    public:
        LaneChainArguments(engine::EngineNode* node, std::unique_ptr<AutomationLaneSequencerChainBase> chain);
        ~LaneChainArguments() override;
        std::unique_ptr<AutomationLaneSequencerChainBase> chain;
    };

    // lane: the model object (may be null for a lane built in code).
    explicit AutomationLaneNode(PermanentAutomationLane* lane) noexcept;
    // The chain goes with the node (never the timeline node).
    ~AutomationLaneNode() override;

    // The timeline's node (made when missing) and, when the value atom has
    // a node, the target and a new chain, which attach installs later on
    // the audio thread (the target may be running). Model thread.
    void initialize() override;
    // Binds an unbound lane whose value atom has a node by now (the chain
    // waits for attach); a bound lane is left alone. Model thread, before
    // the node runs.
    void documentAttached();
    void resolveReferences() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The chain leaves its timeline and its target.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    // In code (tests, the transport's single lane): the timeline node and a
    // target with its chain, as initialize would take them. Model thread,
    // before the node runs; the target is left alone until attach.
    void bind(AutomationTimelineNode* timeline, ValueAtomNode* target);
    // Installs the chain in the target and tells it the timeline; a lane
    // without a chain of its own leaves the target's chain alone. Audio
    // thread (the lanes processor, when the lane joins it or has a chain
    // built since; message 1).
    void attach() noexcept VANTOR_NONBLOCKING;
    // A chain was built on the model thread and is not installed yet.
    bool isAttachPending() const noexcept VANTOR_NONBLOCKING { return mAttachPending; }

    AutomationTimelineNode* getTimelineNode() const noexcept VANTOR_NONBLOCKING { return mTimeline; }
    ValueAtomNode* getTargetNode() const noexcept VANTOR_NONBLOCKING { return mTarget; }
    // The chain made for the target (null while unbound or while the held
    // chain belongs to a previous target).
    AutomationLaneSequencerChainBase* getChain() const noexcept VANTOR_NONBLOCKING
    {
        return mTarget != nullptr && mChainFor == mTarget ? mChain.get() : nullptr;
    }
    // Detaches the chain from the target when the target still follows it
    // (another lane's chain stays): the track's removal path, disposal.
    void unbindTarget() noexcept VANTOR_NONBLOCKING;

private:
    // The target's new chain (the target's kind may make none), replacing
    // the held one. Model thread.
    void takeNewChain();
    // The target follows no chain when it followed this lane's.
    void detachOwnChain() noexcept VANTOR_NONBLOCKING;
    void applyValueNode(ValueAtomNode* node,
                        std::unique_ptr<AutomationLaneSequencerChainBase>* chain) noexcept VANTOR_NONBLOCKING;

    PermanentAutomationLane* mLane;
    AutomationTimelineNode* mTimeline = nullptr; // not owned
    ValueAtomNode* mTarget = nullptr;            // not owned
    std::unique_ptr<AutomationLaneSequencerChainBase> mChain;
    ValueAtomNode* mChainFor = nullptr; // the node mChain was made for
    bool mAttachPending = false;
};

} // namespace zrv::core
