// The engine class of sampler_resource_component and its node: the sample
// resource of a sampler device, published to the sample players as the
// resource's data object on the node's one outport (pointer events, type
// 27, room for 64).
//
// The outport always holds at least one event: {time 0, null} from the
// node's initialisation on, then the last one published. At each block
// start the node keeps only the last event; when the resource changed it
// appends {time 0, the resource node's data object, or null without one}.
// A player reads the last event of its resource inport, so it sees the new
// data from that block on.
//
// Node messages (audio thread, between blocks):
//   0  object: the SamplerResourceNode to publish, or null (the previous
//      pointer is only forgotten)
//   1  object: the node of the component's own resource, which the node
//      then owns in place of the previous one (whose disposal the node
//      manager runs); when the previous one was the one published, the new
//      one is published in its place
//   0x10000000  the component node's voice count
// Other ids are ignored. The node deletes the node of the component's own
// resource with itself; the published one belongs to its own resource.
//
// Model side: setting playback_resource or resource makes the target's node
// (when the component has a node) and sends it, also when the target did
// not change. Model thread.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/Ports.h"

#include "zorva_common_atoms/SamplerResourceComponentBase.h"

#include <cstdint>
#include <memory>

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {
class SamplerResourceNode;
} // namespace zrv::core

namespace zrv::common_atoms {

class SamplerResourceComponent : public SamplerResourceComponentBase {
public:
    engine::EngineNodePtr createNode() override;

    void setPlaybackResource(::zrv::core::SamplerResource* target) override;
    void setResource(::zrv::core::SamplerResource* target) override;

    // The node of a resource, made when it has none; null for none.
    static ::zrv::core::SamplerResourceNode* provideResourceNode(::zrv::core::SamplerResource* resource);
};

class alignas(64) SamplerResourceComponentNode final : public ::zrv::core::ComponentNode {
public:
    static constexpr int32_t kPlaybackResourceMessage = 0;
    static constexpr int32_t kOwnResourceMessage = 1;
    static constexpr uint32_t kPointerEventType = 27;
    static constexpr uint32_t kOutportCapacity = 64;

    explicit SamplerResourceComponentNode(SamplerResourceComponent* component) noexcept;
    // Deletes the outport and the node of the component's own resource.
    // Model thread.
    ~SamplerResourceComponentNode() override;

    // The component node's initialisation, then a new outport holding
    // {0, null}, the node of the component's resource as the one to publish
    // and to own, and the process callback; the resource counts as changed.
    // Model thread, before the node joins the graph.
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // The one outport, whatever index is asked.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // Per block: see above. Audio thread.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::DiscreteParameterOutport* getResourceOutport() const noexcept VANTOR_NONBLOCKING { return mOutport.get(); }
    ::zrv::core::SamplerResourceNode* getCurrentResourceNode() const noexcept VANTOR_NONBLOCKING { return mCurrent; }
    bool isChanged() const noexcept VANTOR_NONBLOCKING { return mChanged; }

private:
    SamplerResourceComponent* mComponent;
    std::unique_ptr<engine::DiscreteParameterOutport> mOutport;
    ::zrv::core::SamplerResourceNode* mCurrent = nullptr;
    ::zrv::core::SamplerResourceNode* mOwned = nullptr;
    bool mChanged = false;
};

} // namespace zrv::common_atoms
