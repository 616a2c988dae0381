// Who owns what:
// - An operation list and its records belong to the model thread while the
//   transaction is open, to the audio thread from the commit until it is
//   applied, and to the model thread again once handed back; they are freed
//   only there (records and headers to the pools, the pointer array and
//   planned child arrays to the heap).
// - Node-to-model records live in mMessageRecords for the manager's life;
//   each is either free (mFreeMessages) or queued (mToModel).
// - A disposed node belongs to the audio thread until handed back, then to
//   the drain, which destroys its model object and keeps the node on the
//   deferred list until it may be deleted (below).
//
// The drain counts what the return ring holds before it delivers any
// message: everything handed back by then was handed back after the
// messages its nodes had posted (the audio thread posts before it disposes),
// so those messages are delivered or dropped before their model objects are
// destroyed, and no message outlives its object.
//
// A node handed back in block k may still be read during the rest of that
// block by a node that lists it and has not heard of its removal: destroying
// its object is what sends that removal (a weak holder forgets the object
// and queues a message), one transaction later. So the node is deleted at a
// later drain, once the audio thread has begun a block after k (the block
// counter, counted at the start of applyPending) and has handed back every
// transaction committed up to the object's destruction (the one open then
// included when it holds operations). Without an audio thread (immediate
// apply, the destructor) the node is deleted at once.
#include "engine/graph/NodeManager.h"

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/Runnable.h"
#include "ostrel/core/objects/ModelObject.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/text/String.h"
#include "base/core/threads/SmallObjectPool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <utility>

namespace engine {

namespace {

// Two separate notions of manager: gCurrent follows the model thread's open transaction scope,
// while gEngineManager stays set for a manager's whole life. gEngineExists is kept apart from the
// pointer because it can be cleared first, while the manager still stands.
std::atomic<NodeManager*> gCurrent{nullptr};
std::atomic<NodeManager*> gEngineManager{nullptr};
std::atomic<bool> gEngineExists{false};
std::atomic<bool> gDisposing{false};

void log(const base::core::String& line) { base::core::getErrorStream().println(line); }

// Sets the flag for a scope (release order on both edges).
class FlagScope {
public:
    // The destructor stores false rather than the earlier value, so scopes on the same flag must
    // not nest: the inner one would clear it for the rest of the outer one.
    explicit FlagScope(std::atomic<bool>& flag) : mFlag(flag) { mFlag.store(true, std::memory_order_release); }
    ~FlagScope() { mFlag.store(false, std::memory_order_release); }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::atomic<bool>& mFlag;
};

// Makes the one-slot pack for a forwarded argument. A kind outside the three cases gives a null
// pack, which a message may carry.
ArgumentsPtr packOf(const ostrel::core::NodeMessageArgument& argument)
{
    using Kind = ostrel::core::NodeMessageArgument::Kind;
    switch (argument.mKind) {
    case Kind::Bool: return Arguments::makeBool(argument.mBool);
    case Kind::Id: return Arguments::makeId(argument.mId);
    case Kind::Double: return Arguments::makeDouble(argument.mDouble);
    }
    return nullptr;
}

} // namespace

RemovalObserver::~RemovalObserver() = default;

// The operations of one transaction: an array of pooled records behind a
// pooled header.
class NodeManager::OperationList {
public:
    // The header lives in pool memory, so it has to be given back through destroy with the same
    // size; a plain delete would hand it to the wrong allocator.
    static OperationList* create() { return new (base::core::poolAllocate(sizeof(OperationList))) OperationList(); }

    // Its place in commit order (1 the first committed), set at the commit.
    uint64_t sequence = 0;

    // Frees a list whether or not it was applied. Each record's pack and room go first, while the
    // record can still be read, then the record itself, then the pointer array, then the header.
    // An empty list has null begin and end pointers, so the loop does nothing and free accepts the
    // null array.
    static void destroy(OperationList* list) noexcept
    {
        for (NodeOperation* operation : *list) {
            delete operation->arguments;
            // For an applied ADD_CHILD this is the array that the container gave up in exchange;
            // for one never applied it is the planned array that nobody took. Either way the
            // record is its last owner.
            zrv::core::NodeChildContainerBase::freeRoom(operation->room);
            operation->~NodeOperation();
            base::core::poolFree(sizeof(NodeOperation), operation);
        }
        std::free(list->mBegin);
        list->~OperationList();
        base::core::poolFree(sizeof(OperationList), list);
    }

    // A new record, appended.
    NodeOperation* append()
    {
        // All three pointers start null and thus equal, so the first append allocates as well.
        if (mEnd == mCapacity)
            grow();
        *mEnd = new (base::core::poolAllocate(sizeof(NodeOperation))) NodeOperation();
        // The end moves only after the record is constructed, so an allocation that throws leaves
        // the list as it was, with no empty slot for destroy to trip over.
        return *mEnd++;
    }

    NodeOperation* const* begin() const noexcept VANTOR_NONBLOCKING { return mBegin; }
    NodeOperation* const* end() const noexcept VANTOR_NONBLOCKING { return mEnd; }
    size_t size() const noexcept { return static_cast<size_t>(mEnd - mBegin); }

private:
    void grow()
    {
        // Taken before the realloc, because the old begin and end pointers mean nothing once the
        // array has moved. Capacity goes 8, 16, 32 and so on. Only pointers move; the records stay
        // where they are, so a record returned by append remains valid while the list grows.
        const size_t count = size();
        const size_t capacity = count == 0 ? 8 : count * 2;
        auto* items = static_cast<NodeOperation**>(std::realloc(mBegin, capacity * sizeof(NodeOperation*)));
        // A failed realloc leaves the old array untouched and still owned by mBegin, so the list
        // can be destroyed as usual after the throw.
        if (!items)
            throw std::bad_alloc();
        mBegin = items;
        mEnd = items + count;
        mCapacity = items + capacity;
    }

    NodeOperation** mBegin = nullptr;
    NodeOperation** mEnd = nullptr;
    NodeOperation** mCapacity = nullptr;
};

static_assert(sizeof(void*) * 3 + sizeof(uint64_t) <= 32,
              "an operation list's header fits the 32-byte class of the pools");

// Links all records into one stack. With count 3 the links are 0, 1, 2 and the head is 3: pops
// give index 2, then 1, then 0, whose link 0 marks the bottom. The tag starts at 0.
NodeManager::FreeRecords::FreeRecords(uint32_t count) : mNext(new std::atomic<uint32_t>[count])
{
    for (uint32_t i = 0; i < count; ++i)
        mNext[i].store(i, std::memory_order_relaxed); // record i - 1 below record i
    mHead.store(count, std::memory_order_release);
}

// The low half of the head is the top index plus one, the high half a tag that grows with every
// change. With tag 5, top 3 and mNext[2] holding 2, the new head is tag 6, top 2, and index 2 is
// returned.
int64_t NodeManager::FreeRecords::pop() noexcept VANTOR_NONBLOCKING
{
    uint64_t head = mHead.load(std::memory_order_acquire);
    for (;;) {
        const auto top = static_cast<uint32_t>(head);
        if (top == 0)
            return -1;
        // The link may be stale if another thread took the top record in the meantime. That does
        // no harm, because the tag has then changed and the exchange fails, even when the same
        // record is back on top.
        const uint64_t next =
            (head & ~uint64_t{0xffffffff}) + (uint64_t{1} << 32) + mNext[top - 1].load(std::memory_order_relaxed);
        // A failed exchange reloads head, so the loop starts over from the new top. The acquire
        // order pairs with the release in push: whoever takes a record sees it as its last user
        // left it.
        if (mHead.compare_exchange_weak(head, next, std::memory_order_acquire, std::memory_order_acquire))
            return top - 1;
    }
}

void NodeManager::FreeRecords::push(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    uint64_t head = mHead.load(std::memory_order_relaxed);
    for (;;) {
        // The link has to be written before the exchange publishes the record, and written again
        // on each retry because the top below it may have changed.
        mNext[index].store(static_cast<uint32_t>(head), std::memory_order_relaxed);
        const uint64_t next = (head & ~uint64_t{0xffffffff}) + (uint64_t{1} << 32) + index + 1;
        if (mHead.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
}

// ---- process-wide state

NodeManager* NodeManager::current() noexcept { return gCurrent.load(std::memory_order_acquire); }

void NodeManager::setCurrent(NodeManager* manager) noexcept { gCurrent.store(manager, std::memory_order_release); }

NodeManager* NodeManager::ofEngine() noexcept VANTOR_NONBLOCKING
{
    return gEngineManager.load(std::memory_order_acquire);
}

bool NodeManager::engineExists() noexcept { return gEngineExists.load(std::memory_order_acquire); }

void NodeManager::setEngineExists(bool exists) noexcept { gEngineExists.store(exists, std::memory_order_release); }

NodeManager* NodeManager::forModelThread() noexcept
{
    // The flag is asked first, so once it is cleared model code gets null even though the engine's
    // manager may still be registered.
    if (!engineExists())
        return nullptr;
    NodeManager* manager = current();
    return manager ? manager : ofEngine();
}

bool NodeManager::isDisposing() noexcept { return gDisposing.load(std::memory_order_acquire); }

// Whether this scope opened the transaction is settled here once. Nested scopes join and do
// nothing at their end, so only the outermost one commits, and all their operations are applied
// together.
NodeManager::Transaction::Transaction(NodeManager& manager) : mManager(manager), mOpened(!manager.isInTransaction())
{
    if (!mOpened)
        return;
    setCurrent(&mManager);
    mManager.beginTransaction();
}

NodeManager::Transaction::~Transaction()
{
    if (!mOpened)
        return;
    // The commit may drain at once, and the drain may run model code that opens a transaction of
    // its own. The manager is therefore still current during the commit.
    mManager.commitTransaction();
    // A transaction opened and closed during the commit has already reset the current manager, and
    // another manager's scope may have set its own; only this manager's entry is cleared.
    if (current() == &mManager)
        setCurrent(nullptr);
}

// ---- life

NodeManager::NodeManager(ostrel::core::ObjectManager* objectManager) : NodeManager(objectManager, Capacities()) {}

// The message queue is created with as many places as there are records. As a record is either
// free or queued, a thread that obtained a free record also finds a place for it.
NodeManager::NodeManager(ostrel::core::ObjectManager* objectManager, const Capacities& capacities)
    : mObjectManager(objectManager),
      mTransactions(capacities.transactions),
      mMessageRecords(new NodeToModelMessage[capacities.nodeToModel]()),
      mFreeMessages(capacities.nodeToModel),
      mToModel(static_cast<int32_t>(capacities.nodeToModel)),
      mReturned(capacities.returned),
      mPending(new Returned[capacities.pendingReturns]()),
      mPendingCapacity(capacities.pendingReturns)
{
    mBeingRemoved.reserve(256);
    mDeferred.reserve(256);
    // The pointer is published before the flag, so a thread that sees the engine exist also finds
    // its manager.
    gEngineManager.store(this, std::memory_order_release);
    setEngineExists(true);
    ostrel::core::setNodeMessageSink(this);
}

NodeManager::~NodeManager()
{
    // The sink is withdrawn before anything is destroyed, so that model code running during the
    // teardown no longer forwards messages to this manager.
    ostrel::core::setNodeMessageSink(nullptr);
    NodeManager* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
    // A failed exchange writes the value it found into self, so it has to be set again before the
    // second comparison. Comparing at all keeps a newer manager's registration, and its
    // engine-exists flag, intact.
    self = this;
    if (gEngineManager.compare_exchange_strong(self, nullptr))
        setEngineExists(false);

    if (mOpen)
        OperationList::destroy(mOpen);
    OperationList* unapplied = nullptr;
    // These lists are freed unapplied, so the nodes their DISPOSE operations name are never handed
    // back. Their objects remain in mBeingRemoved for the last loop.
    while (mTransactions.tryPop(unapplied))
        OperationList::destroy(unapplied);
    // The packs are freed without calling any owner. This comes before the objects are destroyed,
    // since the records point at them.
    deliverMessages(false);

    const FlagScope disposing(gDisposing);
    // The objects of these nodes were destroyed when the nodes were deferred, so only the nodes
    // remain. The list is emptied first, so nothing reached from a node's destructor sees entries
    // half deleted.
    for (const Deferred& deferred : std::exchange(mDeferred, {}))
        delete deferred.node;
    // The ring holds older entries than the pending list, so it is emptied first to keep the order
    // of handing back.
    Returned returned{};
    while (mReturned.tryPop(returned))
        finishReturned(returned, false);
    for (uint32_t i = 0; i < mPendingCount; ++i)
        finishReturned(mPending[i], false);
    // Objects whose disposal was never applied: their nodes go with the
    // graph.
    while (!mBeingRemoved.empty()) {
        // The entry is taken off before the object is destroyed, because destroying it may change
        // the list; the loop asks for the last entry afresh each time. The object's node pointer
        // is cleared first so its destruction finds no node.
        ostrel::core::ModelObject* object = mBeingRemoved.back();
        mBeingRemoved.pop_back();
        if (auto* owner = dynamic_cast<NodeOwner*>(object))
            owner->setNode(nullptr);
        object->destroy();
    }
}

// ---- transactions

void NodeManager::beginTransaction()
{
    if (mOpen) {
        refuse(DROPPED_TRANSACTION, "beginTransaction", "the open transaction is dropped with its operations");
        OperationList::destroy(std::exchange(mOpen, nullptr));
    }
    mOpen = OperationList::create();
}

void NodeManager::commitTransaction()
{
    // The transaction counts as closed from here on. Model code run by the drain below can thus
    // open a new one instead of adding to a list already handed over.
    OperationList* list = std::exchange(mOpen, nullptr);
    if (!list)
        return;
    if (list->size() == 0) {
        OperationList::destroy(list);
    } else {
        // Only lists with operations take a number, and the first gets 1. An empty list must not
        // take one: it never travels to the audio thread, so a node waiting for its number could
        // wait in vain.
        list->sequence = ++mCommitted;
        // Retries until the ring takes the list. When this thread may apply, it makes the room
        // itself. Otherwise it yields for attempts 0 to 63, then sleeps 20 microseconds at attempt
        // 64, 40 at 65, and 1000 from attempt 113 on. Blocks may stop during the wait, so that is
        // asked again each time.
        for (uint32_t attempt = 0; !mTransactions.tryPush(list); ++attempt) {
            if (attempt == 0) {
                // Counted at the first failed push only, so the counter gives the commits that
                // waited, not the attempts.
                mTransactionWaits.fetch_add(1, std::memory_order_relaxed);
                if (!std::exchange(mWaitLogged, true))
                    log("NodeManager: the transaction ring is full; waiting for the audio thread to apply");
            }
            if (mImmediateApply)
                applyPending();
            else if (applyWhileStopped())
                continue;
            else if (attempt < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(std::min<uint32_t>(1000, 20 * (attempt - 63))));
        }
    }
    // Applying comes before draining, so the drain finds this very transaction and its disposed
    // nodes already handed back.
    if (mImmediateApply) {
        applyPending();
        drainOnModelThread();
    } else if (applyWhileStopped()) {
        drainOnModelThread();
    }
}

bool NodeManager::applyWhileStopped()
{
    if (!mBlocksStopped.load(std::memory_order_seq_cst))
        return false;
    // The flag is raised before the block's flag is read, and enterBlock does the same the other
    // way round. In one sequentially consistent order the later of the two stores is followed by a
    // load that sees the earlier one, so both sides cannot go on. Weaker orders would let both
    // read false and touch the graph together. Both may back off; the commit then tries again or
    // leaves its list in the ring.
    mModelApplying.store(true, std::memory_order_seq_cst);
    const bool blockInside = mInBlock.load(std::memory_order_seq_cst);
    if (!blockInside)
        applyPending();
    mModelApplying.store(false, std::memory_order_release);
    return !blockInside;
}

bool NodeManager::enterBlock() noexcept VANTOR_NONBLOCKING
{
    mInBlock.store(true, std::memory_order_seq_cst);
    if (!mModelApplying.load(std::memory_order_seq_cst))
        return true;
    // The flag was raised only to ask, so it is taken back here; left up, it would keep the model
    // thread from applying.
    mInBlock.store(false, std::memory_order_release);
    return false;
}

size_t NodeManager::getQueuedOperationCount() const noexcept { return mOpen ? mOpen->size() : 0; }

void NodeManager::refuse(Refusal refusal, const char* operation, const char* reason)
{
    // Every refusal is counted, but each kind is logged once per manager, whichever operation met
    // it first.
    mRefused.fetch_add(1, std::memory_order_relaxed);
    if (!std::exchange(mLogged[refusal], true))
        log(base::core::String("NodeManager::") + operation + " refused: " + reason);
}

// The common entry of all operations. A null answer means refused, and the caller must then leave
// its arguments alone. The record returned is already in the list, so the caller fills in the rest
// before the commit.
NodeOperation* NodeManager::queue(NodeOperation::Kind kind, EngineNode* target, const char* operation)
{
    if (!mOpen) {
        refuse(NO_TRANSACTION, operation, "no transaction is open");
        return nullptr;
    }
    NodeOperation* record = mOpen->append();
    record->kind = kind;
    record->target = target;
    return record;
}

// Runs while the operation is queued, on the model thread, because applying may not allocate. The
// container is told of removals and clears too, so its plan follows the queued edits in order.
// With a negative index or an unknown container nothing is planned, yet the operation stays
// queued.
void NodeManager::planRoom(NodeOperation& operation)
{
    zrv::core::NodeChildContainerBase* container =
        operation.index >= 0 ? operation.target->getChildContainer(static_cast<uint32_t>(operation.index)) : nullptr;
    if (!container)
        return;
    switch (operation.kind) {
    case NodeOperation::ADD_CHILD:
        operation.container = container;
        operation.room = container->planInsert();
        break;
    case NodeOperation::REMOVE_CHILD: container->planRemove(); break;
    case NodeOperation::CLEAR_CHILDREN: container->planClear(); break;
    default: break;
    }
}

void NodeManager::addChild(EngineNode* parent, int32_t containerIndex, EngineNode* child, int64_t position)
{
    queueChildEdit(NodeOperation::ADD_CHILD, parent, containerIndex, child, position);
}

void NodeManager::removeChild(EngineNode* parent, int32_t containerIndex, EngineNode* child, int64_t position)
{
    queueChildEdit(NodeOperation::REMOVE_CHILD, parent, containerIndex, child, position);
}

void NodeManager::queueChildEdit(NodeOperation::Kind kind, EngineNode* parent, int32_t containerIndex,
                                 EngineNode* child, int64_t position)
{
    const bool adding = kind == NodeOperation::ADD_CHILD;
    const char* operationName = adding ? "addChild" : "removeChild";
    const char* ofItself = adding ? "Cannot add node as child to itself" : "Cannot remove node as child from itself";
    // Fatal only with assertions enabled; the plain checks that follow handle the same cases
    // without them, before a record is made.
    BASE_FATAL_ASSERT(parent != nullptr, base::core::String("parent cannot be null"));
    BASE_FATAL_ASSERT(child != nullptr, base::core::String("child cannot be null"));
    BASE_FATAL_ASSERT(parent != child, base::core::String(ofItself));
    if (!parent)
        return refuse(NULL_PARENT, operationName, "parent cannot be null");
    if (!child)
        return refuse(NULL_CHILD, operationName, "child cannot be null");
    if (parent == child)
        return refuse(CHILD_OF_ITSELF, operationName, ofItself);
    if (NodeOperation* operation = queue(kind, parent, operationName)) {
        operation->child = child;
        operation->index = containerIndex;
        operation->position = position;
        // Last, because planRoom reads the index set just above.
        planRoom(*operation);
    }
}

void NodeManager::clearChildren(EngineNode* parent, int32_t containerIndex)
{
    BASE_FATAL_ASSERT(parent != nullptr, base::core::String("parent cannot be null"));
    if (!parent)
        return refuse(NULL_PARENT, "clearChildren", "parent cannot be null");
    if (NodeOperation* operation = queue(NodeOperation::CLEAR_CHILDREN, parent, "clearChildren")) {
        operation->index = containerIndex;
        planRoom(*operation);
    }
}

void NodeManager::sendMessage(EngineNode* node, int32_t messageId, ArgumentsPtr arguments)
{
    BASE_FATAL_ASSERT(node != nullptr, base::core::String("node cannot be null"));
    if (!node)
        return refuse(NULL_NODE, "sendMessage", "node cannot be null");
    if (NodeOperation* operation = queue(NodeOperation::MESSAGE, node, "sendMessage")) {
        operation->index = messageId;
        // The pack changes hands only once a record exists. On a refusal ArgumentsPtr still owns
        // it and frees it on return.
        operation->arguments = arguments.release();
    }
}

bool NodeManager::disposeNode(EngineNode* node, ostrel::core::ModelObject* object)
{
    if (!node) {
        refuse(NULL_NODE, "disposeNode", "node cannot be null");
        return false;
    }
    // Queued before the object is recorded: an object recorded for a refused disposal would wait
    // for a node that never comes back.
    if (!queue(NodeOperation::DISPOSE, node, "disposeNode"))
        return false;
    if (object)
        mBeingRemoved.push_back(object);
    return true;
}

void NodeManager::runOnModelThread(std::function<void()> callable)
{
    if (!mObjectManager)
        BASE_ILLEGAL_STATE("The node manager has no object manager to run on");
    mObjectManager->addPendingRunnable(std::make_unique<ostrel::core::FunctionRunnable>(std::move(callable)));
}

void NodeManager::postToNode(ostrel::core::ModelObject* object, int32_t messageId,
                             const ostrel::core::NodeMessageArgument& argument)
{
    auto* owner = dynamic_cast<NodeOwner*>(object);
    EngineNode* node = owner ? owner->getNode() : nullptr;
    if (!node)
        return;
    // Outside a transaction this scope commits the single message when the function returns. In
    // immediate-apply mode, or with the blocks stopped, the node has then usually handled it
    // before the caller goes on.
    const Transaction transaction(*this);
    sendMessage(node, messageId, packOf(argument));
}

void NodeManager::addRemovalObserver(RemovalObserver* observer)
{
    if (observer)
        mRemovalObservers.push_back(observer);
}

void NodeManager::removeRemovalObserver(RemovalObserver* observer) { std::erase(mRemovalObservers, observer); }

bool NodeManager::isBeingRemoved(const ostrel::core::ModelObject* object) const noexcept
{
    return std::find(mBeingRemoved.begin(), mBeingRemoved.end(), object) != mBeingRemoved.end();
}

// ---- audio thread

void NodeManager::apply(NodeOperation& operation) noexcept VANTOR_NONBLOCKING
{
    EngineNode* target = operation.target;
    // Containers take an unsigned index, while a message id keeps its sign and is read from the
    // operation directly below. The position is cut to 32 bits, so -1 reaches the node as
    // 4294967295.
    const auto index = static_cast<uint32_t>(operation.index);
    const auto position = static_cast<uint32_t>(operation.position);
    switch (operation.kind) {
    case NodeOperation::ADD_CHILD:
        // The planned array has to be in place before the child is added, so that the insertion
        // need not allocate on the audio thread.
        if (operation.container)
            operation.container->adoptRoom(operation.room);
        target->addChild(index, operation.child, position);
        break;
    case NodeOperation::REMOVE_CHILD: target->removeChild(index, operation.child, position); break;
    case NodeOperation::CLEAR_CHILDREN: target->clearChildren(index); break;
    // The pack is only lent to the node; the record keeps it and is freed later on the model
    // thread.
    case NodeOperation::MESSAGE: target->handleMessage(operation.index, operation.arguments); break;
    case NodeOperation::DISPOSE:
        target->onDispose();
        // The link is cut before the embedder is told, so during the call the node no longer names
        // it. Both happen before the hand-back, after which the node belongs to the model thread.
        if (NodeEmbedder* embedder = target->getEmbedder()) {
            target->setEmbedder(nullptr);
            embedder->embeddedNodeDisposed(*target);
        }
        handBack({nullptr, target});
        break;
    default: break;
    }
}

void NodeManager::handBack(const Returned& returned) noexcept VANTOR_NONBLOCKING
{
    // While anything is pending the ring is not tried, even if it has room again: the new entry
    // would overtake older ones.
    if (mPendingCount == 0 && mReturned.tryPush(returned))
        return;
    if (mPendingCount < mPendingCapacity)
        mPending[mPendingCount++] = returned;
    else
        mLost.fetch_add(1, std::memory_order_relaxed);
}

void NodeManager::handBackPending() noexcept VANTOR_NONBLOCKING
{
    uint32_t sent = 0;
    while (sent < mPendingCount && mReturned.tryPush(mPending[sent]))
        ++sent;
    // Closes the gap that the sent entries left. With 5 pending and 2 sent, entries 2 to 4 move to
    // places 0 to 2 and the count becomes 3. Copying forwards suits this overlap, as the target
    // lies before the source.
    std::copy(mPending.get() + sent, mPending.get() + mPendingCount, mPending.get());
    mPendingCount -= sent;
}

void NodeManager::applyPending() noexcept VANTOR_NONBLOCKING
{
    // Counted even when no transaction is waiting, since the deferred nodes depend on blocks
    // passing, not on work being done.
    mBlocks.fetch_add(1, std::memory_order_acq_rel);
    mApplying.store(true, std::memory_order_release);
    // Leftovers of earlier blocks go out before this block's lists and nodes, which keeps the
    // return order.
    if (mPendingCount != 0)
        handBackPending();
    OperationList* list = nullptr;
    while (mTransactions.tryPop(list)) {
        for (NodeOperation* operation : *list)
            apply(*operation);
        // The list follows the nodes it disposed of, and is handed back only after its last
        // operation, since the model thread may free the records at once.
        handBack({list, nullptr});
    }
    mApplying.store(false, std::memory_order_release);
}

bool NodeManager::postToModel(NodeOwner* object, int32_t kind, ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    BASE_FATAL_ASSERT(object != nullptr, base::core::String("object cannot be null"));
    if (!object) {
        mRefused.fetch_add(1, std::memory_order_relaxed);
        mNullObjects.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Taking an index off the stack makes the record this thread's alone until it is queued, so
    // its fields are written without a lock.
    const int64_t free = mFreeMessages.pop();
    if (free < 0) {
        mDroppedMessages.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    NodeToModelMessage* record = &mMessageRecords[free];
    record->object = object;
    record->kind = kind;
    record->arguments = std::move(arguments);
    if (!mToModel.push(record)) {
        // Cannot happen while every record is free or queued; kept as the
        // full queue's answer.
        arguments = std::move(record->arguments);
        // The pack was moved out first, because another graph thread may take the record as soon
        // as it is free.
        mFreeMessages.push(static_cast<uint32_t>(free));
        mDroppedMessages.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// ---- model thread: the drain

bool NodeManager::isAtOrBelowRemoved(NodeOwner* owner) const
{
    if (mBeingRemoved.empty())
        return false;
    // The object itself is checked first, then each parent up to the root. An object below one
    // that waits for removal may go with it, so its messages are dropped too.
    for (const ostrel::core::ModelObject* o = owner->getModelObject(); o; o = o->getParent())
        if (isBeingRemoved(o))
            return true;
    return false;
}

void NodeManager::deliverMessages(bool deliver)
{
    const FlagScope draining(mDraining);
    // At most one queue's worth is handled per call, so threads that keep posting cannot hold the
    // model thread here. An empty queue ends the loop earlier.
    for (int32_t n = mToModel.getCapacity(); n > 0; --n) {
        auto* record = static_cast<NodeToModelMessage*>(mToModel.pop());
        if (!record)
            break;
        const ArgumentsPtr arguments(std::move(record->arguments));
        NodeOwner* owner = std::exchange(record->object, nullptr);
        const int32_t kind = record->kind;
        // Everything needed has been copied out, as the record may be refilled at once. Giving it
        // back before delivery also keeps a slow receiver from holding it. A dropped message takes
        // the same path, and its pack is freed at the end of the turn.
        mFreeMessages.push(static_cast<uint32_t>(record - mMessageRecords.get()));
        if (!deliver || isAtOrBelowRemoved(owner))
            continue;
        // One failing message is logged and the next still delivered.
        try {
            owner->receiveNodeMessage(kind, arguments.get());
        } catch (const base::core::Exception& e) {
            log(base::core::String("NodeManager: a node message of kind ") + base::core::String::valueOf(kind) +
                " failed: " + e.getMessage());
        } catch (const std::exception& e) {
            log(base::core::String("NodeManager: a node message of kind ") + base::core::String::valueOf(kind) +
                " failed: " + e.what());
        }
    }
}

void NodeManager::reportAudioThreadTroubles()
{
    // The graph's threads only count, and the logging is left to the drain, because writing a line
    // there could block. Each trouble is logged once.
    if (!mNullObjectsLogged && mNullObjects.load(std::memory_order_relaxed) != 0) {
        mNullObjectsLogged = true;
        log("NodeManager::postToModel refused: object cannot be null");
    }
    if (!mDropsLogged && mDroppedMessages.load(std::memory_order_relaxed) != 0) {
        mDropsLogged = true;
        log("NodeManager: the node-to-model queue is full; messages are dropped");
    }
    if (!mLossLogged && mLost.load(std::memory_order_relaxed) != 0) {
        mLossLogged = true;
        log("NodeManager: the return ring and its pending list are full; disposed nodes are lost");
    }
}

void NodeManager::releaseDisposedNode(EngineNode* node)
{
    NodeOwner* owner = node->getNodeOwner();
    ostrel::core::ModelObject* object = owner ? owner->getModelObject() : nullptr;
    // A node without an owner, or an owner without an object, matches nothing and is left to its
    // deletion.
    const auto waiting = object ? std::find(mBeingRemoved.begin(), mBeingRemoved.end(), object) : mBeingRemoved.end();
    if (waiting != mBeingRemoved.end()) {
        // Taken off before any outside code runs: observers then no longer see the object as
        // waiting, and the iterator is not used after a call that might change the list.
        mBeingRemoved.erase(waiting);
        // Asks every observer once while the object is still whole. The vector is being walked, so
        // an observer must unregister by answering false and not by calling removeRemovalObserver
        // from here.
        std::erase_if(mRemovalObservers, [&](RemovalObserver* observer) { return !observer->objectRemoved(object); });
        // The owner forgets the node before destruction, so destroying the object cannot dispose
        // of the same node through it again. In the other branch the comparison spares a newer
        // node the owner may have been given since.
        owner->setNode(nullptr);
        object->destroy();
    } else if (owner && owner->getNode() == node) {
        // Disposed while its object lives on: the object forgets it.
        owner->setNode(nullptr);
    }
}

void NodeManager::finishReturned(const Returned& returned, bool deferDeletion)
{
    if (returned.list) {
        // This number tells deleteDeferredNodes how far the audio thread has come. A later list
        // also vouches for the earlier ones, as they are applied in commit order.
        mReturnedSequence = std::max(mReturnedSequence, returned.list->sequence);
        OperationList::destroy(returned.list);
    } else if (returned.node) {
        releaseDisposedNode(returned.node);
        if (!deferDeletion) {
            delete returned.node;
            return;
        }
        // What the object's destruction queued is committed with the open
        // transaction, if it holds anything, else it is committed already.
        const uint64_t sequence = mCommitted + (mOpen != nullptr && mOpen->size() != 0 ? 1 : 0);
        // With 7 lists committed and operations in the open one, the node waits for number 8; with
        // nothing open it waits for 7. The block number is read after the object's destruction, so
        // a full new block has to begin after that point.
        mDeferred.push_back({returned.node, sequence, mBlocks.load(std::memory_order_acquire)});
    }
}

void NodeManager::deleteDeferredNodes()
{
    const uint64_t blocks = mBlocks.load(std::memory_order_acquire);
    std::erase_if(mDeferred, [&](const Deferred& deferred) {
        // A node stored with sequence 8 and block 41 is kept while the counter reads 41. It is
        // kept at 42 too if only list 7 is back, and deleted once list 8 is. Inequality is enough,
        // since the counter only grows.
        if (!mImmediateApply && (blocks == deferred.block || mReturnedSequence < deferred.sequence))
            return false;
        delete deferred.node;
        return true;
    });
}

void NodeManager::drainOnModelThread()
{
    const uint32_t returned = mReturned.readable();
    deliverMessages(true);
    reportAudioThreadTroubles();
    // Raised after the messages are delivered, so receivers run under the normal rules for
    // releasing objects.
    const FlagScope disposing(gDisposing);
    Returned item{};
    // Stops at the count taken at the start. What the audio thread hands back meanwhile stays for
    // the next drain, when the messages posted before it are delivered first.
    for (uint32_t i = 0; i < returned && mReturned.tryPop(item); ++i)
        finishReturned(item, !mImmediateApply);
    // Runs in immediate-apply mode as well: nodes deferred before the mode was switched on are
    // still in the list and go now.
    deleteDeferredNodes();
}

} // namespace engine
