// Runs a container's steps on a thread pool, each after the steps it depends
// on.
//
// A container that runs its steps in parallel keeps one executor. When its
// step list changes it adds every step in list order (add) and plans them
// (plan); each block then runs the plan (run), on the thread that processes
// the container (normally the audio thread). A step names the nodes that
// must have run before it (EngineNode::getDependencies).
//
// The plan. Each step gets its record: its count of dependencies that are
// steps of the list (a dependency on a node outside the list, or on the
// step itself, is ignored: it could never be satisfied, and the step would
// be lost with its audio; a node listed twice counts twice) and the list of
// its successors. A topological sort finds the steps in a dependency cycle
// and the steps that depend on them: they could never become ready, so they
// are left out of every block, and the plan reports them once, by name,
// into graphReports(). The rest is the plan: its steps in a dependency
// order, the ones without predecessors, and its width, the most steps on one
// level (a step's level being one more than its deepest dependency's): what
// can run at once.
//
// A block. A plan of width 1 or less (one chain, one step, none) runs on the
// calling thread in dependency order and wakes no worker. A wider plan posts
// the steps without predecessors to the pool; a finishing step decrements
// its own successors' counts (no scan of the others), runs the first that
// became ready next on the same thread and posts the others. The block wakes
// at most width - 1 workers (and no more than the pool has); the posts past
// that only let the spinning workers see them. The block counts only the
// planned steps as outstanding.
//
// The calling thread's wait (waitForSteps) is bounded: it runs queued steps
// itself while any are there, spins briefly, and sleeps only when no step of
// the block is queued (every remaining one runs on a worker or waits for
// one that does), then with a time-out after which it looks again. A step
// still being posted by a pre-empted worker is the one case where it may
// sleep with a step queued: such sleeps are counted (getQueuedSleepCount).
//
// The processing thread. Each step's callback reads the time record it was
// added with (time->processorIndex says which thread runs it): on the
// calling thread the record itself, whose index its owner set (0 for the
// audio thread); on pool worker w a copy with index w + 1 (the pool's
// Task::runOn), so that a step that keeps per-thread resources (a plug-in's
// shared audio block) never shares them with another thread of the block.
// The copy, of the record and of each of its oversampled copies, is made
// once per block and worker for each record the worker meets (in room of
// the executor's own, one slot per worker), since the records are only read
// while the block runs. A pool of more than kMaxWorkers workers is not used:
// the plan then runs on the calling thread.
//
// Spinning. The pool's workers spin for more work only while some step of
// the block has not been taken: the executor allows it as the block starts
// and disallows it once its last step has started.
//
// Rules:
// - At most kMaxRecords steps and kMaxEdges dependencies; add answers false
//   past them (the caller runs the rest itself, after run).
// - The worker that runs a block's last step releases the container's
//   semaphore once, and run returns after taking that unit. A worker
//   touches the executor only before its step's final decrement of the
//   outstanding count (run may return right after it), and the semaphore
//   only after it (it outlives the executor's blocks).
// - A step posted without a wake-up is run by the thread that posted it at
//   the latest: a worker looks at the queues again after each task, and the
//   calling thread runs queued steps before it sleeps. The calling thread
//   takes only steps whose post is complete (ThreadPool::runOneRealtime).
// - Tasks come from a static pool of kTaskBlocks blocks; nothing allocates,
//   planning included (its room is the executor's own).
// - Waking a sleeping worker is a futex wake-up, a system call that returns
//   at once; the sanitizer's checks are lifted around it only.
#pragma once

#include "engine/graph/BlockTimeInfo.h"

#include "base/core/system/Realtime.h"
#include "base/core/threads/ThreadPool.h"

#include <atomic>
#include <cstdint>

namespace base::core {
class Semaphore;
} // namespace base::core

namespace engine {
class EngineNode;
} // namespace engine

namespace zrv::core {

class ParallelComponentExecutor;

// One planned step.
struct ComponentStepRecord {
    engine::EngineNode* node;
    engine::BlockTimeInfo* time;
    // Dependencies not yet run in this block; decremented atomically
    // (std::atomic_ref) by the workers, so that the record stays trivial.
    int32_t remaining;
    // The dependencies that are steps of the plan; never written while a
    // block runs.
    int32_t waitsFor;
    // This record's successors: entries firstSuccessor .. + successorCount
    // of the executor's successor list.
    int32_t firstSuccessor;
    int32_t successorCount;
    int32_t dependencyCount; // entries of dependencies
    engine::EngineNode* const* dependencies;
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

    // Runs the record's node on processor (0 the calling thread, else 1 +
    // the pool worker's index), then releases its successors. Answers true
    // (the pool drops its reference, which returns the block).
    bool runOn(int32_t processor) noexcept VANTOR_NONBLOCKING override;
    // The same on processor 0.
    bool run() noexcept VANTOR_NONBLOCKING override { return runOn(0); }

    // Blocks of the task pool in use now. Any thread.
    static uint32_t tasksInUse() noexcept VANTOR_NONBLOCKING;

private:
    ComponentStepRecord* mRecord;
    ParallelComponentExecutor* mExecutor;
};

class ParallelComponentExecutor final : public ComponentExecutor {
public:
    static constexpr int32_t kMaxRecords = 1024;
    static constexpr int32_t kMaxEdges = 8 * kMaxRecords;
    static constexpr uint32_t kTaskBlocks = 65536;
    // The most pool workers whose steps get their own time record (see
    // above).
    static constexpr int32_t kMaxWorkers = 32;
    // How long the calling thread sleeps at most before it looks at the
    // block again.
    static constexpr int64_t kSleepSliceNanos = 200000;

    // Steps run on pool; done is released once when a block's last step has
    // run (it must hold no units and outlive the executor's blocks).
    ParallelComponentExecutor(base::core::ThreadPool& pool, base::core::Semaphore& done) noexcept
        : mPool(&pool), mDone(done)
    {
    }
    // The same, the pool given with each block (run(pool)).
    explicit ParallelComponentExecutor(base::core::Semaphore& done) noexcept : mDone(done) {}
    ~ParallelComponentExecutor() override = default;

    // Forgets the steps and the plan. Not while a block runs.
    void clear() noexcept VANTOR_NONBLOCKING;
    // Adds the node's step with its dependencies (as the node lists them
    // now); false, and nothing added, once kMaxRecords steps or kMaxEdges
    // dependencies are there. Not while a block runs.
    bool add(engine::EngineNode* node, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // Plans the added steps (see above), reporting the steps left out. Not
    // while a block runs.
    void plan() noexcept VANTOR_NONBLOCKING;
    // Runs the planned steps and returns when all have run. A plan without
    // steps posts nothing. The calling thread, never a worker of the pool.
    void run() noexcept VANTOR_NONBLOCKING;
    // The same on pool (from now on).
    void run(base::core::ThreadPool& pool) noexcept VANTOR_NONBLOCKING
    {
        mPool = &pool;
        run();
    }

    // A hash of a step list and its dependency lists as they stand: equal
    // for the same graph. Start with the step count, add each step in list
    // order. Any thread that may read the steps' nodes.
    static uint64_t signatureStart(int32_t count) noexcept VANTOR_NONBLOCKING;
    static uint64_t signatureAdd(uint64_t hash, engine::EngineNode* node,
                                 const engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t getRecordCount() const noexcept VANTOR_NONBLOCKING { return mRecordCount; }
    // Planned steps: the added ones less those left out.
    int32_t getPlannedCount() const noexcept VANTOR_NONBLOCKING { return mPlannedCount; }
    int32_t getLeftOutCount() const noexcept VANTOR_NONBLOCKING { return mRecordCount - mPlannedCount; }
    // Whether the record at index (list order) is left out of the plan.
    bool isLeftOut(int32_t index) const noexcept VANTOR_NONBLOCKING;
    int32_t getWidth() const noexcept VANTOR_NONBLOCKING { return mWidth; }
    // The calling thread's sleeps, and those of them taken while a step of
    // the block was queued, since the executor was made. The calling thread.
    uint64_t getSleepCount() const noexcept VANTOR_NONBLOCKING { return mSleeps; }
    uint64_t getQueuedSleepCount() const noexcept VANTOR_NONBLOCKING { return mQueuedSleeps; }

private:
    friend class ApplyComponentTask;

    // The steps' nodes in an open-addressing table with their record indexes.
    struct NodeSet;
    // A worker's copy of one step's time record (see above), made for block
    // number `block`; written by that worker only.
    struct alignas(64) WorkerTime {
        const engine::BlockTimeInfo* source = nullptr;
        uint64_t block = 0;
        engine::BlockTimeInfo time;
        engine::BlockTimeInfo oversampled[4];
    };
    // The record that a step with time record source reads on processor.
    engine::BlockTimeInfo* timeFor(engine::BlockTimeInfo* source, int32_t processor) noexcept VANTOR_NONBLOCKING;
    // Runs the plan on the calling thread alone, in dependency order.
    void runHere() noexcept VANTOR_NONBLOCKING;
    // Runs it on the pool, the calling thread helping.
    void runOnPool() noexcept VANTOR_NONBLOCKING;
    // Posts a task for the record, waking one worker while the block's
    // wake-ups last when wake (else letting the spinning workers see it); a
    // record the pool refuses (its queues full) runs here and now instead,
    // on processor (the posting thread's).
    void post(ComponentStepRecord* record, bool wake, int32_t processor) noexcept VANTOR_NONBLOCKING;
    // Runs record, then whatever its successors release on this thread, one
    // after the other, on processor: a worker (1 + its index), or the
    // calling thread (0).
    void runFrom(ComponentStepRecord* record, int32_t processor) noexcept VANTOR_NONBLOCKING;
    // Reports the steps left out of the plan, by name.
    void reportLeftOut() const noexcept VANTOR_NONBLOCKING;
    // Runs queued steps and takes the unit the last step releases (see
    // above).
    void waitForSteps() noexcept VANTOR_NONBLOCKING;

    base::core::ThreadPool* mPool = nullptr;
    base::core::Semaphore& mDone;
    alignas(64) std::atomic<int32_t> mOutstanding{0};
    // Steps not yet started; the spinning ends at 0.
    alignas(64) std::atomic<int32_t> mUntaken{0};
    // Wake-ups the block may still make.
    std::atomic<int32_t> mWakesLeft{0};
    alignas(64) int32_t mRecordCount = 0;
    int32_t mEdgeCount = 0;
    int32_t mPlannedCount = 0;
    int32_t mRootCount = 0;
    int32_t mWidth = 0;
    uint64_t mSleeps = 0;
    uint64_t mQueuedSleeps = 0;
    // Counts the pool blocks; read by the workers after their task's
    // hand-over.
    uint64_t mBlocks = 0;
    ComponentStepRecord mRecords[kMaxRecords];
    // The successor lists of every record, one after the other.
    int32_t mSuccessors[kMaxEdges];
    // The planned records in dependency order, then the left-out ones.
    int32_t mOrder[kMaxRecords];
    // The planned records without predecessors, in list order.
    int32_t mRoots[kMaxRecords];
    // Worker w's slot is w.
    WorkerTime mWorkerTimes[kMaxWorkers];
};

} // namespace zrv::core
