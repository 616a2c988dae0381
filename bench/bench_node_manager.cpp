// The node manager's two hot paths against plain baselines of the same work:
// - applyPending (audio thread, once per block) against a mutex-guarded
//   std::deque of the same pooled records, applied by the same switch and
//   handed back the same way. range(0) operations per block: half messages,
//   a quarter child additions and a quarter removals of the same children.
//   Only the audio side is timed (manual time per block); the model side's
//   queuing and the drain run between blocks. Counters: operations per
//   second, and the worst block in microseconds.
// - postToModel (any graph thread) against a bare push of a pointer into the
//   base library's ConcurrentQueue; the model thread's drain runs between
//   batches of 1024, outside the timing.
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "base/core/threads/ConcurrentQueue.h"
#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace {

using engine::Arguments;
using engine::EngineNode;
using engine::NodeManager;
using engine::NodeOperation;

class CountingNode final : public zrv::core::ComponentNode {
public:
    CountingNode() noexcept : ComponentNode(nullptr) {}
    void handleMessage(int32_t id, Arguments* arguments) noexcept override
    {
        // Arguments may be null and then count as 0. The benchmarks send id i with the integer i,
        // so a message adds 2i: a block of 16 operations has 8 messages and adds 56.
        sum += id + (arguments ? arguments->getInt(0) : 0);
    }
    int64_t sum = 0;
};

class Parent final : public zrv::core::ComponentNodeWithChildren {
public:
    Parent() noexcept : ComponentNodeWithChildren(nullptr) {}
    // Index 0 is the one container this parent has; any other index gives null. Additions and
    // removals must therefore name index 0.
    zrv::core::NodeChildContainerBase* getChildContainer(uint32_t index) noexcept override
    {
        return index == 0 ? &children : nullptr;
    }
    zrv::core::NodeChildContainerBase children;
};

// Stands in as the receiver for posted messages: it has no model object and sums the message
// kinds, leaving the arguments unread.
class Owner final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, Arguments*) override { sum += kind; }
    int64_t sum = 0;
};

// The largest block, 2048 operations, uses 512 of the 1024 children. The vector gets its full size
// at construction and is not resized, so the child pointers held in queued records stay valid.
struct Graph {
    CountingNode target;
    Parent parent;
    std::vector<CountingNode> children = std::vector<CountingNode>(1024);
};

// Both counts are iterations times operations per block. The rate counter is divided by the
// measured time, which is the manual time here, so it covers the apply step alone.
void reportBlocks(benchmark::State& state, double worstSeconds)
{
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ops_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worstSeconds * 1e6;
}

void BM_NodeManagerApplyPending(benchmark::State& state)
{
    base::core::initPoolAllocator();
    const auto operations = static_cast<int32_t>(state.range(0));
    NodeManager nodes(nullptr);
    Graph graph;
    double worst = 0.0;
    for (auto _ : state) {
        {
            // The transaction closes at the end of this scope, before the clock starts, so
            // whatever its destructor does stays out of the measured time.
            const NodeManager::Transaction transaction(nodes);
            for (int32_t i = 0; i < operations / 2; ++i)
                nodes.sendMessage(&graph.target, i, Arguments::makeInt(i));
            // Child i goes in at position i, so the children stand in the order in which the next
            // loop removes them.
            for (int32_t i = 0; i < operations / 4; ++i)
                nodes.addChild(&graph.parent, 0, &graph.children[static_cast<size_t>(i)], i);
            // Each removal names position 0, because the child to remove has moved to the front
            // once those before it are gone. The container is empty again after the block, so
            // every iteration starts from the same state.
            for (int32_t i = 0; i < operations / 4; ++i)
                nodes.removeChild(&graph.parent, 0, &graph.children[static_cast<size_t>(i)], 0);
        }
        const auto start = std::chrono::steady_clock::now();
        nodes.applyPending();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The framework takes this value as the iteration's time; the queuing above and the drain
        // below do not count.
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        nodes.drainOnModelThread();
    }
    benchmark::DoNotOptimize(graph.target.sum);
    reportBlocks(state, worst);
}
// The sizes are multiples of 4, so that the half and the two quarters add up to the size. A size
// of 10 would queue 5 + 2 + 2 = 9 operations while the counters reported 10.
BENCHMARK(BM_NodeManagerApplyPending)->Arg(16)->Arg(256)->Arg(2048)->UseManualTime();

// The baseline: the same records through a locked deque each way.
class LockedRoad {
public:
    // The queue takes over the record made by record(); it stays alive through apply() and ends in
    // freeReturned().
    void queue(NodeOperation* operation)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mQueued.push_back(operation);
    }
    // The lock is held for the whole batch, so a concurrent queue() call would wait until every
    // record is applied. Records leave from the front, which keeps the order of queuing: an
    // addition is applied before the removal of the same child.
    void apply()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        while (!mQueued.empty()) {
            NodeOperation* operation = mQueued.front();
            mQueued.pop_front();
            // Child operations read the index as an unsigned container number. The message case
            // passes the signed original, as there it is the message id.
            const auto index = static_cast<uint32_t>(operation->index);
            switch (operation->kind) {
            case NodeOperation::ADD_CHILD:
                operation->target->addChild(index, operation->child, static_cast<uint32_t>(operation->position));
                break;
            case NodeOperation::REMOVE_CHILD:
                operation->target->removeChild(index, operation->child, static_cast<uint32_t>(operation->position));
                break;
            default: operation->target->handleMessage(operation->index, operation->arguments); break;
            }
            // Applied records are handed back rather than freed here, which keeps the destructor
            // and pool calls out of the timed step.
            mReturned.push_back(operation);
        }
    }
    // Undoes record() step by step. The arguments are deleted here because the record holds them
    // as a released raw pointer; for child operations it is null and the delete does nothing. The
    // destructor is called by hand since the memory came from the pool, and poolFree() gets the
    // same size that was allocated.
    void freeReturned()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        for (NodeOperation* operation : mReturned) {
            delete operation->arguments;
            operation->~NodeOperation();
            base::core::poolFree(sizeof(NodeOperation), operation);
        }
        // Without this the next call would free the same records a second time.
        mReturned.clear();
    }

private:
    // One mutex guards both deques, so queuing, applying and freeing exclude each other.
    std::mutex mMutex;
    std::deque<NodeOperation*> mQueued;
    std::deque<NodeOperation*> mReturned;
};

// Builds the record in pool memory with placement new, so it must go back through freeReturned()
// and not through delete. The benchmark calls initPoolAllocator() before its first record.
// Ownership of the arguments moves from the smart pointer into the record's raw pointer.
NodeOperation* record(NodeOperation::Kind kind, EngineNode* target, EngineNode* child, int32_t index, int64_t position,
                      engine::ArgumentsPtr arguments)
{
    auto* operation = new (base::core::poolAllocate(sizeof(NodeOperation))) NodeOperation();
    operation->kind = kind;
    operation->target = target;
    operation->child = child;
    operation->index = index;
    operation->position = position;
    operation->arguments = arguments.release();
    return operation;
}

void BM_LockedDequeApply(benchmark::State& state)
{
    base::core::initPoolAllocator();
    const auto operations = static_cast<int32_t>(state.range(0));
    LockedRoad road;
    Graph graph;
    graph.parent.children.insertChild(&graph.children[0], 0); // room as planned, then back
    graph.parent.children.clear();
    for (size_t i = 0; i < graph.children.size(); ++i)
        graph.parent.children.insertChild(&graph.children[i], 0);
    // The container must be empty before the loop, because each block adds its children from
    // position 0 up.
    graph.parent.children.clear();
    double worst = 0.0;
    for (auto _ : state) {
        for (int32_t i = 0; i < operations / 2; ++i)
            road.queue(record(NodeOperation::MESSAGE, &graph.target, nullptr, i, 0, Arguments::makeInt(i)));
        for (int32_t i = 0; i < operations / 4; ++i)
            road.queue(record(NodeOperation::ADD_CHILD, &graph.parent, &graph.children[static_cast<size_t>(i)], 0, i,
                              nullptr));
        for (int32_t i = 0; i < operations / 4; ++i)
            road.queue(record(NodeOperation::REMOVE_CHILD, &graph.parent, &graph.children[static_cast<size_t>(i)], 0, 0,
                              nullptr));
        const auto start = std::chrono::steady_clock::now();
        road.apply();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        // Runs once per block, after the second clock reading, so at most one block's records wait
        // here.
        road.freeReturned();
    }
    benchmark::DoNotOptimize(graph.target.sum);
    reportBlocks(state, worst);
}
BENCHMARK(BM_LockedDequeApply)->Arg(16)->Arg(256)->Arg(2048)->UseManualTime();

// Posts or pushes between two drains. Pausing the timer costs time itself, so it is done once per
// batch and not per call.
constexpr int kBatch = 1024;

void BM_NodeManagerPostToModel(benchmark::State& state)
{
    base::core::initPoolAllocator();
    NodeManager nodes(nullptr);
    Owner owner;
    int posted = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nodes.postToModel(&owner, 1, nullptr));
        // The count starts again after each drain, so no more than 1024 messages wait at a time.
        if (++posted == kBatch) {
            state.PauseTiming();
            nodes.drainOnModelThread();
            posted = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodeManagerPostToModel);

void BM_ConcurrentQueuePush(benchmark::State& state)
{
    base::core::ConcurrentQueue queue(65536);
    // The queue's own address serves as a ready non-null pointer; this code does not dereference
    // it. It must not be null, because the drain loop below takes a null from pop() as the end of
    // the queue.
    void* const item = &queue;
    int pushed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.push(item));
        if (++pushed == kBatch) {
            state.PauseTiming();
            while (queue.pop()) {}
            pushed = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConcurrentQueuePush);

} // namespace

BENCHMARK_MAIN();
