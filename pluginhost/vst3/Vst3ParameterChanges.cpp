/*
 * Collects parameter changes as a linked list of per-parameter queues, which come from a pool so
 * that adding one needs no allocation. addParameterData finds or takes a queue, getParameterData
 * walks the list by index, and clear hands the queues back. The pool's ring is refilled and
 * trimmed separately by maintain, which does the allocating and deleting. A change list refers to
 * its pool until destruction, so the pool has to outlive it.
 */
#include "pluginhost/vst3/Vst3ParameterChanges.h"

#include "pluginhost/vst3/Vst3Unknown.h"

#include <algorithm>
#include <iterator>

namespace pluginhost {

using namespace vst3;

// Vst3ParamValueQueue.

tresult Vst3ParamValueQueue::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IParamValueQueue>(this, interfaceId, object);
}

uint32 Vst3ParamValueQueue::addRef()
{
    return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 Vst3ParamValueQueue::release()
{
    // The pool owns the object: a count that would go below zero stays at zero.
    int32_t count = mRefCount.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the zero test is repeated on the fresh value. On success
    // count still holds the old value, hence the count - 1 below: 1 returns 0 and nothing is
    // deleted.
    while (count > 0 && !mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {}
    return static_cast<uint32>(count > 0 ? count - 1 : 0);
}

tresult Vst3ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    // Entries from mPointCount on may be leftovers of an earlier use, because take resets the
    // count and not the points.
    if (index < 0 || index >= mPointCount)
        return kInvalidArgument;
    sampleOffset = mPoints[index].sampleOffset;
    value = mPoints[index].value;
    return kResultOk;
}

// Vst3ParamValueQueuePool.

Vst3ParamValueQueuePool::Vst3ParamValueQueuePool(int32_t initialQueues) : mFree(TOTAL_LIMIT)
{
    allocate(initialQueues);
}

// Frees the queues lying in the ring; those still in a change list have to be given back first.
Vst3ParamValueQueuePool::~Vst3ParamValueQueuePool() { freeHeldQueues(); }

Vst3ParamValueQueuePool& Vst3ParamValueQueuePool::process()
{
    static Vst3ParamValueQueuePool pool;
    return pool;
}

// Empties the shared pool but leaves the pool object usable; a later maintain can fill it again.
void destroyVst3ParamValueQueuePool() { Vst3ParamValueQueuePool::process().freeHeldQueues(); }

void Vst3ParamValueQueuePool::allocate(int32_t count)
{
    // mAllocated also counts queues that are handed out, so TOTAL_LIMIT bounds all living queues
    // and not just those in the ring.
    for (int32_t i = 0; i < count && mAllocated.load(std::memory_order_relaxed) < TOTAL_LIMIT; ++i) {
        auto* queue = new Vst3ParamValueQueue();
        if (!mFree.push(queue)) {
            delete queue;
            return;
        }
        mAllocated.fetch_add(1, std::memory_order_release);
    }
}

Vst3ParamValueQueue* Vst3ParamValueQueuePool::take(ParamID id)
{
    auto* queue = static_cast<Vst3ParamValueQueue*>(mFree.popRealtime());
    if (queue == nullptr) {
        // An empty ring is counted and answered with null instead of allocating here; the change
        // is then not recorded.
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // Sets the count afresh, whatever unbalanced addRef or release calls the previous use left
    // behind.
    queue->mRefCount.store(1, std::memory_order_relaxed);
    queue->mNext = nullptr;
    queue->mPrevious = nullptr;
    queue->mParameterId = id;
    queue->mPointCount = 0;
    return queue;
}

void Vst3ParamValueQueuePool::give(Vst3ParamValueQueue* queue)
{
    // The ring has room for every queue the pool ever makes (TOTAL_LIMIT),
    // and it refuses a push only when it is really full: this one is taken.
    [[maybe_unused]] const bool taken = mFree.push(queue);
}

void Vst3ParamValueQueuePool::maintain()
{
    const int32_t held = getHeldCount();
    // Refills up to INITIAL_QUEUES once the stock drops under LOW_MARK; between that mark and
    // HELD_LIMIT nothing happens, which avoids allocating and deleting in turns.
    if (held < LOW_MARK)
        allocate(INITIAL_QUEUES - held);
    for (int32_t surplus = getHeldCount() - HELD_LIMIT; surplus > 0; --surplus) {
        auto* queue = static_cast<Vst3ParamValueQueue*>(mFree.pop());
        // Queues may have been taken since the surplus was computed, so the ring can run out
        // early.
        if (queue == nullptr)
            break;
        delete queue;
        mAllocated.fetch_sub(1, std::memory_order_release);
    }
}

void Vst3ParamValueQueuePool::freeHeldQueues()
{
    while (auto* queue = static_cast<Vst3ParamValueQueue*>(mFree.pop())) {
        delete queue;
        mAllocated.fetch_sub(1, std::memory_order_release);
    }
}

int32_t Vst3ParamValueQueuePool::getHeldCount() const
{
    // The read index is loaded first: the write index can only advance meanwhile, so the
    // difference does not go negative. Unsigned subtraction also stays right when the indexes
    // wrap.
    const uint32_t read = mFree.getReadIndex();
    return static_cast<int32_t>(mFree.getWriteIndex() - read);
}

// Vst3ParameterChanges.

Vst3ParameterChanges::Vst3ParameterChanges(Vst3ParamValueQueuePool& pool) : mPool(pool) {}

Vst3ParameterChanges::~Vst3ParameterChanges() { clear(); }

tresult Vst3ParameterChanges::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IParameterChanges>(this, interfaceId, object);
}

uint32 Vst3ParameterChanges::addRef()
{
    return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 Vst3ParameterChanges::release()
{
    const int32_t count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<uint32>(count < 0 ? 0 : count);
}

IParamValueQueue* Vst3ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= mCount)
        return nullptr;
    Vst3ParamValueQueue* queue = mFirst;
    int32_t at = 0;
    // Reading in rising order costs one step per call: after index 5, index 6 starts at the
    // cursor. A smaller index, such as 3, starts again from the first queue.
    if (mCursor != nullptr && mCursorIndex <= index) {
        queue = mCursor;
        at = mCursorIndex;
    }
    for (; at < index; ++at)
        queue = queue->mNext;
    mCursor = queue;
    mCursorIndex = index;
    return queue;
}

IParamValueQueue* Vst3ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    const uint32_t bit = filterBit(id);
    // The filter is an array of 64-bit words: bit 70 is bit 6 of word 1.
    uint64_t& filterWord = mIdFilter[bit / 64];
    const uint64_t filterMask = uint64_t{1} << (bit % 64);
    // A clear bit proves that the id is not in the list and saves the walk. A set bit may come
    // from another id with the same filter bit, so the ids themselves are compared.
    if ((filterWord & filterMask) != 0) {
        for (Vst3ParamValueQueue* queue = mFirst; queue != nullptr; queue = queue->mNext) {
            if (queue->mParameterId == id)
                return queue;
        }
    }
    Vst3ParamValueQueue* queue = mPool.take(id);
    // Returns before anything is linked or marked, so list, count and filter stay consistent when
    // the pool is empty.
    if (queue == nullptr)
        return nullptr;
    index = mCount;
    queue->mPrevious = mLast;
    if (mLast != nullptr)
        mLast->mNext = queue;
    else
        mFirst = queue;
    // Queues are added at the tail only, so a cursor saved by getParameterData keeps its index.
    mLast = queue;
    ++mCount;
    filterWord |= filterMask;
    return queue;
}

Vst3ParamValueQueue* Vst3ParameterChanges::queueFor(ParamID id)
{
    int32 index = 0;
    // The downcast holds because the queues in this list all come from mPool.
    return static_cast<Vst3ParamValueQueue*>(addParameterData(id, index));
}

void Vst3ParameterChanges::clear()
{
    while (Vst3ParamValueQueue* queue = mLast) {
        mLast = queue->mPrevious;
        if (mLast != nullptr)
            mLast->mNext = nullptr;
        // The links are cut before the queue goes back, since after give another list may take it
        // at once.
        queue->mNext = nullptr;
        queue->mPrevious = nullptr;
        mPool.give(queue);
    }
    mFirst = nullptr;
    mCount = 0;
    // Stale bits would not give wrong results, but they would bring back needless walks through
    // the list.
    std::fill(std::begin(mIdFilter), std::end(mIdFilter), 0);
    // The cursor points at a queue that now belongs to the pool, so it must not survive the
    // clearing.
    mCursor = nullptr;
    mCursorIndex = -1;
}

} // namespace pluginhost
