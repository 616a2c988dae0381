// The parameter changes of one process call: Vst3ParameterChanges is the
// list (IParameterChanges) that the processor reads its input from and
// writes its output to, Vst3ParamValueQueue one parameter's points in it
// (IParamValueQueue), and Vst3ParamValueQueuePool the process-wide store of
// free queue objects that the lists take from and give back to.
//
// The pool and the audio thread: taking and giving never allocate or free.
// The main thread keeps the pool filled (maintain): below LOW_MARK free
// queues it tops the pool up to INITIAL_QUEUES, above HELD_LIMIT it frees the
// surplus, and it never lets more than TOTAL_LIMIT queue objects (the ring's
// slots) exist, so a queue given back always finds room in the ring.
// A list that finds the pool empty (or its oldest queue not yet handed in)
// drops the parameter's change for that block and the pool counts it
// (getDroppedCount).
//
// A list belongs to one instance and is used by one audio thread at a time
// (inside process); it is cleared at the end of every block, so its queues
// are held only during process. Queue objects belong to their pool: their
// reference count is what the plug-in adds and releases, never a reason to
// delete them.
#pragma once

#include "base/core/system/Realtime.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"

#include <atomic>
#include <cstdint>

namespace pluginhost {

class Vst3ParamValueQueuePool;

class Vst3ParamValueQueue final : public vst3::IParamValueQueue {
public:
    static constexpr int32_t CAPACITY = 8;

    struct Point {
        int32_t sampleOffset;
        double value;
    };

    Vst3ParamValueQueue() = default;
    Vst3ParamValueQueue(const Vst3ParamValueQueue&) = delete;
    Vst3ParamValueQueue& operator=(const Vst3ParamValueQueue&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    vst3::ParamID getParameterId() VANTOR_NONBLOCKING override { return mParameterId; }
    vst3::int32 getPointCount() VANTOR_NONBLOCKING override { return mPointCount; }
    // kInvalidArgument for an index outside 0 .. count - 1.
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                           vst3::ParamValue& value) VANTOR_NONBLOCKING override;
    // A point at the offset of the last point replaces its value (index not
    // written); otherwise the point is appended and its index written, or,
    // with CAPACITY points held, refused with kOutOfMemory.
    // The same offset as the last point is checked first, so that the later
    // of two values at one offset is kept even in a full queue.
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                           vst3::int32& index) VANTOR_NONBLOCKING override
    {
        if (mPointCount > 0 && mPoints[mPointCount - 1].sampleOffset == sampleOffset) {
            mPoints[mPointCount - 1].value = value;
            return vst3::kResultOk;
        }
        if (mPointCount >= CAPACITY)
            return vst3::kOutOfMemory;
        mPoints[mPointCount] = {sampleOffset, value};
        index = mPointCount++;
        return vst3::kResultOk;
    }

private:
    friend class Vst3ParameterChanges;
    friend class Vst3ParamValueQueuePool;

    std::atomic<int32_t> mRefCount{0};
    // The list's links.
    Vst3ParamValueQueue* mNext = nullptr;
    Vst3ParamValueQueue* mPrevious = nullptr;
    vst3::ParamID mParameterId = vst3::kNoParamId;
    int32_t mPointCount = 0;
    Point mPoints[CAPACITY] = {};
};

class Vst3ParamValueQueuePool {
public:
    static constexpr int32_t INITIAL_QUEUES = 256;
    static constexpr int32_t LOW_MARK = 64;
    static constexpr int32_t HELD_LIMIT = 4096;
    static constexpr int32_t TOTAL_LIMIT = 8192;

    // Main thread: makes initialQueues free queue objects (at most
    // TOTAL_LIMIT).
    explicit Vst3ParamValueQueuePool(int32_t initialQueues = INITIAL_QUEUES);
    // Frees the free queues. Every list of the pool must be gone before.
    ~Vst3ParamValueQueuePool();
    Vst3ParamValueQueuePool(const Vst3ParamValueQueuePool&) = delete;
    Vst3ParamValueQueuePool& operator=(const Vst3ParamValueQueuePool&) = delete;

    // The pool of the process, made by the first call (main thread, before
    // any instance processes).
    static Vst3ParamValueQueuePool& process();

    // Any thread, the audio thread included. A free queue with the id, no
    // points and one reference; null, counted as a drop, when none is free.
    Vst3ParamValueQueue* take(vst3::ParamID id) VANTOR_NONBLOCKING;
    // Any thread, the audio thread included. Back into the pool.
    void give(Vst3ParamValueQueue* queue) VANTOR_NONBLOCKING;

    // Main thread: tops the pool up below LOW_MARK, frees beyond HELD_LIMIT.
    void maintain();
    // Main thread, at exit: frees every free queue.
    void freeHeldQueues();

    // Snapshots. Held: the free queues in the ring.
    int32_t getHeldCount() const;
    int64_t getAllocatedCount() const { return mAllocated.load(std::memory_order_acquire); }
    int64_t getDroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

private:
    void allocate(int32_t count);

    base::core::ConcurrentQueue mFree;
    std::atomic<int64_t> mAllocated{0};
    std::atomic<int64_t> mDropped{0};
};

// At program exit: frees the free queues of the process's pool.
void destroyVst3ParamValueQueuePool();

class Vst3ParameterChanges final : public vst3::IParameterChanges {
public:
    // Main thread. The list starts with one reference; its queues come from
    // pool.
    explicit Vst3ParameterChanges(Vst3ParamValueQueuePool& pool = Vst3ParamValueQueuePool::process());
    Vst3ParameterChanges(const Vst3ParameterChanges&) = delete;
    Vst3ParameterChanges& operator=(const Vst3ParameterChanges&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    // The last release clears the list and deletes it (main thread).
    vst3::uint32 release() override;

    vst3::int32 getParameterCount() VANTOR_NONBLOCKING override { return mCount; }
    // Walks on from the last queue returned when the index is not below its
    // index, else from the first; null past the end.
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) VANTOR_NONBLOCKING override;
    // The queue of the id: an existing one (index not written), or one taken
    // from the pool and appended (index = the count before). Null when the
    // pool has none free.
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) VANTOR_NONBLOCKING override;

    // Audio thread: the queue of the id (as addParameterData), typed.
    Vst3ParamValueQueue* queueFor(vst3::ParamID id) VANTOR_NONBLOCKING;
    // Audio thread, end of a block: every queue back to the pool, last first.
    void clear() VANTOR_NONBLOCKING;

private:
    // A filter over the ids in the list (one bit per hash of an id): most
    // ids that are not in the list are told so without walking it.
    static constexpr int32_t FILTER_WORDS = 16;

    ~Vst3ParameterChanges();
    static uint32_t filterBit(vst3::ParamID id) VANTOR_NONBLOCKING { return (id * 0x9E3779B1u) >> 22; }

    Vst3ParamValueQueuePool& mPool;
    uint64_t mIdFilter[FILTER_WORDS] = {};
    std::atomic<int32_t> mRefCount{1};
    Vst3ParamValueQueue* mFirst = nullptr;
    Vst3ParamValueQueue* mLast = nullptr;
    int32_t mCount = 0;
    Vst3ParamValueQueue* mCursor = nullptr;
    int32_t mCursorIndex = -1;
};

} // namespace pluginhost
