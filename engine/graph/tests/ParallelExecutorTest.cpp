// The parallel executor against a real thread pool: who runs, in which order
// and on which thread, and what it does with lists it cannot hold or
// dependencies it cannot satisfy.
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/GraphReports.h"
#include "engine/graph/MemoryPool.h"
#include "engine/graph/ParallelComponentExecutor.h"
#include "engine/graph/tests/ExecutorFakes.h"
#include "engine/graph/tests/NodeFakes.h"

#include "base/core/threads/Semaphore.h"
#include "base/core/threads/Thread.h"
#include "base/core/threads/ThreadPool.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <immintrin.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine::testing {
namespace {

using zrv::core::ApplyComponentTask;
using zrv::core::ParallelComponentExecutor;

class ParallelExecutor : public ::testing::Test {
protected:
    // Adds every node, plans and runs them.
    void runBlock(const std::vector<StepNode*>& nodes)
    {
        ParallelComponentExecutor executor(pool, done);
        for (StepNode* node : nodes)
            ASSERT_TRUE(executor.add(node, &time));
        executor.plan();
        executor.run();
        EXPECT_EQ(executor.getPlannedCount(), static_cast<int32_t>(nodes.size()));
    }

    // A worker gives its task back after the step's last touch of the
    // executor, which may come after run has returned: once the pool is idle,
    // every task is back.
    void expectEveryTaskBack()
    {
        pool.waitUntilIdle();
        EXPECT_EQ(ApplyComponentTask::tasksInUse(), 0u);
    }

    // As the engine's pool: no higher than the thread that runs the blocks.
    base::core::ThreadPool pool{base::core::String("audio"), 4, base::core::getThreadScheduling()};
    base::core::Semaphore done;
    BlockTimeInfo time;
    RunLog log;
};

TEST_F(ParallelExecutor, StepsWithoutDependenciesAllRunBeforeRunReturns)
{
    std::vector<std::unique_ptr<StepNode>> nodes;
    std::vector<StepNode*> list;
    for (int i = 0; i < 64; ++i) {
        nodes.push_back(std::make_unique<StepNode>(&log));
        list.push_back(nodes.back().get());
    }
    runBlock(list);
    for (const auto& node : nodes) {
        EXPECT_EQ(node->runs.load(), 1);
        // A worker reads its own copy of the record.
        EXPECT_EQ(node->lastTime == &time, node->thread == std::this_thread::get_id());
    }
    expectEveryTaskBack();
    EXPECT_FALSE(done.tryWait()) << "one unit per block, taken by run";
}

// A chain has nothing to run beside it: the calling thread runs it, in
// dependency order, and no worker is woken.
TEST_F(ParallelExecutor, AChainRunsInOrderOnTheCallingThread)
{
    for (int lap = 0; lap < 20; ++lap) {
        StepNode a(&log), b(&log), c(&log);
        b.dependencies = {&a};
        c.dependencies = {&b};
        log.reset();
        runBlock({&c, &b, &a}); // list order is not run order
        EXPECT_EQ(a.place, 0);
        EXPECT_EQ(b.place, 1);
        EXPECT_EQ(c.place, 2);
        EXPECT_EQ(a.thread, std::this_thread::get_id());
        EXPECT_EQ(b.thread, a.thread);
        EXPECT_EQ(c.thread, a.thread);
        for (const StepNode* node : {&a, &b, &c}) {
            EXPECT_EQ(node->lastTime, &time);
            EXPECT_EQ(node->processor, 0);
        }
        EXPECT_EQ(ApplyComponentTask::tasksInUse(), 0u) << "nothing posted";
    }
    EXPECT_EQ(pool.getPendingCount(), 0);
}

// The width: the most steps on one level, a step one level above its
// deepest dependency; dependencies outside the list do not count.
TEST_F(ParallelExecutor, TheWidthIsTheMostStepsThatCanRunAtOnce)
{
    StepNode a, b, c, d, e, f, outside;
    struct Case {
        const char* graph;
        std::vector<StepNode*> list;
        std::vector<std::pair<StepNode*, std::vector<EngineNode*>>> dependencies;
        int32_t width;
    };
    const Case cases[] = {
        {"none", {}, {}, 0},
        {"one step", {&a}, {}, 1},
        {"a chain listed backwards", {&c, &b, &a}, {{&b, {&a}}, {&c, {&b}}}, 1},
        {"independent steps", {&a, &b, &c, &d}, {}, 4},
        {"a diamond", {&d, &c, &b, &a}, {{&b, {&a}}, {&c, {&a}}, {&d, {&b, &c}}}, 2},
        {"two chains", {&a, &b, &c, &d}, {{&b, {&a}}, {&d, {&c}}}, 2},
        {"tracks into a master", {&f, &a, &b, &c, &d, &e}, {{&f, {&a, &b, &c, &d, &e}}}, 5},
        {"a chain on an outside node", {&a, &b}, {{&a, {&outside}}, {&b, {&a}}}, 1},
        {"a step on itself", {&a, &b}, {{&a, {&a}}, {&b, {&a}}}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.graph);
        for (StepNode* node : {&a, &b, &c, &d, &e, &f})
            node->dependencies.clear();
        for (const auto& [node, on] : test.dependencies)
            node->dependencies = on;
        ParallelComponentExecutor executor(pool, done);
        for (StepNode* node : test.list)
            ASSERT_TRUE(executor.add(node, &time));
        executor.plan();
        EXPECT_EQ(executor.getWidth(), test.width);
    }
}

// A block of width 2 wakes one worker: its steps run on the calling thread
// and at most one other.
TEST_F(ParallelExecutor, ABlockWakesNoMoreWorkersThanItsWidthLeavesTheCallingThread)
{
    std::vector<std::unique_ptr<StepNode>> nodes;
    for (int i = 0; i < 16; ++i)
        nodes.push_back(std::make_unique<StepNode>(&log));
    // Two chains of eight.
    for (int i = 1; i < 16; ++i)
        if (i != 8)
            nodes[static_cast<size_t>(i)]->dependencies = {nodes[static_cast<size_t>(i - 1)].get()};
    std::vector<StepNode*> list;
    for (const auto& node : nodes)
        list.push_back(node.get());
    for (int lap = 0; lap < 20; ++lap) {
        // The workers of the lap before are asleep again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        log.reset();
        ParallelComponentExecutor executor(pool, done);
        for (StepNode* node : list)
            ASSERT_TRUE(executor.add(node, &time));
        executor.plan();
        ASSERT_EQ(executor.getWidth(), 2);
        executor.run();
        std::set<std::thread::id> threads;
        for (const StepNode* node : list)
            threads.insert(node->thread);
        EXPECT_LE(threads.size(), 2u) << "lap " << lap;
    }
    expectEveryTaskBack();
}

TEST_F(ParallelExecutor, AStepWithTwoPredecessorsRunsOnceAfterBoth)
{
    for (int lap = 0; lap < 50; ++lap) {
        StepNode a(&log), b(&log), joined(&log), twice(&log);
        joined.dependencies = {&a, &b};
        twice.dependencies = {&a, &a, &b}; // a node listed twice counts twice
        log.reset();
        runBlock({&joined, &a, &twice, &b});
        for (StepNode* node : {&a, &b, &joined, &twice})
            EXPECT_EQ(node->runs.load(), 1);
        EXPECT_GT(joined.place, a.place);
        EXPECT_GT(joined.place, b.place);
        EXPECT_GT(twice.place, a.place);
        EXPECT_GT(twice.place, b.place);
    }
}

TEST_F(ParallelExecutor, AnEmptyListPostsNothing)
{
    ParallelComponentExecutor executor(pool, done);
    executor.plan();
    executor.run();
    EXPECT_EQ(pool.getPendingCount(), 0);
    EXPECT_EQ(ApplyComponentTask::tasksInUse(), 0u);
    EXPECT_FALSE(done.tryWait());
}

// A dependency on a node outside the list (or on the step itself) could never
// be satisfied: it is ignored, and the step runs.
TEST_F(ParallelExecutor, DependenciesOutsideTheListAreIgnored)
{
    StepNode outside(&log), a(&log), lonely(&log), selfish(&log), mixed(&log);
    lonely.dependencies = {&outside};
    selfish.dependencies = {&selfish};
    mixed.dependencies = {&outside, &a, &outside};
    runBlock({&lonely, &selfish, &mixed, &a});
    EXPECT_EQ(outside.runs.load(), 0);
    for (StepNode* node : {&a, &lonely, &selfish, &mixed})
        EXPECT_EQ(node->runs.load(), 1);
    EXPECT_GT(mixed.place, a.place);
}

TEST_F(ParallelExecutor, TheExecutorHoldsAtMostItsRoom)
{
    std::vector<std::unique_ptr<StepNode>> nodes;
    ParallelComponentExecutor executor(pool, done);
    for (int i = 0; i <= ParallelComponentExecutor::kMaxRecords; ++i)
        nodes.push_back(std::make_unique<StepNode>());
    for (int i = 0; i < ParallelComponentExecutor::kMaxRecords; ++i)
        ASSERT_TRUE(executor.add(nodes[static_cast<size_t>(i)].get(), &time));
    EXPECT_FALSE(executor.add(nodes.back().get(), &time));
    executor.plan();
    executor.run();
    EXPECT_EQ(nodes.back()->runs.load(), 0);
    EXPECT_EQ(nodes.front()->runs.load(), 1);

    // The dependencies' room: a step that would overflow it is not added.
    executor.clear();
    StepNode crowded;
    crowded.dependencies.assign(static_cast<size_t>(ParallelComponentExecutor::kMaxEdges) + 1, nodes.front().get());
    EXPECT_FALSE(executor.add(&crowded, &time));
    EXPECT_EQ(executor.getRecordCount(), 0);
}

// A random graph, again and again: every step runs once per block, after
// each of its dependencies.
TEST_F(ParallelExecutor, RandomGraphsRunEveryStepOnceAfterItsDependencies)
{
    constexpr int kBlocks = 1000;
    const auto nodes = randomGraph(256, 2026, &log);
    std::vector<StepNode*> list;
    for (const auto& node : nodes)
        list.push_back(node.get());
    for (int block = 1; block <= kBlocks; ++block) {
        log.reset();
        runBlock(list);
        for (const StepNode* node : list) {
            ASSERT_EQ(node->runs.load(), block);
            for (const EngineNode* dependency : node->dependencies)
                ASSERT_LT(static_cast<const StepNode*>(dependency)->place, node->place);
        }
    }
    expectEveryTaskBack();
}

// The container's parallel road: the whole step list, the part past the
// executor's room in list order on the calling thread, after the rest.
TEST_F(ParallelExecutor, AContainerRunsMoreStepsThanTheExecutorHolds)
{
    constexpr int kSteps = 1500;
    ParentNode parent;
    parent.stepList = true;
    parent.reserveParallelSteps(kSteps);
    std::vector<std::unique_ptr<StepNode>> nodes;
    for (int i = 0; i < kSteps; ++i) {
        nodes.push_back(std::make_unique<StepNode>(&log));
        parent.addChild(0, nodes.back().get(), static_cast<uint32_t>(i));
    }
    // A step in the room that depends on one past it: ignored, not lost.
    nodes[10]->dependencies = {nodes[1400].get()};
    // Past the room, on one in it: already run when it comes.
    nodes[1200]->dependencies = {nodes[3].get()};

    parent.processChildrenParallel(&time, pool);

    ASSERT_EQ(parent.getSteps().size(), static_cast<uint32_t>(kSteps));
    for (int i = 0; i < kSteps; ++i) {
        const StepNode& node = *nodes[static_cast<size_t>(i)];
        ASSERT_EQ(node.runs.load(), 1) << "step " << i;
        if (i >= ParallelComponentExecutor::kMaxRecords) {
            EXPECT_EQ(node.thread, std::this_thread::get_id()) << "step " << i;
            EXPECT_EQ(node.place, i);
        }
    }
    EXPECT_GT(nodes[1200]->place, nodes[3]->place);
}

// Steps in a dependency cycle, and the steps that wait for them, can never
// become ready: they are left out of every block, the block still ends, and
// the plan reports them once, by name.
TEST_F(ParallelExecutor, ACycleIsLeftOutAndReportedOnceWhileTheOtherStepsRun)
{
    struct Case {
        const char* graph;
        bool dependentOnCycle; // e waits for b
    };
    for (const Case& test : {Case{"a cycle a-b among five", false}, Case{"and e waiting for b", true}}) {
        SCOPED_TRACE(test.graph);
        engine::graphReports().drain([](const base::core::String&) {});
        StepNode a(&log), b(&log), c(&log), d(&log), e(&log);
        a.name = "lead synth";
        b.name = "bass";
        a.dependencies = {&b};
        b.dependencies = {&a};
        if (test.dependentOnCycle) {
            e.name = "pad";
            e.dependencies = {&b, &c};
        }
        ParentNode parent;
        parent.stepList = true;
        parent.reserveParallelSteps(8);
        StepNode* list[] = {&a, &b, &c, &d, &e};
        for (uint32_t i = 0; i < 5; ++i)
            parent.addChild(0, list[i], i);
        constexpr int kBlocks = 200;
        for (int block = 0; block < kBlocks; ++block)
            parent.processChildrenParallel(&time, pool);
        EXPECT_EQ(a.runs.load(), 0);
        EXPECT_EQ(b.runs.load(), 0);
        EXPECT_EQ(c.runs.load(), kBlocks);
        EXPECT_EQ(d.runs.load(), kBlocks);
        EXPECT_EQ(e.runs.load(), test.dependentOnCycle ? 0 : kBlocks);
        const ParallelComponentExecutor& plan = *parent.getParallelPlan();
        EXPECT_EQ(plan.getLeftOutCount(), test.dependentOnCycle ? 3 : 2);
        EXPECT_TRUE(plan.isLeftOut(0));
        EXPECT_TRUE(plan.isLeftOut(1));
        EXPECT_FALSE(plan.isLeftOut(2));
        std::vector<std::string> reports;
        engine::graphReports().drain([&](const base::core::String& text) { reports.push_back(text.toStdString()); });
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("lead synth"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("bass"), std::string::npos) << reports[0];
        EXPECT_EQ(reports[0].find("pad") != std::string::npos, test.dependentOnCycle) << reports[0];
        expectEveryTaskBack();
    }
}

// The plan is made when the list or a dependency changes, not every block:
// an edit after many blocks is seen at the next.
TEST_F(ParallelExecutor, TheContainerPlansAgainOnlyWhenItsStepsChange)
{
    StepNode a(&log), b(&log), c(&log);
    ParentNode parent;
    parent.stepList = true;
    parent.reserveParallelSteps(8);
    parent.addChild(0, &a, 0);
    parent.addChild(0, &b, 1);
    for (int block = 0; block < 50; ++block)
        parent.processChildrenParallel(&time, pool);
    EXPECT_EQ(parent.getParallelPlan()->getWidth(), 2);
    // b now waits for a, and c joins after both.
    b.dependencies = {&a};
    c.dependencies = {&b};
    parent.addChild(0, &c, 2);
    log.reset();
    parent.processChildrenParallel(&time, pool);
    EXPECT_EQ(parent.getParallelPlan()->getWidth(), 1);
    EXPECT_EQ(parent.getParallelPlan()->getPlannedCount(), 3);
    EXPECT_LT(a.place, b.place);
    EXPECT_LT(b.place, c.place);
    EXPECT_EQ(c.thread, std::this_thread::get_id());
}

// The first steps of a block wait (bounded) until this many have started:
// each of those blocks its thread, so they are on that many threads.
std::atomic<int32_t> gStarted{0};
int32_t gThreadsWanted = 1;

void waitForThreads() noexcept
{
    gStarted.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gStarted.load() < gThreadsWanted && std::chrono::steady_clock::now() < deadline)
        _mm_pause();
}

// Each step reads a record that names its thread: the calling thread's own
// (0), and on every worker a copy with a number of its own, 1 .. workers,
// its oversampled copies too, made again for every block. A pool larger
// than the executor's room for worker records is left alone.
TEST_F(ParallelExecutor, EachThreadOfABlockReadsATimeRecordWithItsOwnIndex)
{
    struct Case {
        const char* pool;
        int32_t workers;
        bool usesWorkers;
    };
    const Case cases[] = {
        {"one worker", 1, true},
        {"two workers", 2, true},
        {"five workers", 5, true},
        {"more workers than the executor has room for", ParallelComponentExecutor::kMaxWorkers + 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pool);
        base::core::ThreadPool own(base::core::String("audio"), test.workers, base::core::getThreadScheduling());
        BlockTimeInfo x4;
        time.frames = 64;
        time.makeOversampledCopy(x4, 2);
        std::vector<std::unique_ptr<StepNode>> nodes;
        ParallelComponentExecutor executor(own, done);
        for (int i = 0; i < 48; ++i) {
            nodes.push_back(std::make_unique<StepNode>());
            nodes.back()->hook = &waitForThreads;
            ASSERT_TRUE(executor.add(nodes.back().get(), &time));
        }
        executor.plan();
        const int32_t threads = test.usesWorkers ? test.workers + 1 : 1;
        for (int64_t block = 1; block <= 3; ++block) {
            SCOPED_TRACE(block);
            time.blockCounter = block;
            gStarted.store(0);
            gThreadsWanted = threads;
            executor.run();
            std::vector<std::thread::id> threadOf(static_cast<size_t>(threads));
            std::vector<bool> seen(static_cast<size_t>(threads), false);
            for (const auto& node : nodes) {
                ASSERT_EQ(node->runs.load(), block);
                ASSERT_GE(node->processor, 0);
                ASSERT_LT(node->processor, threads);
                const auto index = static_cast<size_t>(node->processor);
                EXPECT_EQ(node->processor == 0, node->thread == std::this_thread::get_id());
                EXPECT_EQ(node->lastTime == &time, node->processor == 0);
                if (!seen[index])
                    threadOf[index] = node->thread;
                seen[index] = true;
                EXPECT_EQ(node->thread, threadOf[index]) << "one index, one thread";
                EXPECT_EQ(node->blockCounter, block) << "a copy of an earlier block";
                EXPECT_EQ(node->x4Processor, node->processor);
                EXPECT_EQ(node->x4Frames, 256);
            }
            for (int32_t p = 0; p < threads; ++p)
                EXPECT_TRUE(seen[static_cast<size_t>(p)]) << "no step ran with index " << p;
            // Distinct indexes, distinct threads.
            for (int32_t p = 0; p < threads; ++p)
                for (int32_t q = p + 1; q < threads; ++q)
                    EXPECT_NE(threadOf[static_cast<size_t>(p)], threadOf[static_cast<size_t>(q)]);
        }
        own.waitUntilIdle();
        time.oversampledCopies[1] = nullptr;
    }
    EXPECT_EQ(ApplyComponentTask::tasksInUse(), 0u);
}

// Workers held off the processor (each stopped in a task of the test's):
// the calling thread runs what they would have, and the block completes.
TEST_F(ParallelExecutor, ABlockCompletesWithItsWorkersHeldOff)
{
    class Hold final : public base::core::ThreadPool::Task {
    public:
        bool run() override
        {
            started.release(1);
            released.wait();
            return false;
        }
        base::core::Semaphore started;
        base::core::Semaphore released;
    };
    struct Case {
        const char* pool;
        int32_t workers;
        int32_t held;
    };
    for (const Case& test : {Case{"one of four held", 4, 1}, Case{"every worker held", 2, 2}}) {
        SCOPED_TRACE(test.pool);
        base::core::ThreadPool own(base::core::String("audio"), test.workers, base::core::getThreadScheduling());
        std::vector<std::unique_ptr<Hold>> holds;
        for (int32_t i = 0; i < test.held; ++i) {
            holds.push_back(std::make_unique<Hold>());
            ASSERT_TRUE(own.submit(holds.back().get()));
        }
        for (const auto& hold : holds)
            hold->started.wait();
        const auto nodes = randomGraph(128, 11, &log);
        ParallelComponentExecutor executor(own, done);
        for (const auto& node : nodes)
            ASSERT_TRUE(executor.add(node.get(), &time));
        executor.plan();
        ASSERT_GT(executor.getWidth(), test.workers);
        constexpr int kBlocks = 50;
        for (int block = 1; block <= kBlocks; ++block) {
            log.reset();
            executor.run();
            for (const auto& node : nodes) {
                ASSERT_EQ(node->runs.load(), block);
                for (const EngineNode* dependency : node->dependencies)
                    ASSERT_LT(static_cast<const StepNode*>(dependency)->place, node->place);
                if (test.held == test.workers) {
                    ASSERT_EQ(node->thread, std::this_thread::get_id());
                }
            }
        }
        // With every worker held only this thread posts: no post is ever
        // left unfinished, so it never sleeps with a step queued.
        if (test.held == test.workers) {
            EXPECT_EQ(executor.getQueuedSleepCount(), 0u);
        }
        for (const auto& hold : holds)
            hold->released.release(1);
        own.waitUntilIdle();
        EXPECT_EQ(ApplyComponentTask::tasksInUse(), 0u);
    }
}

// The task pool: blocks in turn from the rotating counter, the two broken
// contracts end the process with their texts.
TEST(TaskPool, BlocksComeBackAndFailuresEndTheProcess)
{
    static MemoryPool<int64_t, 32> pool;
    void* blocks[32];
    for (void*& block : blocks) {
        block = pool.allocate();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(int64_t), 0u);
    }
    EXPECT_EQ(pool.usedCount(), 32u);
    pool.release(blocks[7]);
    EXPECT_EQ(pool.allocate(), blocks[7]);
    EXPECT_DEATH(pool.allocate(), "MemoryPool ran out of blocks\\.");
    int64_t foreign = 0;
    EXPECT_DEATH(pool.release(&foreign), "Tried to release chunk from MemoryPool with invalid pointer\\.");
    EXPECT_DEATH(pool.release(reinterpret_cast<unsigned char*>(blocks[0]) + 1),
                 "Tried to release chunk from MemoryPool with invalid pointer\\.");
    for (void* block : blocks)
        pool.release(block);
    EXPECT_EQ(pool.usedCount(), 0u);
}

} // namespace
} // namespace engine::testing
