#include "engine/graph/ParallelComponentExecutor.h"

// Order of a step's end on a worker: its callback, the release of its
// successors (decrements their counts, may post), then the decrement of the
// outstanding count. Everything of the executor is read before that
// decrement; the semaphore only after it. So a worker never touches an
// executor whose run has returned.
//
// The first ready set is the plan's roots, which the workers never write: a
// record whose count a worker brings to zero while run is still posting is
// posted by that worker only.

#include "engine/graph/EngineNode.h"
#include "engine/graph/GraphReports.h"
#include "engine/graph/MemoryPool.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Clock.h"
#include "base/core/threads/Semaphore.h"

#include <algorithm>
#include <cstddef>
#include <immintrin.h>
#include <string_view>

namespace zrv::core {

namespace {

engine::MemoryPool<ApplyComponentTask, ParallelComponentExecutor::kTaskBlocks> gTaskPool;

// How long the calling thread spins for the last steps before it sleeps.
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

// The calling thread's only sleep, on the semaphore the block's last step
// releases. Bounded: it is taken only when no step of the block is queued
// (the remaining ones run on workers, which release the unit when the last
// ends), and for at most kSleepSliceNanos, after which the caller looks at
// the queues again. Answers whether the unit was taken.
bool sleepForLastStep(base::core::Semaphore& done) noexcept VANTOR_NONBLOCKING
{
    bool taken = false;
    // The bounded sleep above: the real-time test kit counts it.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, taken = done.waitForNanos(ParallelComponentExecutor::kSleepSliceNanos););
    return taken;
}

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

bool ApplyComponentTask::runOn(int32_t processor) noexcept VANTOR_NONBLOCKING
{
    mExecutor->runFrom(mRecord, processor);
    return true;
}

// ---- the plan

void ParallelComponentExecutor::clear() noexcept VANTOR_NONBLOCKING
{
    mRecordCount = 0;
    mEdgeCount = 0;
    mPlannedCount = 0;
    mRootCount = 0;
    mWidth = 0;
}

bool ParallelComponentExecutor::add(engine::EngineNode* node, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mRecordCount == kMaxRecords)
        return false;
    int32_t count = 0;
    engine::EngineNode* const* dependencies = node->getDependencies(count);
    if (dependencies == nullptr || count < 0)
        count = 0;
    if (count > kMaxEdges - mEdgeCount)
        return false;
    mEdgeCount += count;
    mRecords[mRecordCount++] = {node, time, 0, 0, 0, 0, count, dependencies};
    return true;
}

uint64_t ParallelComponentExecutor::signatureStart(int32_t count) noexcept VANTOR_NONBLOCKING
{
    return mix(kHashStart, static_cast<uint64_t>(count));
}

uint64_t ParallelComponentExecutor::signatureAdd(uint64_t hash, engine::EngineNode* node,
                                                 const engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    int32_t count = 0;
    engine::EngineNode* const* dependencies = node->getDependencies(count);
    if (dependencies == nullptr || count < 0)
        count = 0;
    hash = mix(hash, reinterpret_cast<uintptr_t>(node));
    hash = mix(hash, reinterpret_cast<uintptr_t>(time));
    hash = mix(hash, static_cast<uint64_t>(count));
    for (int32_t d = 0; d < count; ++d)
        hash = mix(hash, reinterpret_cast<uintptr_t>(dependencies[d]));
    return hash;
}

void ParallelComponentExecutor::plan() noexcept VANTOR_NONBLOCKING
{
    const int32_t count = mRecordCount;
    const NodeSet set(mRecords, count);
    // The dependencies that are steps, and each step's successor count.
    for (int32_t i = 0; i < count; ++i) {
        mRecords[i].waitsFor = 0;
        mRecords[i].successorCount = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        ComponentStepRecord& record = mRecords[i];
        for (int32_t d = 0; d < record.dependencyCount; ++d) {
            const engine::EngineNode* dependency = record.dependencies[d];
            const int32_t on = dependency == record.node ? -1 : set.find(dependency);
            if (on < 0)
                continue;
            ++record.waitsFor;
            ++mRecords[on].successorCount;
        }
    }
    int32_t edges = 0;
    for (int32_t i = 0; i < count; ++i) {
        mRecords[i].firstSuccessor = edges;
        edges += mRecords[i].successorCount;
        mRecords[i].successorCount = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const ComponentStepRecord& record = mRecords[i];
        for (int32_t d = 0; d < record.dependencyCount; ++d) {
            const engine::EngineNode* dependency = record.dependencies[d];
            const int32_t on = dependency == record.node ? -1 : set.find(dependency);
            if (on < 0)
                continue;
            ComponentStepRecord& predecessor = mRecords[on];
            mSuccessors[predecessor.firstSuccessor + predecessor.successorCount++] = i;
        }
    }
    // A topological sort (Kahn's), levels on the way. What it never reaches
    // is in a cycle or waits for one.
    int16_t level[kMaxRecords];
    int16_t perLevel[kMaxRecords + 1];
    for (int32_t i = 0; i < count; ++i) {
        mRecords[i].remaining = mRecords[i].waitsFor;
        level[i] = 1;
        perLevel[i + 1] = 0;
    }
    mRootCount = 0;
    int32_t sorted = 0;
    for (int32_t i = 0; i < count; ++i)
        if (mRecords[i].waitsFor == 0) {
            mRoots[mRootCount++] = i;
            mOrder[sorted++] = i;
        }
    int32_t width = 0;
    for (int32_t at = 0; at < sorted; ++at) {
        const int32_t index = mOrder[at];
        const ComponentStepRecord& record = mRecords[index];
        width = std::max(width, static_cast<int32_t>(++perLevel[level[index]]));
        for (int32_t k = 0; k < record.successorCount; ++k) {
            const int32_t successor = mSuccessors[record.firstSuccessor + k];
            level[successor] = std::max(level[successor], static_cast<int16_t>(level[index] + 1));
            if (--mRecords[successor].remaining == 0)
                mOrder[sorted++] = successor;
        }
    }
    mPlannedCount = sorted;
    for (int32_t i = 0; i < count; ++i)
        if (mRecords[i].remaining != 0)
            mOrder[sorted++] = i;
    mWidth = width;
    if (mPlannedCount < count)
        reportLeftOut();
}

bool ParallelComponentExecutor::isLeftOut(int32_t index) const noexcept VANTOR_NONBLOCKING
{
    for (int32_t at = mPlannedCount; at < mRecordCount; ++at)
        if (mOrder[at] == index)
            return true;
    return false;
}

void ParallelComponentExecutor::reportLeftOut() const noexcept VANTOR_NONBLOCKING
{
    char line[base::core::ReportRing::TEXT_BYTES];
    size_t used = 0;
    const auto append = [&](std::string_view text) noexcept VANTOR_NONBLOCKING {
        const size_t room = sizeof(line) - used;
        const size_t taken = std::min(text.size(), room);
        std::copy_n(text.data(), taken, line + used);
        used += taken;
        return taken == text.size();
    };
    append("Steps left out of every block (a dependency cycle): ");
    bool complete = true;
    for (int32_t at = mPlannedCount; at < mRecordCount && complete; ++at) {
        const int32_t index = mOrder[at];
        if (at != mPlannedCount)
            complete = append(", ");
        const std::string_view name = mRecords[index].node->getStepName();
        if (!name.empty()) {
            complete = complete && append(name);
        } else {
            char place[24] = "step ";
            const char* end = engine::formatDecimal(place + 5, place + sizeof(place), index);
            complete = complete && append(std::string_view(place, static_cast<size_t>(end - place)));
        }
    }
    if (!complete && used >= 3)
        std::copy_n("...", 3, line + used - 3);
    engine::graphReports().enqueue(std::string_view(line, used));
}

// ---- a block

void ParallelComponentExecutor::run() noexcept VANTOR_NONBLOCKING
{
    if (mPlannedCount == 0)
        return;
    if (mWidth <= 1 || mPool == nullptr || mPool->getThreadCount() > kMaxWorkers)
        runHere();
    else
        runOnPool();
}

void ParallelComponentExecutor::runHere() noexcept VANTOR_NONBLOCKING
{
    for (int32_t at = 0; at < mPlannedCount; ++at) {
        const ComponentStepRecord& record = mRecords[mOrder[at]];
        engine::ProcessCallback::invoke(record.node->processCallback(), record.time);
    }
}

void ParallelComponentExecutor::runOnPool() noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mRecordCount; ++i)
        mRecords[i].remaining = mRecords[i].waitsFor;
    // The workers' time copies of earlier blocks are stale from here.
    ++mBlocks;
    // The calling thread is one of the width's threads and takes a step too.
    const int32_t helpers = std::min(mWidth - 1, mPool->getThreadCount());
    const int32_t wakes = std::min(mRootCount - 1, helpers);
    mOutstanding.store(mPlannedCount, std::memory_order_relaxed);
    mUntaken.store(mPlannedCount, std::memory_order_relaxed);
    mWakesLeft.store(helpers - std::max(wakes, 0), std::memory_order_relaxed);
    mPool->allowSpinning(true);
    for (int32_t r = 0; r < mRootCount; ++r)
        post(&mRecords[mRoots[r]], false, 0);
    wake(*mPool, wakes);
    waitForSteps();
}

void ParallelComponentExecutor::post(ComponentStepRecord* record, bool wakeOne,
                                     int32_t processor) noexcept VANTOR_NONBLOCKING
{
    auto* task = new ApplyComponentTask(record, this);
    if (!mPool->enqueue(task)) {
        delete task;
        runFrom(record, processor);
        return;
    }
    if (!wakeOne)
        return;
    if (mWakesLeft.fetch_sub(1, std::memory_order_relaxed) > 0)
        wake(*mPool, 1);
    else
        mPool->wakeSpinningWorkers();
}

engine::BlockTimeInfo* ParallelComponentExecutor::timeFor(engine::BlockTimeInfo* source,
                                                          int32_t processor) noexcept VANTOR_NONBLOCKING
{
    if (processor <= 0 || processor > kMaxWorkers || source == nullptr)
        return source;
    WorkerTime& slot = mWorkerTimes[processor - 1];
    if (slot.source == source && slot.block == mBlocks)
        return &slot.time;
    slot.source = source;
    slot.block = mBlocks;
    slot.time.copyFrom(*source);
    slot.time.processorIndex = processor;
    for (int32_t k = 0; k < 4; ++k) {
        const engine::BlockTimeInfo* oversampled = source->oversampledCopies[k];
        if (oversampled == nullptr)
            continue;
        slot.oversampled[k].copyFrom(*oversampled);
        slot.oversampled[k].processorIndex = processor;
        slot.time.oversampledCopies[k] = &slot.oversampled[k];
    }
    return &slot.time;
}

void ParallelComponentExecutor::runFrom(ComponentStepRecord* record, int32_t processor) noexcept VANTOR_NONBLOCKING
{
    while (record != nullptr) {
        if (mUntaken.fetch_sub(1, std::memory_order_relaxed) == 1)
            mPool->allowSpinning(false);
        engine::ProcessCallback::invoke(record->node->processCallback(), timeFor(record->time, processor));
        // Only this record's successors: the first that became ready runs
        // next here, the others are posted.
        ComponentStepRecord* next = nullptr;
        const int32_t* successor = mSuccessors + record->firstSuccessor;
        for (const int32_t* end = successor + record->successorCount; successor != end; ++successor) {
            ComponentStepRecord* waiting = &mRecords[*successor];
            if (std::atomic_ref<int32_t>(waiting->remaining).fetch_sub(1, std::memory_order_acq_rel) != 1)
                continue;
            if (next == nullptr)
                next = waiting;
            else
                post(waiting, true, processor);
        }
        base::core::Semaphore& done = mDone;
        // The last touch of the executor (see the top of the file).
        if (mOutstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            done.release(1);
            return;
        }
        record = next; // still outstanding, so the executor is still there
    }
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
        VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, ran = mPool->runOneRealtime(););
        if (ran) {
            deadline = base::core::currentTimeNanos() + static_cast<uint64_t>(kSpinNanos);
            continue;
        }
        for (int i = 0; i < 32; ++i) {
            if (mDone.tryWait())
                return;
            _mm_pause();
        }
        if (base::core::currentTimeNanos() < deadline)
            continue;
        // Nothing to take for a while. A task still in a lane is one whose
        // post a pre-empted thread has not finished: the sleep lets it go on
        // (and is counted).
        ++mSleeps;
        if (mPool->isAnyQueued())
            ++mQueuedSleeps;
        if (sleepForLastStep(mDone))
            return;
        deadline = base::core::currentTimeNanos() + static_cast<uint64_t>(kSpinNanos);
    }
}

} // namespace zrv::core
