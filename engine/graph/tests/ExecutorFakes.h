// Stand-ins for the parallel executor's tests: a node that notes, in fixed
// room, which thread ran it and in which place of the block, and the graphs
// the tests run.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/ProcessCallback.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine::testing {

// The block's run order: each step takes the next place.
struct RunLog {
    std::atomic<int32_t> next{0};
    void reset() { next.store(0); }
};

class StepNode : public EngineNode {
public:
    explicit StepNode(RunLog* log = nullptr) noexcept : mLog(log) { refreshProcessCallback(); }

    ProcessCallback getProcessCallback() noexcept override { return ProcessCallback::make<&StepNode::process>(this); }
    EngineNode* const* getDependencies(int32_t& count) noexcept override
    {
        count = static_cast<int32_t>(dependencies.size());
        return dependencies.empty() ? nullptr : dependencies.data();
    }
    std::string_view getStepName() const noexcept override { return name; }

    void process(BlockTimeInfo* time) noexcept
    {
        if (hook)
            hook();
        lastTime = time;
        if (time != nullptr) {
            processor = time->processorIndex;
            blockCounter = time->blockCounter;
            const BlockTimeInfo* x4 = time->oversampledCopies[1];
            x4Processor = x4 != nullptr ? x4->processorIndex : -1;
            x4Frames = x4 != nullptr ? x4->frames : -1;
        }
        thread = std::this_thread::get_id();
        place = mLog ? mLog->next.fetch_add(1) : 0;
        runs.fetch_add(1, std::memory_order_relaxed);
    }

    std::vector<EngineNode*> dependencies;
    std::string name;
    void (*hook)() noexcept = nullptr;
    std::atomic<int32_t> runs{0};
    int32_t place = -1;
    std::thread::id thread;
    BlockTimeInfo* lastTime = nullptr;
    // What the last block's time record said: its thread, block counter and
    // those of its copy at 4 x the rate (-1 without one).
    int32_t processor = -1;
    int64_t blockCounter = -1;
    int32_t x4Processor = -1;
    int32_t x4Frames = -1;

private:
    RunLog* mLog;
};

// count nodes, each depending on up to three others chosen at random. Edges
// follow a random order of the nodes (so that a node may depend on one later
// in the list) and never close a cycle.
inline std::vector<std::unique_ptr<StepNode>> randomGraph(int32_t count, uint32_t seed, RunLog* log)
{
    std::vector<std::unique_ptr<StepNode>> nodes;
    for (int32_t i = 0; i < count; ++i)
        nodes.push_back(std::make_unique<StepNode>(log));
    std::mt19937 random(seed);
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (int32_t at = 1; at < count; ++at) {
        StepNode& node = *nodes[static_cast<size_t>(order[static_cast<size_t>(at)])];
        const int32_t wanted = static_cast<int32_t>(random() % 4);
        for (int32_t d = 0; d < wanted; ++d) {
            const auto before = static_cast<size_t>(random() % static_cast<uint32_t>(at));
            node.dependencies.push_back(nodes[static_cast<size_t>(order[before])].get());
        }
    }
    return nodes;
}

} // namespace engine::testing
