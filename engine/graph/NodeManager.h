// The node manager: the only road between the model thread (the "Object
// Manager" thread that owns the mirrored document) and the audio thread that
// runs the processing graph.
//
// Towards the audio thread, model code queues operations into the open
// transaction: add a child node, remove one, clear a child container,
// deliver a message, dispose of a node. A committed transaction travels
// through the transaction ring and is applied by applyPending at the start
// of the next engine block, before anything is processed; transactions are
// applied in commit order. Towards the model thread, nodes post messages for
// their model objects (postToModel) into the node-to-model queue, which
// drainOnModelThread delivers. Disposed nodes and applied transactions travel
// back through the return ring; the drain frees the transactions (their
// records, argument packs and arrays) and destroys the model object whose
// deletion waited for each node. The node itself is deleted at a later
// drain, once the audio thread has begun another block and applied what
// the object's destruction queued (a weak holder's removal of it): a node
// that another node still listed when it was disposed is read at most
// until the end of that block. So the audio thread frees nothing and never
// sees a deleted node.
//
// Rings are bounded and never overwrite:
// - transaction ring (model -> audio): a commit that finds it full waits,
//   yielding and then sleeping at most 1 ms at a time, until the audio thread
//   makes room (counted in getTransactionWaitCount); while the engine's
//   blocks are stopped nobody would, and the commit applies itself
//   (setBlocksStopped);
// - node-to-model queue (graph threads -> model): a post that finds no room
//   frees its pack and is counted (getDroppedMessageCount);
// - return ring (audio -> model): what finds it full waits on a preallocated
//   pending list for the next block; what finds that full too is lost, never
//   freed on the audio thread, and counted (getLostCount).
//
// Queuing checks its pointers. With engine assertions enabled
// (base::core::assertionsEnabled) a null parent, child, node or object, or a
// node added to or removed from itself, is a fatal assertion; without them
// the operation is refused and the first refusal of each kind is logged.
// Queuing outside a transaction is refused the same way.
//
// Threads: the model functions run on the model thread only, applyPending on
// one thread at a time (the audio thread; the model thread in immediate-apply
// mode or in render steps when no audio thread runs), postToModel on any
// thread of the graph. The manager installs itself as the node-message sink
// of the generated model code (ostrel/core/seams/NodeMessages.h): a forwarded
// apply reaches the object's node as a message with a one-slot pack.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/SpscRing.h"

#include "ostrel/core/seams/NodeMessages.h"

#include "base/core/object/Utilities.h"
#include "base/core/threads/ConcurrentQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel::core {
class ModelObject;
class ObjectManager;
} // namespace ostrel::core

namespace engine {

class EngineNode;
class NodeOwner;

// One queued operation. Kinds 0-2 address a parent (target) and a child
// container (index); 3 delivers message `index` to target; 4 disposes of
// target. The record owns its pack and the planned child room; both are
// freed with the record on the model thread.
struct NodeOperation {
    enum Kind : int32_t { ADD_CHILD = 0, REMOVE_CHILD = 1, CLEAR_CHILDREN = 2, MESSAGE = 3, DISPOSE = 4 };

    EngineNode* target = nullptr;
    EngineNode* child = nullptr;    // kinds 0 and 1
    Arguments* arguments = nullptr; // kind 3; may be null
    int64_t position = 0;           // kinds 0 and 1
    int32_t index = 0;              // container index (0-2), message id (3)
    int32_t kind = ADD_CHILD;
    // Kind 0: the container whose room was planned, and the larger array
    // that applying swaps in (afterwards the one it replaced).
    zrv::core::NodeChildContainerBase* container = nullptr;
    zrv::core::NodeChildContainerBase::Room room;
};
static_assert(sizeof(NodeOperation) <= 64, "an operation fits the 64-byte class of the pools");

// A message from a node for its model object: one of the node-to-model
// queue's fixed records, which owns the pack it holds.
struct NodeToModelMessage {
    NodeOwner* object = nullptr;
    int32_t kind = 0;
    ArgumentsPtr arguments; // may be null
};

// Hears of every model object destroyed after its node was disposed.
class RemovalObserver {
public:
    virtual ~RemovalObserver();
    // Before the object is destroyed; false unregisters the observer. Model
    // thread.
    virtual bool objectRemoved(ostrel::core::ModelObject* object) = 0;
};

class NodeManager final : public ostrel::core::NodeMessageSink,
                          public base::core::NonCopyable,
                          public base::core::NonMovable {
public:
    struct Capacities {
        uint32_t transactions = 65536;
        uint32_t nodeToModel = 65536;
        uint32_t returned = 65536;
        uint32_t pendingReturns = 4096;
    };

    // The node manager of a new engine for the document whose model thread
    // objectManager runs (not owned; runOnModelThread queues there): it
    // becomes the engine's manager and the node-message sink, and the
    // engine-exists flag is set. Model thread.
    explicit NodeManager(ostrel::core::ObjectManager* objectManager);
    NodeManager(ostrel::core::ObjectManager* objectManager, const Capacities& capacities);
    // With no thread applying or posting any more: frees what is still
    // queued without applying or delivering it, deletes the nodes handed
    // back, destroys every model object still waiting for its node, and
    // clears the globals that name this manager. Model thread.
    ~NodeManager() override;

    // --- process-wide state -----------------------------------------------
    // The manager whose transaction the model thread has open, else null.
    // Model thread.
    static NodeManager* current() noexcept;
    static void setCurrent(NodeManager* manager) noexcept;
    // The manager of the engine that exists, else null. Any thread.
    static NodeManager* ofEngine() noexcept VANTOR_NONBLOCKING;
    // Set with an engine's manager; the document's object manager clears it
    // when it goes. Any thread.
    static bool engineExists() noexcept;
    static void setEngineExists(bool exists) noexcept;
    // The manager model code queues into: the current one, else the
    // engine's; null while no engine exists. Model thread.
    static NodeManager* forModelThread() noexcept;
    // Set while a drain deletes disposed nodes and destroys their model
    // objects: a model object released meanwhile (a child of one destroyed)
    // is destroyed at once, its node going with its parent's.
    static bool isDisposing() noexcept;

    // Joins the manager's open transaction, or opens one (making the manager
    // current) and commits it when the scope ends. Model thread.
    class Transaction {
    public:
        explicit Transaction(NodeManager& manager);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        NodeManager& mManager;
        bool mOpened;
    };

    // --- model thread -------------------------------------------------------
    // Opens a transaction: a fresh, empty operation list. A list still open
    // is dropped with its operations (and the first time logged).
    void beginTransaction();
    // Hands the open list to the audio thread (an empty one is freed at
    // once) and closes the transaction; in immediate-apply mode then applies
    // and drains at once.
    void commitTransaction();
    bool isInTransaction() const noexcept { return mOpen != nullptr; }
    // The operations queued in the open transaction.
    size_t getQueuedOperationCount() const noexcept;

    void addChild(EngineNode* parent, int32_t containerIndex, EngineNode* child, int64_t position);
    void removeChild(EngineNode* parent, int32_t containerIndex, EngineNode* child, int64_t position);
    void clearChildren(EngineNode* parent, int32_t containerIndex);
    // The operation owns the pack (which may be null); a refused one frees
    // it at once.
    void sendMessage(EngineNode* node, int32_t messageId, ArgumentsPtr arguments);
    // Queues the disposal of object's node and records object among the
    // objects whose deletion waits for it (EngineObject's release path).
    // False when refused: nothing waits then.
    bool disposeNode(EngineNode* node, ostrel::core::ModelObject* object);

    // Queues the callable on the document's object manager, which runs it at
    // its next action boundary.
    void runOnModelThread(std::function<void()> callable);
    // Delivers the node-to-model messages (dropping those whose model object,
    // or an object above it, waits for its node's disposal), then frees the
    // applied transactions and, for the disposed nodes handed back before
    // the drain began, offers each model object to the removal observers and
    // destroys it. Then deletes the disposed nodes whose deletion may no
    // longer wait: those handed back before the audio thread's current block
    // whose objects' destruction queued nothing it has not applied and
    // handed back (see the file comment); in immediate-apply mode every one
    // at once.
    void drainOnModelThread();
    // Disposed nodes whose objects are destroyed and which wait for their
    // deletion.
    size_t getDeferredNodeCount() const noexcept { return mDeferred.size(); }

    // Not owned; kept until it answers false.
    void addRemovalObserver(RemovalObserver* observer);
    // Unregisters it (not registered: nothing).
    void removeRemovalObserver(RemovalObserver* observer);
    // Whether object waits for its node's disposal.
    bool isBeingRemoved(const ostrel::core::ModelObject* object) const noexcept;
    size_t getBeingRemovedCount() const noexcept { return mBeingRemoved.size(); }

    // Set when the audio device will not call the engine again: every commit
    // then applies and drains at once.
    void setImmediateApply(bool immediate) noexcept { mImmediateApply = immediate; }
    bool isImmediateApply() const noexcept { return mImmediateApply; }
    // Whether the engine's blocks are stopped (the engine idle, pausing,
    // paused, held by the stall watchdog or rendering offline elsewhere):
    // while they are, every commit applies and drains at once, as in
    // immediate-apply mode, whenever no block is between enterBlock and
    // leaveBlock, so that no number of commits fills the transaction ring.
    // Off at first. Any thread (the engine's state changes).
    void setBlocksStopped(bool stopped) noexcept { mBlocksStopped.store(stopped, std::memory_order_seq_cst); }
    bool areBlocksStopped() const noexcept { return mBlocksStopped.load(std::memory_order_acquire); }
    // Set and cleared by the document's render steps; not read here.
    void setRenderStep(bool inRenderStep) noexcept { mRenderStep = inRenderStep; }
    bool isRenderStep() const noexcept { return mRenderStep; }

    // --- audio thread -------------------------------------------------------
    // Applies every committed transaction in commit order, each operation in
    // queued order, and hands the lists and the disposed nodes back. Never
    // allocates or frees.
    void applyPending() noexcept VANTOR_NONBLOCKING;
    bool isApplying() const noexcept { return mApplying.load(std::memory_order_acquire); }
    // Around a block's use of the graph (the engine's rendered blocks).
    // enterBlock answers false while the model thread applies for stopped
    // blocks: the block then leaves the graph alone and does not call
    // leaveBlock. Never waits.
    bool enterBlock() noexcept VANTOR_NONBLOCKING;
    void leaveBlock() noexcept VANTOR_NONBLOCKING { mInBlock.store(false, std::memory_order_release); }

    // Queues a message for object's receiveNodeMessage on the model thread;
    // the record owns the pack. False when refused (null object) or dropped
    // (no room); the pack is then freed here. Any thread of the graph.
    bool postToModel(NodeOwner* object, int32_t kind, ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;
    bool isDraining() const noexcept { return mDraining.load(std::memory_order_acquire); }

    // --- counters (any thread) ----------------------------------------------
    uint64_t getDroppedMessageCount() const noexcept { return mDroppedMessages.load(std::memory_order_relaxed); }
    uint64_t getLostCount() const noexcept { return mLost.load(std::memory_order_relaxed); }
    uint64_t getRefusedCount() const noexcept { return mRefused.load(std::memory_order_relaxed); }
    uint64_t getTransactionWaitCount() const noexcept { return mTransactionWaits.load(std::memory_order_relaxed); }

    // The node-message sink: a message with the argument in a one-slot pack
    // for the object's node, in the open transaction (or one of its own);
    // nothing for an object without a node. Model thread.
    void postToNode(ostrel::core::ModelObject* object, int32_t messageId,
                    const ostrel::core::NodeMessageArgument& argument) override;

private:
    class OperationList;
    // While blocks are stopped and none is inside: applies the ring here and
    // answers true. Model thread.
    bool applyWhileStopped();
    // An applied operation list or a disposed node, on its way back.
    struct Returned {
        OperationList* list;
        EngineNode* node;
    };
    // The refusals logged once each.
    enum Refusal : uint32_t {
        NULL_PARENT,
        NULL_CHILD,
        CHILD_OF_ITSELF,
        NULL_NODE,
        NULL_OBJECT,
        NO_TRANSACTION,
        DROPPED_TRANSACTION,
        REFUSAL_KINDS
    };

    NodeOperation* queue(NodeOperation::Kind kind, EngineNode* target, const char* operation);
    void refuse(Refusal refusal, const char* operation, const char* reason);
    // addChild and removeChild: checked, queued, the child room planned.
    void queueChildEdit(NodeOperation::Kind kind, EngineNode* parent, int32_t containerIndex, EngineNode* child,
                        int64_t position);
    void planRoom(NodeOperation& operation);
    void apply(NodeOperation& operation) noexcept VANTOR_NONBLOCKING;
    void handBack(const Returned& returned) noexcept VANTOR_NONBLOCKING;
    void handBackPending() noexcept VANTOR_NONBLOCKING;
    void deliverMessages(bool deliver);
    void reportAudioThreadTroubles();
    // Its object offered to the observers and destroyed, or told to forget
    // it; the node is not deleted.
    void releaseDisposedNode(EngineNode* node);
    // A list freed; a node released, then deleted at once or deferred.
    void finishReturned(const Returned& returned, bool deferDeletion);
    void deleteDeferredNodes();
    bool isAtOrBelowRemoved(NodeOwner* owner) const;

    ostrel::core::ObjectManager* mObjectManager;
    OperationList* mOpen = nullptr;

    SpscRing<OperationList*> mTransactions;
    // The free records of node-to-model messages: a lock-free stack of
    // indices, tagged against reuse, whose pop never waits for a pushing
    // thread (the graph's threads take, the model thread gives back).
    class FreeRecords {
    public:
        explicit FreeRecords(uint32_t count);
        // The index of a free record, or -1 when none is free.
        int64_t pop() noexcept VANTOR_NONBLOCKING;
        void push(uint32_t index) noexcept VANTOR_NONBLOCKING;

    private:
        std::unique_ptr<std::atomic<uint32_t>[]> mNext; // index + 1, 0 at the bottom
        std::atomic<uint64_t> mHead;                    // tag << 32 | (index + 1)
    };

    // Records of node-to-model messages: each is free or in mToModel, so a
    // post never allocates.
    std::unique_ptr<NodeToModelMessage[]> mMessageRecords;
    FreeRecords mFreeMessages;
    base::core::ConcurrentQueue mToModel;
    SpscRing<Returned> mReturned;
    // Audio thread: what found the return ring full, in order.
    std::unique_ptr<Returned[]> mPending;
    uint32_t mPendingCapacity;
    uint32_t mPendingCount = 0;

    std::vector<ostrel::core::ModelObject*> mBeingRemoved;
    std::vector<RemovalObserver*> mRemovalObservers;

    // A released node, the transactions the audio thread must have handed
    // back and the block it must have left before the node is deleted.
    struct Deferred {
        EngineNode* node;
        uint64_t sequence;
        uint64_t block;
    };
    std::vector<Deferred> mDeferred;
    uint64_t mCommitted = 0;          // model thread: lists committed
    uint64_t mReturnedSequence = 0;   // model thread: the latest handed back
    std::atomic<uint64_t> mBlocks{0}; // applyPending calls begun

    bool mImmediateApply = false;
    bool mRenderStep = false;
    // The gate between a block and the model thread's applying while blocks
    // are stopped: each side sets its flag, then reads the other's
    // (sequentially consistent), so at most one goes on.
    std::atomic<bool> mBlocksStopped{false};
    alignas(64) std::atomic<bool> mInBlock{false};
    alignas(64) std::atomic<bool> mModelApplying{false};
    std::atomic<bool> mApplying{false};
    std::atomic<bool> mDraining{false};
    bool mLogged[REFUSAL_KINDS] = {};
    bool mNullObjectsLogged = false;
    bool mDropsLogged = false;
    bool mLossLogged = false;
    bool mWaitLogged = false;

    std::atomic<uint64_t> mDroppedMessages{0};
    std::atomic<uint64_t> mLost{0};
    std::atomic<uint64_t> mRefused{0};
    std::atomic<uint64_t> mNullObjects{0};
    std::atomic<uint64_t> mTransactionWaits{0};
};

} // namespace engine
