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

#include "base/core/threads/Semaphore.h"

#include <chrono>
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

void wake(base::core::ThreadPool& pool, int32_t count) noexcept VANTOR_NONBLOCKING
{
    // A futex wake-up of sleeping workers returns at once; the sanitizer
    // cannot tell it from a wait.
    const base::core::RealtimeChecksOff waking;
    pool.wakeWorkers(count);
}

} // namespace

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

void ParallelComponentExecutor::resolveDependencies() noexcept VANTOR_NONBLOCKING
{
    uint32_t slots = 32;
    while (slots < 2 * static_cast<uint32_t>(mRecordCount))
        slots <<= 1;
    const uint32_t mask = slots - 1;
    const engine::EngineNode* set[kNodeSetSlots];
    for (uint32_t i = 0; i < slots; ++i)
        set[i] = nullptr;
    for (int32_t i = 0; i < mRecordCount; ++i) {
        const engine::EngineNode* node = mRecords[i].node;
        uint32_t slot = slotOf(node, mask);
        while (set[slot] != nullptr && set[slot] != node)
            slot = (slot + 1) & mask;
        set[slot] = node;
    }
    const auto isStep = [&](const engine::EngineNode* node) noexcept VANTOR_NONBLOCKING {
        if (node == nullptr)
            return false;
        for (uint32_t slot = slotOf(node, mask); set[slot] != nullptr; slot = (slot + 1) & mask)
            if (set[slot] == node)
                return true;
        return false;
    };

    int32_t kept = 0;
    for (int32_t w = 0; w < mWaitingCount; ++w) {
        ComponentStepRecord* record = mWaiting[w];
        int32_t count = 0;
        for (int32_t d = 0; d < record->dependencyCount; ++d) {
            const engine::EngineNode* dependency = record->dependencies[d];
            if (dependency != record->node && isStep(dependency))
                ++count;
        }
        record->remaining = count;
        record->waitsFor = count;
        if (count != 0)
            mWaiting[kept++] = record;
    }
    mWaitingCount = kept;
}

void ParallelComponentExecutor::run() noexcept VANTOR_NONBLOCKING
{
    if (mRecordCount == 0)
        return;
    if (mWaitingCount != 0)
        resolveDependencies();
    mOutstanding.store(mRecordCount, std::memory_order_relaxed);
    int32_t posted = 0;
    for (int32_t i = 0; i < mRecordCount; ++i) {
        if (mRecords[i].waitsFor == 0) {
            post(&mRecords[i], false);
            ++posted;
        }
    }
    wake(mPool, posted);
    waitForSteps();
    mRecordCount = 0;
    mWaitingCount = 0;
}

void ParallelComponentExecutor::post(ComponentStepRecord* record, bool wakeOne) noexcept VANTOR_NONBLOCKING
{
    auto* task = new ApplyComponentTask(record, this);
    if (!mPool.enqueue(task)) {
        delete task;
        runFrom(record);
        return;
    }
    if (wakeOne)
        wake(mPool, 1);
}

void ParallelComponentExecutor::runFrom(ComponentStepRecord* record) noexcept VANTOR_NONBLOCKING
{
    while (record != nullptr) {
        engine::ProcessCallback::invoke(record->node->processCallback(), record->time);
        ComponentStepRecord* next = releaseSuccessors(record);
        base::core::Semaphore& done = mDone;
        // The last touch of the executor (see the top of the file).
        if (mOutstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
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
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(kSpinNanos);
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (mDone.tryWait())
                return;
            _mm_pause();
        }
        if (Clock::now() >= deadline)
            break;
    }
    // The steps are still running after the spin: sleep until the last one
    // has run, taking no lock.
    mDone.wait();
}

} // namespace zrv::core
