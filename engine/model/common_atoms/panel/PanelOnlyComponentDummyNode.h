// The placeholder node of a panel value: as many inports as the component
// has input ports, each of type 30 (no converter), which the graph leaves
// unconnected; no process step, no messages beyond a component node's.
#pragma once

#include "engine/graph/ComponentNode.h"

#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) PanelOnlyComponentDummyNode final : public zrv::core::ComponentNode {
public:
    PanelOnlyComponentDummyNode(engine::NodeOwner* component, uint32_t inports) noexcept
        : ComponentNode(component), mInports(inports)
    {
    }

    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return mInports; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

private:
    uint32_t mInports;
};

} // namespace zrv::common_atoms
