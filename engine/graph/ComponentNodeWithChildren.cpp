/*
 * Keeps child nodes in indexed containers and runs them for each block, either directly or through
 * a flat step list. addChild, removeChild and clearChildren pair the parent link and the attach
 * hooks with an overridable container edit. Both step-list paths, in processChildren and
 * processChildrenParallel, refill the shared mSteps through collectSteps, which recurses into
 * nested nodes that use step lists too. The loops over containers count up from 0 and stop at the
 * first null, so a derived getChildContainer must number its containers without gaps.
 */
#include "engine/graph/ComponentNodeWithChildren.h"

#include "engine/graph/ParallelComponentExecutor.h"

namespace zrv::core {

bool StepList::push(engine::EngineNode* node, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // appendWithinCapacity fails instead of growing the vector, so a full list loses the new step
    // and keeps its earlier ones.
    if (base::core::appendWithinCapacity(mSteps, Step{node, time}))
        return true;
    ++mOverflows;
    return false;
}

ComponentNodeWithChildren::ComponentNodeWithChildren(engine::NodeOwner* component) noexcept : ComponentNode(component)
{
}

// Defaulted here, where ParallelComponentExecutor is a complete type; the header only declares it,
// and unique_ptr needs the full type to delete it.
ComponentNodeWithChildren::~ComponentNodeWithChildren() = default;

void ComponentNodeWithChildren::initialize()
{
    ComponentNode::initialize();
    // Asked here and not in the constructor, where a derived usesStepList could not be reached
    // yet. Room set earlier by reserveSteps is kept when it is 256 or more.
    if (usesStepList() && mSteps.capacity() < kDefaultStepRoom)
        mSteps.reserve(kDefaultStepRoom);
}

void ComponentNodeWithChildren::reserveParallelSteps(uint32_t capacity)
{
    mSteps.reserve(capacity);
    if (!mExecutor)
        mExecutor = std::make_unique<ParallelComponentExecutor>(mStepsDone);
}

void ComponentNodeWithChildren::addChild(uint32_t containerIndex, engine::EngineNode* child,
                                         uint32_t position) noexcept VANTOR_NONBLOCKING
{
    const bool adopt = adoptsChildrenOf(containerIndex, child, position);
    if (adopt)
        child->setParent(this);
    // The child already knows its parent when the container edit runs, and attachedToParent runs
    // only after that edit.
    insertIntoContainer(containerIndex, child, position);
    if (adopt)
        child->attachedToParent(this);
}

void ComponentNodeWithChildren::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                            uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (adoptsChildrenOf(containerIndex, child, position)) {
        // The reverse of addChild: the hook runs while the child still has its parent and its
        // place in the container.
        child->detachedFromParent(this);
        child->setParent(nullptr);
    }
    removeFromContainer(containerIndex, child, position);
}

void ComponentNodeWithChildren::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (NodeChildContainerBase* container = getChildContainer(containerIndex)) {
        for (engine::EngineNode* child : *container) {
            child->detachedFromParent(this);
            child->setParent(nullptr);
        }
    }
    clearContainer(containerIndex);
}

void ComponentNodeWithChildren::dump(int32_t indent)
{
    ComponentNode::dump(indent);
    for (uint32_t i = 0; NodeChildContainerBase* container = getChildContainer(i); ++i)
        for (engine::EngineNode* child : *container)
            child->dump(indent + 1);
}

engine::ProcessCallback ComponentNodeWithChildren::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ComponentNodeWithChildren::processChildren>(this);
}

void ComponentNodeWithChildren::collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; NodeChildContainerBase* container = getChildContainer(i); ++i) {
        for (engine::EngineNode* child : *container) {
            if (child->processCallback().isEmpty())
                continue;
            if (child->isComposite()) {
                // The unchecked cast relies on isComposite being true only for nodes of this
                // class; another class that returned true would break it.
                auto* composite = static_cast<ComponentNodeWithChildren*>(child);
                if (composite->usesStepList()) {
                    // For children A, B, C where B uses a step list and holds B1 and B2, the list
                    // becomes A, B1, B2, C; if B declines flattening it is A, C. A composite
                    // without a step list stays one step.
                    if (composite->flattenIntoParent())
                        composite->collectSteps(time, list);
                    continue;
                }
            }
            list.push(child, time);
        }
    }
}

bool ComponentNodeWithChildren::flattenIntoParent() const noexcept VANTOR_NONBLOCKING { return true; }

bool ComponentNodeWithChildren::usesStepList() const noexcept VANTOR_NONBLOCKING { return false; }

NodeChildContainerBase* ComponentNodeWithChildren::getChildContainer(uint32_t) noexcept VANTOR_NONBLOCKING
{
    return nullptr;
}

bool ComponentNodeWithChildren::adoptsChildrenOf(uint32_t, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING
{
    return true;
}

void ComponentNodeWithChildren::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (NodeChildContainerBase* container = getChildContainer(containerIndex))
        container->insertChild(child, position);
}

void ComponentNodeWithChildren::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (NodeChildContainerBase* container = getChildContainer(containerIndex))
        container->removeChild(child, position);
}

void ComponentNodeWithChildren::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (NodeChildContainerBase* container = getChildContainer(containerIndex))
        container->clear();
}

void ComponentNodeWithChildren::processChildren(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (usesStepList()) {
        mSteps.clear();
        collectSteps(time, mSteps);
        for (const Step& step : mSteps)
            engine::ProcessCallback::invoke(step.node->processCallback(), step.time);
        return;
    }
    for (uint32_t i = 0; NodeChildContainerBase* container = getChildContainer(i); ++i)
        for (engine::EngineNode* child : *container)
            engine::ProcessCallback::invoke(child->processCallback(), time);
}

void ComponentNodeWithChildren::processChildrenParallel(engine::BlockTimeInfo* time,
                                                        base::core::ThreadPool& pool) noexcept VANTOR_NONBLOCKING
{
    mSteps.clear();
    collectSteps(time, mSteps);
    if (!mExecutor) {
        // Without a plan's room: the list in order, as processChildren.
        for (const Step& step : mSteps)
            engine::ProcessCallback::invoke(step.node->processCallback(), step.time);
        return;
    }
    ParallelComponentExecutor& executor = *mExecutor;
    uint64_t signature = ParallelComponentExecutor::signatureStart(static_cast<int32_t>(mSteps.size()));
    for (const Step& step : mSteps)
        signature = ParallelComponentExecutor::signatureAdd(signature, step.node, step.time);
    // mPlanned covers the first block, when a signature could happen to equal the initial 0.
    if (signature != mStepsSignature || !mPlanned) {
        // The list or a step's dependencies changed: plan again, once.
        mStepsSignature = signature;
        mPlanned = true;
        executor.clear();
        mPlannedSteps = 0;
        // With 10 steps and an executor that accepts 8, the loop stops with mPlannedSteps at 8,
        // and steps 8 and 9 run below, after the planned ones. Later blocks with the same
        // signature reuse that count, so it must change only together with the plan.
        while (mPlannedSteps < mSteps.size() && executor.add(mSteps[mPlannedSteps].node, mSteps[mPlannedSteps].time))
            ++mPlannedSteps;
        executor.plan();
    }
    executor.run(pool);
    for (uint32_t s = mPlannedSteps; s < mSteps.size(); ++s)
        engine::ProcessCallback::invoke(mSteps[s].node->processCallback(), mSteps[s].time);
}

} // namespace zrv::core
