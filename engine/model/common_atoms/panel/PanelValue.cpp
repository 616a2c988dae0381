/*
 * Gives a panel value a node with matching inport count but no processing.
 */
#include "engine/model/common_atoms/panel/PanelValue.h"

#include "engine/model/common_atoms/panel/PanelOnlyComponentDummyNode.h"

#include "engine/graph/Ports.h"

namespace zrv::common_atoms {

uint32_t PanelOnlyComponentDummyNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // An index past the count gets kNoPortType, which differs from a real inport without
    // converter.
    return index < mInports ? engine::kNoConverterPortType : engine::kNoPortType;
}

engine::EngineNodePtr PanelValue::createNode()
{
    return std::make_unique<PanelOnlyComponentDummyNode>(this, static_cast<uint32_t>(getInPortCount()));
}

} // namespace zrv::common_atoms
