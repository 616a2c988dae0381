// Runs one block's steps on a thread pool, each after the steps it depends on.
//
// A container that runs its steps in parallel makes an executor on its stack,
// adds every step in list order (add) and runs them (run), all on the thread
// that processes the container (normally the audio thread). A step names the
// nodes that must have run before it (EngineNode::getDependencies). run posts
// every step without predecessors to the pool; each finishing step releases
// the steps waiting for it: the first that becomes ready runs next on the same
// worker, without a queue hop, the others are posted. The posting thread runs
// no step itself; it waits until every step of the block has run.
//
// Rules:
// - At most kMaxRecords steps; add answers false for more (the caller runs
//   the rest itself, after run).
// - A dependency on a node that is not one of the added steps (or on the step
//   itself) is ignored: it could never be satisfied, and the step would be
//   lost with its audio. A node listed twice counts twice. The dependencies
//   must not form a cycle (the graph builder's rule): a cycle's steps never
//   become ready.
// - The block's outstanding steps are an atomic count. The worker that runs
//   the last one releases the container's semaphore once, and run returns
//   after taking that unit: it spins for a while, then sleeps on the
//   semaphore. No lock is taken anywhere; the wait is bounded by the block's
//   own steps. A worker touches the executor only before its step's final
//   decrement of the count (run may return right after it), and the
//   semaphore only after it (it outlives the executor).
// - Tasks come from a static pool of kTaskBlocks blocks; nothing allocates.
// - Posting and waking: ThreadPool::enqueue and wakeWorkers, one wake per
//   task posted. Waking a sleeping worker is a futex wake-up, a system call
//   that returns at once; the sanitizer's checks are lifted around it only.
#pragma once

#include "base/core/system/Realtime.h"
#include "base/core/threads/ThreadPool.h"

#include <atomic>
#include <cstdint>

namespace base::core {
class Semaphore;
} // namespace base::core

namespace engine {
class EngineNode;
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {

class ParallelComponentExecutor;

// One step of the block.
struct ComponentStepRecord {
    engine::EngineNode* node;
    engine::BlockTimeInfo* time;
    // Dependencies not yet run; decremented atomically (std::atomic_ref) by
    // the workers, so that the record stays trivial and the executor's arrays
    // cost nothing to make.
    int32_t remaining;
    int32_t dependencyCount; // entries of dependencies
    engine::EngineNode* const* dependencies;
    // The dependencies that are steps of the block, set before the first
    // post; never written by the workers.
    int32_t waitsFor;
};

// Hides the executor's interface behind a virtual destructor.
class ComponentExecutor {
public:
    virtual ~ComponentExecutor() = default;
};

// The pool task that runs one record and the successors it releases.
class ApplyComponentTask final : public base::core::ThreadPool::Task {
public:
    ApplyComponentTask(ComponentStepRecord* record, ParallelComponentExecutor* executor) noexcept
        : mRecord(record), mExecutor(executor)
    {
    }

    // From the task pool; the pool's exhaustion ends the process.
    static void* operator new(size_t size) noexcept VANTOR_NONBLOCKING;
    static void operator delete(void* block) noexcept VANTOR_NONBLOCKING;

    // Runs the record's node, then releases its successors. Answers true (the
    // pool drops its reference, which returns the block). A pool worker.
    bool run() noexcept VANTOR_NONBLOCKING override;

    // Blocks of the task pool in use now. Any thread.
    static uint32_t tasksInUse() noexcept VANTOR_NONBLOCKING;

private:
    ComponentStepRecord* mRecord;
    ParallelComponentExecutor* mExecutor;
};

class ParallelComponentExecutor final : public ComponentExecutor {
public:
    static constexpr int32_t kMaxRecords = 1024;
    static constexpr uint32_t kTaskBlocks = 65536;

    // Steps run on pool; done is released once when the last has run (it must
    // hold no units and outlive the executor).
    ParallelComponentExecutor(base::core::ThreadPool& pool, base::core::Semaphore& done) noexcept
        : mPool(pool), mDone(done)
    {
    }
    ~ParallelComponentExecutor() override = default;

    // Adds the node's step with its dependencies; false, and nothing added,
    // once kMaxRecords steps are there. The calling thread.
    bool add(engine::EngineNode* node, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // Runs every added step and returns when all have run; empties the
    // executor. An empty executor posts nothing. The calling thread, never a
    // worker of the pool.
    void run() noexcept VANTOR_NONBLOCKING;

    int32_t getRecordCount() const noexcept VANTOR_NONBLOCKING { return mRecordCount; }
    int32_t getWaitingCount() const noexcept VANTOR_NONBLOCKING { return mWaitingCount; }

private:
    friend class ApplyComponentTask;

    // Counts for each waiting record the dependencies that are steps of this
    // block, and drops the records left without any from the waiting list.
    void resolveDependencies() noexcept VANTOR_NONBLOCKING;
    // Posts a task for the record and wakes one worker when wake; a record the
    // pool refuses (its queues full) runs here and now instead.
    void post(ComponentStepRecord* record, bool wake) noexcept VANTOR_NONBLOCKING;
    // Runs record, then whatever its successors release on this thread, one
    // after the other. A worker (or the posting thread for a refused task).
    void runFrom(ComponentStepRecord* record) noexcept VANTOR_NONBLOCKING;
    // Decrements the successors' counts; answers the first that became
    // ready, posting the others.
    ComponentStepRecord* releaseSuccessors(const ComponentStepRecord* finished) noexcept VANTOR_NONBLOCKING;
    // Takes the unit the last step releases.
    void waitForSteps() noexcept VANTOR_NONBLOCKING;

    base::core::ThreadPool& mPool;
    base::core::Semaphore& mDone;
    alignas(64) std::atomic<int32_t> mOutstanding{0};
    alignas(64) int32_t mRecordCount = 0;
    int32_t mWaitingCount = 0;
    ComponentStepRecord mRecords[kMaxRecords];
    ComponentStepRecord* mWaiting[kMaxRecords];
};

} // namespace zrv::core
