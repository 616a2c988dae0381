// The parallel executor's blocks on the real-time test kit: after the first
// blocks neither the posting thread nor the workers allocate, free or lock,
// and the posting thread never sleeps while a step is queued.
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ParallelComponentExecutor.h"
#include "engine/graph/tests/ExecutorFakes.h"
#include "engine/graph/tests/NodeFakes.h"

#include "base/core/system/Realtime.h"
#include "base/core/threads/Thread.h"
#include "base/core/threads/ThreadPool.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <optional>
#include <pthread.h>
#include <sched.h>

namespace engine::testing {
namespace {

// Marks the worker that runs a step, once per thread. The thread-local's
// first use registers its destructor, which allocates: that happens before
// the mark is set, so a worker whose first step falls in the measured blocks
// is not counted for it.
void markWorker() noexcept
{
    if (realtime_kit::isMarked())
        return;
    const base::core::RealtimeChecksOff marking;
    static thread_local std::optional<realtime_kit::ThreadMark> mark;
    mark.emplace();
}

TEST(ParallelExecutorRealtime, BlocksNeitherAllocateNorLock)
{
    if (realtime_kit::kUnderThreadSanitizer) // the executor's threads: engine_graph_tests
        GTEST_SKIP() << "the kit's lock entries hide the pool's locks from ThreadSanitizer";
    constexpr int kBlocks = 1000;
    // As under JACK: the blocks' thread real time where that is permitted,
    // the workers one step below it (never above: they would keep it from
    // finishing a post). On a loaded machine ordinary threads are descheduled
    // in the middle of a post, and a worker that takes the post yields until
    // it is finished.
    sched_param ownParam{};
    int ownPolicy = SCHED_OTHER;
    pthread_getschedparam(pthread_self(), &ownPolicy, &ownParam);
    sched_param blockParam{};
    blockParam.sched_priority = 10;
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &blockParam) == 0;
    const base::core::ThreadScheduling workers =
        realtime ? base::core::ThreadScheduling{true, 9} : base::core::getThreadScheduling();
    base::core::ThreadPool pool(base::core::String("audio"), 4, workers);
    RunLog log;
    const auto nodes = randomGraph(256, 7, &log);
    ParentNode parent;
    parent.stepList = true;
    parent.reserveParallelSteps(256);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->hook = &markWorker;
        parent.addChild(0, nodes[i].get(), static_cast<uint32_t>(i));
    }
    BlockTimeInfo time;
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        parent.processChildrenParallel(&time, pool);

    const uint64_t queuedSleepsBefore = parent.getParallelPlan()->getQueuedSleepCount();
    realtime_kit::Counts counts;
    {
        realtime_kit::ThreadMark audioThread;
        const realtime_kit::Counts before = realtime_kit::totals();
        for (int block = 0; block < kBlocks; ++block)
            parent.processChildrenParallel(&time, pool);
        counts = realtime_kit::totals() - before;
    }
    pthread_setschedparam(pthread_self(), ownPolicy, &ownParam);
    EXPECT_EQ(counts.allocations, 0) << counts;
    EXPECT_EQ(counts.frees, 0) << counts;
    EXPECT_EQ(counts.locks, 0) << counts;
    // The caller does not sleep while a step it could run is queued; its
    // sleeps (counted as blocking calls) come while every remaining step
    // runs on a worker, at most a few a block. The one exception is a post
    // that a pre-empted worker has not finished (the hypervisor or a busy
    // machine can stop any thread): rare, never one a block.
    EXPECT_LE(parent.getParallelPlan()->getQueuedSleepCount() - queuedSleepsBefore, uint64_t{kBlocks / 100});
    EXPECT_LE(counts.blockingCalls, 2 * kBlocks) << counts;
    for (const auto& node : nodes)
        EXPECT_EQ(node->runs.load(), kBlocks + 20);
}

} // namespace
} // namespace engine::testing
