// A component node with child nodes, kept in child containers by index.
//
// Child edits come from the node manager on the audio thread: addChild,
// removeChild and clearChildren set or clear the child's parent (unless the
// container does not adopt its children) around the container edit, which
// derived nodes may refine (insertIntoContainer, removeFromContainer,
// clearContainer; by default the edit of getChildContainer(i)).
//
// Each block the node's process callback, processChildren, runs the children
// in one of two ways:
// - group by group (the default): every child of container 0 in order, then
//   of container 1, ..., each through its cached callback;
// - by a step list (usesStepList): the list is rebuilt with collectSteps and
//   run in order. collectSteps appends a step for every child with a
//   callback, except that a composite child that uses a step list itself
//   appends its own steps in its place (when flattenIntoParent) or nothing:
//   nested step lists become one flat list, so that one executor sees the
//   whole graph.
// processChildrenParallel runs the step list on a thread pool instead
// (ParallelComponentExecutor.h), each step after those it depends on, with
// as many threads as the graph's width. It plans the list (successor lists,
// width, steps left out for a dependency cycle) only when the list or a
// step's dependencies change (a hash of both, taken each block); steps past
// the executor's room run after it, in list order, on the calling thread.
// The step list's room is reserved on the model thread; a block never
// allocates for it, and steps that find no room are left out and counted.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/threads/Semaphore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace base::core {
class ThreadPool;
} // namespace base::core

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {

class ParallelComponentExecutor;

// One step of a block: a node whose cached callback runs with a time.
struct Step {
    engine::EngineNode* node;
    engine::BlockTimeInfo* time;
};

// Steps in run order, in room reserved beforehand.
class StepList {
public:
    // Room for capacity steps. Model thread, while the audio thread does not
    // use the list.
    void reserve(uint32_t capacity) { mSteps.reserve(capacity); }
    uint32_t capacity() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mSteps.capacity()); }

    void clear() noexcept VANTOR_NONBLOCKING { mSteps.clear(); }
    // Appends the step; false, counted, when the room is used up.
    bool push(engine::EngineNode* node, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    uint32_t size() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mSteps.size()); }
    const Step& operator[](uint32_t index) const noexcept VANTOR_NONBLOCKING { return mSteps[index]; }
    const Step* begin() const noexcept VANTOR_NONBLOCKING { return mSteps.data(); }
    const Step* end() const noexcept VANTOR_NONBLOCKING { return mSteps.data() + mSteps.size(); }
    // Steps left out for want of room since the list was made.
    uint64_t getOverflowCount() const noexcept VANTOR_NONBLOCKING { return mOverflows; }

private:
    std::vector<Step> mSteps;
    uint64_t mOverflows = 0;
};

class ComponentNodeWithChildren : public ComponentNode {
public:
    // The step room a node that uses a step list reserves in initialize.
    static constexpr uint32_t kDefaultStepRoom = 256;

    explicit ComponentNodeWithChildren(engine::NodeOwner* component) noexcept;
    ~ComponentNodeWithChildren() override;

    // ComponentNode's, then, when the node uses a step list, the default
    // step room. Model thread.
    void initialize() override;

    // --- the node manager's child edits (audio thread) -------------------
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    bool isComposite() const noexcept VANTOR_NONBLOCKING final { return true; }
    // Also dumps each child, one deeper.
    void dump(int32_t indent) override;
    // Always processChildren.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // Appends the steps of this node's children to list (see above).
    virtual void collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING;
    // Whether a parent that collects steps expands this node into its own
    // steps; default true.
    virtual bool flattenIntoParent() const noexcept VANTOR_NONBLOCKING;
    // Whether the children run by a step list; default false.
    virtual bool usesStepList() const noexcept VANTOR_NONBLOCKING;
    // The container at index, null past the last; default none.
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Whether a child added to the container becomes this node's child (its
    // parent set, the attach hooks called); default true.
    virtual bool adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                                  uint32_t position) noexcept VANTOR_NONBLOCKING;
    // The container edits; by default those of getChildContainer(index),
    // nothing for an index without a container.
    virtual void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                     uint32_t position) noexcept VANTOR_NONBLOCKING;
    virtual void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                     uint32_t position) noexcept VANTOR_NONBLOCKING;
    virtual void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING;

    // Runs the children for one block (see above). Audio thread.
    void processChildren(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // Rebuilds the step list and runs it on pool (see above); returns when
    // every step has run. The thread that processes this node, never a
    // worker of pool.
    void processChildrenParallel(engine::BlockTimeInfo* time, base::core::ThreadPool& pool) noexcept VANTOR_NONBLOCKING;

    // Room for capacity steps in the node's own list. Model thread, before
    // the node joins the graph.
    void reserveSteps(uint32_t capacity) { mSteps.reserve(capacity); }
    // The same, and the executor that holds the parallel plan (without it
    // processChildrenParallel runs the list in order). Model thread, before
    // the node joins the graph.
    void reserveParallelSteps(uint32_t capacity);
    const StepList& getSteps() const noexcept VANTOR_NONBLOCKING { return mSteps; }
    // The parallel plan, null before reserveParallelSteps.
    const ParallelComponentExecutor* getParallelPlan() const noexcept VANTOR_NONBLOCKING { return mExecutor.get(); }

private:
    StepList mSteps;
    // Released by the worker that runs a parallel block's last step.
    base::core::Semaphore mStepsDone;
    // The parallel blocks' plan, made by reserveParallelSteps; planned again
    // when the step list's signature changes. Steps from mPlannedSteps on
    // found no room in it.
    std::unique_ptr<ParallelComponentExecutor> mExecutor;
    uint64_t mStepsSignature = 0;
    uint32_t mPlannedSteps = 0;
    bool mPlanned = false;
};

} // namespace zrv::core
