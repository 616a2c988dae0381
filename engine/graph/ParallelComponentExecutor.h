// Runs one block's steps on a thread pool, each after the steps it depends on.
//
// A container that runs its steps in parallel makes an executor on its stack,
// adds every step in list order (add) and runs them (run), all on the thread
// that processes the container (normally the audio thread). A step names the
// nodes that must have run before it (EngineNode::getDependencies). Each
// finishing step releases the steps waiting for it: the first that becomes
// ready runs next on the same thread, without a queue hop, the others are
// posted.
//
// Width. The graph's width (measureWidth) is the most steps on one level,
// a step's level being one more than its deepest dependency's: what can run
// at once. A width of 1 or less (one chain, one step, none) runs every step
// on the calling thread and wakes no worker. A wider graph posts the steps
// without predecessors to the pool, and the calling thread runs posted
// steps itself while it waits; the block wakes at most width - 1 workers
// (and no more than the pool has), the posts past that only let the
// spinning workers see them. The caller measures the width when its step
// list changes (signature) and hands it to run.
//
// Spinning. The pool's workers spin for more work only while some step of
// the block has not been taken: the executor allows it as the block starts
// and disallows it once its last step has started, so that the workers
// sleep at once afterwards (the next block wakes them).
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
//   after taking that unit: it runs queued steps, spins for a while, then
//   sleeps on the semaphore. No lock is taken anywhere; the wait is bounded
//   by the block's own steps. A worker touches the executor only before its
//   step's final decrement of the count (run may return right after it), and
//   the semaphore only after it (it outlives the executor).
// - A step posted without a wake-up is run by the thread that posted it at
//   the latest: a worker looks at the queues again after each task, and the
//   calling thread runs queued steps before it sleeps. The calling thread
//   takes only steps whose post is complete (ThreadPool::runOneRealtime): it
//   never waits for a worker pre-empted in the middle of a post.
// - Tasks come from a static pool of kTaskBlocks blocks; nothing allocates.
// - Waking a sleeping worker is a futex wake-up, a system call that returns
//   at once; the sanitizer's checks are lifted around it only.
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
    // A hash of the added steps and their dependency lists: equal for the
    // same graph. The calling thread.
    uint64_t getSignature() const noexcept VANTOR_NONBLOCKING;
    // The width of the added steps' graph (see above); 0 without steps. The
    // calling thread.
    int32_t measureWidth() noexcept VANTOR_NONBLOCKING;
    // Runs every added step as a graph of `width` and returns when all have
    // run; empties the executor. An empty executor posts nothing. The
    // calling thread, never a worker of the pool.
    void run(int32_t width) noexcept VANTOR_NONBLOCKING;
    // The same, measuring the width first.
    void run() noexcept VANTOR_NONBLOCKING { run(measureWidth()); }

    int32_t getRecordCount() const noexcept VANTOR_NONBLOCKING { return mRecordCount; }
    int32_t getWaitingCount() const noexcept VANTOR_NONBLOCKING { return mWaitingCount; }

private:
    friend class ApplyComponentTask;

    // The steps' nodes in an open-addressing table with their record
    // indexes (the set of resolveDependencies and measureWidth).
    struct NodeSet;
    // Counts for each waiting record the dependencies that are steps of this
    // block, and drops the records left without any from the waiting list.
    void resolveDependencies() noexcept VANTOR_NONBLOCKING;
    // Runs the steps on the calling thread alone, in dependency order.
    void runHere() noexcept VANTOR_NONBLOCKING;
    // Runs them on the pool, the calling thread helping.
    void runOnPool(int32_t width) noexcept VANTOR_NONBLOCKING;
    // Posts a task for the record, waking one worker while the block's
    // wake-ups last when wake (else letting the spinning workers see it); a
    // record the pool refuses (its queues full) runs here and now instead.
    // Running on the calling thread alone: kept for it.
    void post(ComponentStepRecord* record, bool wake) noexcept VANTOR_NONBLOCKING;
    // Runs record, then whatever its successors release on this thread, one
    // after the other. A worker (or the posting thread for a refused task).
    void runFrom(ComponentStepRecord* record) noexcept VANTOR_NONBLOCKING;
    // Decrements the successors' counts; answers the first that became
    // ready, posting the others.
    ComponentStepRecord* releaseSuccessors(const ComponentStepRecord* finished) noexcept VANTOR_NONBLOCKING;
    // Runs queued steps and takes the unit the last step releases.
    void waitForSteps() noexcept VANTOR_NONBLOCKING;

    base::core::ThreadPool& mPool;
    base::core::Semaphore& mDone;
    alignas(64) std::atomic<int32_t> mOutstanding{0};
    // Steps not yet started; the spinning ends at 0.
    alignas(64) std::atomic<int32_t> mUntaken{0};
    // Wake-ups the block may still make.
    std::atomic<int32_t> mWakesLeft{0};
    alignas(64) int32_t mRecordCount = 0;
    int32_t mWaitingCount = 0;
    // Set for a block that runs on the calling thread alone; the released
    // steps wait in mHere meanwhile.
    bool mAlone = false;
    int32_t mHereCount = 0;
    ComponentStepRecord mRecords[kMaxRecords];
    ComponentStepRecord* mWaiting[kMaxRecords];
    ComponentStepRecord* mHere[kMaxRecords];
};

} // namespace zrv::core
