#include "engine/graph/ParallelComponentExecutor.h"

// Order of a step's end on a worker: its callback, the release of its
// successors (reads the waiting list, may post), then the decrement of the
// outstanding count. Everything of the executor is read before that
// decrement; the semaphore, which outlives the executor, only after it. So a
// worker never touches an executor whose run has returned.
//
// The first ready set is taken from waitsFor, which the workers never write: a record whose count a
// worker brings to zero while run is still posting is posted by that worker
// only.

#include "engine/graph/EngineNode.h"
#include "engine/graph/MemoryPool.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Clock.h"
#include "base/core/threads/Semaphore.h"

#include <algorithm>
#include <cstddef>
#include <immintrin.h>

namespace zrv::core {

namespace {

engine::MemoryPool<ApplyComponentTask, ParallelComponentExecutor::kTaskBlocks> gTaskPool;

// How long run spins for the last step before it sleeps.
constexpr int64_t kSpinNanos = base::core::ThreadPool::SPIN_NANOS;

// Open addressing over node pointers; room for the doubled record count.
constexpr uint32_t kNodeSetSlots = 2 * ParallelComponentExecutor::kMaxRecords;

uint32_t slotOf(const engine::EngineNode* node, uint32_t mask) noexcept VANTOR_NONBLOCKING
{
    const auto bits = reinterpret_cast<uintptr_t>(node);
    return static_cast<uint32_t>((bits >> 6) * 0x9E3779B97F4A7C15ull >> 32) & mask;
}

constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

uint64_t mix(uint64_t hash, uint64_t value) noexcept VANTOR_NONBLOCKING { return (hash ^ value) * 0x100000001B3ull; }

void wake(base::core::ThreadPool& pool, int32_t count) noexcept VANTOR_NONBLOCKING { pool.wakeWorkers(count); }

} // namespace

struct ParallelComponentExecutor::NodeSet {
    NodeSet(const ComponentStepRecord* records, int32_t count) noexcept VANTOR_NONBLOCKING
    {
        uint32_t slots = 32;
        while (slots < 2 * static_cast<uint32_t>(count))
            slots <<= 1;
        mask = slots - 1;
        for (uint32_t i = 0; i < slots; ++i)
            nodes[i] = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const engine::EngineNode* node = records[i].node;
            uint32_t slot = slotOf(node, mask);
            while (nodes[slot] != nullptr && nodes[slot] != node)
                slot = (slot + 1) & mask;
            if (nodes[slot] == nullptr)
                indexes[slot] = i;
            nodes[slot] = node;
        }
    }
    // The record index of the node's (first) step, or -1.
    int32_t find(const engine::EngineNode* node) const noexcept VANTOR_NONBLOCKING
    {
        if (node == nullptr)
            return -1;
        for (uint32_t slot = slotOf(node, mask); nodes[slot] != nullptr; slot = (slot + 1) & mask)
            if (nodes[slot] == node)
                return indexes[slot];
        return -1;
    }

    uint32_t mask;
    const engine::EngineNode* nodes[kNodeSetSlots];
    int32_t indexes[kNodeSetSlots];
};

// ---- ApplyComponentTask

void* ApplyComponentTask::operator new(size_t) noexcept VANTOR_NONBLOCKING { return gTaskPool.allocate(); }

void ApplyComponentTask::operator delete(void* block) noexcept VANTOR_NONBLOCKING { gTaskPool.release(block); }

uint32_t ApplyComponentTask::tasksInUse() noexcept VANTOR_NONBLOCKING { return gTaskPool.usedCount(); }

bool ApplyComponentTask::run() noexcept VANTOR_NONBLOCKING
{
    mExecutor->runFrom(mRecord);
    return true;
}

// ---- ParallelComponentExecutor

bool ParallelComponentExecutor::add(engine::EngineNode* node, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mRecordCount == kMaxRecords)
        return false;
    int32_t count = 0;
    engine::EngineNode* const* dependencies = node->getDependencies(count);
    if (dependencies == nullptr || count < 0)
        count = 0;
    ComponentStepRecord& record = mRecords[mRecordCount++];
    record = {node, time, count, count, dependencies, count};
    if (count != 0)
        mWaiting[mWaitingCount++] = &record;
    return true;
}

uint64_t ParallelComponentExecutor::getSignature() const noexcept VANTOR_NONBLOCKING
{
    uint64_t hash = mix(kHashStart, static_cast<uint64_t>(mRecordCount));
    for (int32_t i = 0; i < mRecordCount; ++i) {
        const ComponentStepRecord& record = mRecords[i];
        hash = mix(hash, reinterpret_cast<uintptr_t>(record.node));
        hash = mix(hash, static_cast<uint64_t>(record.dependencyCount));
        for (int32_t d = 0; d < record.dependencyCount; ++d)
            hash = mix(hash, reinterpret_cast<uintptr_t>(record.dependencies[d]));
    }
    return hash;
}

int32_t ParallelComponentExecutor::measureWidth() noexcept VANTOR_NONBLOCKING
{
    if (mRecordCount <= 1 || mWaitingCount == 0)
        return mRecordCount;
    const NodeSet set(mRecords, mRecordCount);
    // Depth first over the dependencies, without recursion: a record's level
    // is known (> 0) once all of its dependencies' are; -1 marks one on the
    // path (a dependency on it closes a cycle and is left out).
    int16_t level[kMaxRecords];
    for (int32_t i = 0; i < mRecordCount; ++i)
        level[i] = 0;
    struct Frame {
        int32_t record;
        int32_t next; // the dependency to look at next
    };
    Frame path[kMaxRecords];
    int16_t perLevel[kMaxRecords + 1];
    for (int32_t i = 0; i <= mRecordCount; ++i)
        perLevel[i] = 0;
    int32_t width = 0;
    for (int32_t start = 0; start < mRecordCount; ++start) {
        if (level[start] != 0)
            continue;
        int32_t depth = 0;
        path[depth++] = {start, 0};
        level[start] = -1;
        while (depth > 0) {
            Frame& frame = path[depth - 1];
            const ComponentStepRecord& record = mRecords[frame.record];
            if (frame.next < record.dependencyCount) {
                const int32_t dependency = set.find(record.dependencies[frame.next++]);
                if (dependency >= 0 && level[dependency] == 0) {
                    level[dependency] = -1;
                    path[depth++] = {dependency, 0};
                }
                continue;
            }
            int16_t own = 1;
            for (int32_t d = 0; d < record.dependencyCount; ++d) {
                const int32_t dependency = set.find(record.dependencies[d]);
                if (dependency >= 0 && dependency != frame.record && level[dependency] >= own)
                    own = static_cast<int16_t>(level[dependency] + 1);
            }
            level[frame.record] = own;
            width = std::max(width, static_cast<int32_t>(++perLevel[own]));
            --depth;
        }
    }
    return width;
}

void ParallelComponentExecutor::resolveDependencies() noexcept VANTOR_NONBLOCKING
{
    const NodeSet set(mRecords, mRecordCount);
    int32_t kept = 0;
    for (int32_t w = 0; w < mWaitingCount; ++w) {
        ComponentStepRecord* record = mWaiting[w];
        int32_t count = 0;
        for (int32_t d = 0; d < record->dependencyCount; ++d) {
            const engine::EngineNode* dependency = record->dependencies[d];
            if (dependency != record->node && set.find(dependency) >= 0)
                ++count;
        }
        record->remaining = count;
        record->waitsFor = count;
        if (count != 0)
            mWaiting[kept++] = record;
    }
    mWaitingCount = kept;
}

void ParallelComponentExecutor::run(int32_t width) noexcept VANTOR_NONBLOCKING
{
    if (mRecordCount == 0)
        return;
    if (mWaitingCount != 0)
        resolveDependencies();
    if (width <= 1)
        runHere();
    else
        runOnPool(width);
    mRecordCount = 0;
    mWaitingCount = 0;
}

void ParallelComponentExecutor::runHere() noexcept VANTOR_NONBLOCKING
{
    mAlone = true;
    mHereCount = 0;
    mOutstanding.store(mRecordCount, std::memory_order_relaxed);
    for (int32_t i = 0; i < mRecordCount; ++i) {
        if (mRecords[i].waitsFor != 0)
            continue;
        runFrom(&mRecords[i]);
        while (mHereCount > 0)
            runFrom(mHere[--mHereCount]);
    }
    mAlone = false;
}

void ParallelComponentExecutor::runOnPool(int32_t width) noexcept VANTOR_NONBLOCKING
{
    int32_t ready = 0;
    for (int32_t i = 0; i < mRecordCount; ++i)
        ready += mRecords[i].waitsFor == 0 ? 1 : 0;
    // The calling thread is one of the width's threads and takes a step too.
    const int32_t helpers = std::min(width - 1, mPool.getThreadCount());
    const int32_t wakes = std::min(ready - 1, helpers);
    mOutstanding.store(mRecordCount, std::memory_order_relaxed);
    mUntaken.store(mRecordCount, std::memory_order_relaxed);
    mWakesLeft.store(helpers - std::max(wakes, 0), std::memory_order_relaxed);
    mPool.allowSpinning(true);
    for (int32_t i = 0; i < mRecordCount; ++i)
        if (mRecords[i].waitsFor == 0)
            post(&mRecords[i], false);
    wake(mPool, wakes);
    waitForSteps();
}

void ParallelComponentExecutor::post(ComponentStepRecord* record, bool wakeOne) noexcept VANTOR_NONBLOCKING
{
    if (mAlone) {
        mHere[mHereCount++] = record;
        return;
    }
    auto* task = new ApplyComponentTask(record, this);
    if (!mPool.enqueue(task)) {
        delete task;
        runFrom(record);
        return;
    }
    if (!wakeOne)
        return;
    if (mWakesLeft.fetch_sub(1, std::memory_order_relaxed) > 0)
        wake(mPool, 1);
    else
        mPool.wakeSpinningWorkers();
}

void ParallelComponentExecutor::runFrom(ComponentStepRecord* record) noexcept VANTOR_NONBLOCKING
{
    const bool alone = mAlone;
    while (record != nullptr) {
        if (!alone && mUntaken.fetch_sub(1, std::memory_order_relaxed) == 1)
            mPool.allowSpinning(false);
        engine::ProcessCallback::invoke(record->node->processCallback(), record->time);
        ComponentStepRecord* next = releaseSuccessors(record);
        base::core::Semaphore& done = mDone;
        // The last touch of the executor (see the top of the file).
        if (mOutstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (!alone)
                done.release(1);
            return;
        }
        record = next; // still outstanding, so the executor is still there
    }
}

ComponentStepRecord*
ParallelComponentExecutor::releaseSuccessors(const ComponentStepRecord* finished) noexcept VANTOR_NONBLOCKING
{
    ComponentStepRecord* next = nullptr;
    const engine::EngineNode* node = finished->node;
    for (int32_t w = 0; w < mWaitingCount; ++w) {
        ComponentStepRecord* record = mWaiting[w];
        if (record == finished)
            continue;
        for (int32_t d = 0; d < record->dependencyCount; ++d) {
            if (record->dependencies[d] != node)
                continue;
            if (std::atomic_ref<int32_t>(record->remaining).fetch_sub(1, std::memory_order_acq_rel) == 1) {
                if (next == nullptr)
                    next = record;
                else
                    post(record, true);
                break;
            }
        }
    }
    return next;
}

void ParallelComponentExecutor::waitForSteps() noexcept VANTOR_NONBLOCKING
{
    uint64_t deadline = base::core::currentTimeNanos() + static_cast<uint64_t>(kSpinNanos);
    for (;;) {
        if (mDone.tryWait())
            return;
        // Steps queued for the block: this thread is one of its workers.
        bool ran = false;
        // One queued step of this block, as a worker runs it (its callback
        // is marked).
        VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, ran = mPool.runOneRealtime(););
        if (ran) {
            deadline = base::core::currentTimeNanos() + static_cast<uint64_t>(kSpinNanos);
            continue;
        }
        for (int i = 0; i < 32; ++i) {
            if (mDone.tryWait())
                return;
            _mm_pause();
        }
        if (base::core::currentTimeNanos() >= deadline)
            break;
    }
    // The steps are still running after the spin: sleep until the last one
    // has run, taking no lock. The fork-join wait: the real-time test kit
    // counts it.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, mDone.wait(););
}

} // namespace zrv::core
