// Stand-ins for the graph's tests: a model object that owns a node (no
// class, no model around it), a node that notes what reaches it in fixed
// room, and a parent with one child container.
#pragma once

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace engine::testing {

// A model object outside any model. Deleting it counts.
class FakeObject final : public ostrel::core::ModelObject, public NodeOwner {
public:
    static inline std::atomic<int> destroyed{0};

    ~FakeObject() override { destroyed.fetch_add(1); }
    ostrel::core::ObjectClassDefinition* getClassDefinition() const override { return nullptr; }
    ostrel::core::ModelObject* getModelObject() noexcept override { return this; }
    void receiveNodeMessage(int32_t kind, Arguments* arguments) override
    {
        received.push_back({kind, arguments ? arguments->getInt64(0) : -1});
    }

    struct Received {
        int32_t kind;
        int64_t value;
        friend bool operator==(const Received&, const Received&) = default;
    };
    std::vector<Received> received;
};

// A pack that counts its destruction.
class CountedArguments final : public Arguments {
public:
    static inline std::atomic<int> destroyed{0};
    ~CountedArguments() override { destroyed.fetch_add(1); }
};

// Notes messages (id and first value) and hooks; deleting it counts.
class RecordingNode : public zrv::core::ComponentNode {
public:
    static inline std::atomic<int> deleted{0};

    explicit RecordingNode(NodeOwner* owner = nullptr) noexcept : ComponentNode(owner) {}
    ~RecordingNode() override { deleted.fetch_add(1); }

    void handleMessage(int32_t id, Arguments* arguments) noexcept override
    {
        if (mCount < mIds.size()) {
            mIds[mCount] = id;
            mValues[mCount] = arguments && arguments->getCount() > 0 ? arguments->getInt64(0) : -1;
        }
        ++mCount;
    }
    void onDispose() noexcept override { ++disposals; }
    void attachedToParent(EngineNode* parent) noexcept override { attachedTo = parent; }
    void detachedFromParent(EngineNode* parent) noexcept override { detachedFrom = parent; }
    ProcessCallback getProcessCallback() noexcept override
    {
        return processing ? ProcessCallback::make<&RecordingNode::process>(this) : ProcessCallback();
    }
    void process(BlockTimeInfo*) noexcept { ++runs; }

    uint64_t count() const { return mCount; }
    int32_t id(size_t i) const { return mIds[i]; }
    int64_t value(size_t i) const { return mValues[i]; }

    bool processing = false;
    int disposals = 0;
    int runs = 0;
    EngineNode* attachedTo = nullptr;
    EngineNode* detachedFrom = nullptr;

private:
    std::array<int32_t, 256> mIds{};
    std::array<int64_t, 256> mValues{};
    uint64_t mCount = 0;
};

// A parent with one container (not owning) and optionally a step list.
class ParentNode : public zrv::core::ComponentNodeWithChildren {
public:
    explicit ParentNode(NodeOwner* owner = nullptr) noexcept : ComponentNodeWithChildren(owner) {}

    zrv::core::NodeChildContainerBase* getChildContainer(uint32_t index) noexcept override
    {
        return index < containers ? &children[index] : nullptr;
    }
    bool usesStepList() const noexcept override { return stepList; }
    bool flattenIntoParent() const noexcept override { return flatten; }
    bool adoptsChildrenOf(uint32_t index, EngineNode*, uint32_t) noexcept override { return index != noAdoption; }

    std::array<zrv::core::NodeChildContainerBase, 2> children;
    uint32_t containers = 1;
    uint32_t noAdoption = ~0u;
    bool stepList = false;
    bool flatten = true;
};

} // namespace engine::testing
