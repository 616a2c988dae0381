// The engine classes of the hardware-controller mappings: their nodes, the
// list edits that keep the nodes' containers in step, the forwarded values
// and the caught report.

#include "engine/model/core/hardware/AbsoluteHardwareControlMappings.h"
#include "engine/model/core/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "engine/model/core/hardware/ContinuousHardwareControlMappings.h"
#include "engine/model/core/hardware/HardwareButtonMappings.h"
#include "engine/model/core/hardware/HardwareControlParameterMapping.h"
#include "engine/model/core/hardware/HardwareControllerMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlParameterMapping.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/nodes/hardware/HardwareMappingNodes.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/HardwareControlMappings.h"

namespace zrv::core {

// ---- the controller -----------------------------------------------------------

engine::EngineNodePtr HardwareControllerMappings::createNode()
{
    return std::make_unique<HardwareControllerMappingsNode>(*this);
}

void HardwareControllerMappings::insertHardwareControl(HardwareControlMappings* item, uint64_t index)
{
    // The edit is opened before the list changes, but the node is added only after the insert,
    // when the item stands at index in the list and the container can take the same index.
    ChildNodeEdit edit(*this, hardware_controller_mappings_messages::kControlContainer);
    HardwareControllerMappingsBase::insertHardwareControl(item, index);
    edit.added(item, index);
}

void HardwareControllerMappings::removeHardwareControl(HardwareControlMappings* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, hardware_controller_mappings_messages::kControlContainer);
    // The control is looked up in the list by index, not taken from item, and before the base
    // call, because afterwards index names the next control. With three controls an index of 3
    // skips the edit, and the base class still receives the call.
    if (index < getHardwareControlCount())
        edit.removing(getHardwareControl(index), index);
    HardwareControllerMappingsBase::removeHardwareControl(item, index, deleted);
}

void HardwareControllerMappings::removeAllHardwareControls()
{
    ChildNodeEdit edit(*this, hardware_controller_mappings_messages::kControlContainer);
    // The container is emptied while the list still holds its controls, so no control leaves the
    // list with its node still in the container.
    edit.clearing();
    HardwareControllerMappingsBase::removeAllHardwareControls();
}

// ---- controls -------------------------------------------------------------------

engine::EngineNodePtr HardwareButtonMappings::createNode()
{
    return std::make_unique<HardwareButtonMappingsNode>(this);
}

void ContinuousHardwareControlMappings::insertParameterMapping(HardwareControlParameterMapping* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kParameterMappingContainer);
    // The list comes first here too, so that the mapping's node joins at the index the mapping
    // already has.
    ContinuousHardwareControlMappingsBase::insertParameterMapping(item, index);
    edit.added(item, index);
}

void ContinuousHardwareControlMappings::removeParameterMapping(HardwareControlParameterMapping* item, uint64_t index,
                                                               bool deleted)
{
    ChildNodeEdit edit(*this, kParameterMappingContainer);
    // Removing index 1 from A, B, C has to find B now; once the base call has run, index 1 would
    // give C. An index past the end leaves the container alone.
    if (index < getParameterMappingCount())
        edit.removing(getParameterMapping(index), index);
    ContinuousHardwareControlMappingsBase::removeParameterMapping(item, index, deleted);
}

void ContinuousHardwareControlMappings::removeAllParameterMappings()
{
    ChildNodeEdit edit(*this, kParameterMappingContainer);
    // As with the controller's list, the nodes leave before the mappings do.
    edit.clearing();
    ContinuousHardwareControlMappingsBase::removeAllParameterMappings();
}

engine::EngineNodePtr AbsoluteHardwareControlMappings::createNode()
{
    return std::make_unique<AbsoluteHardwareControlMappingsNode>(*this);
}

engine::EngineNodePtr RelativeHardwareControlMappings::createNode()
{
    return std::make_unique<RelativeHardwareControlMappingsNode>(*this);
}

void RelativeHardwareControlMappings::applySensitivity(double value)
{
    RelativeHardwareControlMappingsBase::applySensitivity(value);
    sendMessageToNode(RelativeHardwareControlMappingsNode::kSensitivityMessage, engine::Arguments::makeDouble(value));
}

void RelativeHardwareControlMappings::applyStepSize(double value)
{
    RelativeHardwareControlMappingsBase::applyStepSize(value);
    sendMessageToNode(RelativeHardwareControlMappingsNode::kStepSizeMessage, engine::Arguments::makeDouble(value));
}

// ---- parameter mappings ---------------------------------------------------------

void HardwareControlParameterMapping::applyMinNormalizedValue(double value)
{
    // The two bounds travel as separate messages, so the node can briefly hold a mixed pair: going
    // from 0.0 to 0.3 over to 0.5 to 1.0, with the minimum first, it has 0.5 and 0.3 until the
    // maximum arrives.
    HardwareControlParameterMappingBase::applyMinNormalizedValue(value);
    sendMessageToNode(HardwareControlParameterMappingNode::kMinValueMessage, engine::Arguments::makeDouble(value));
}

void HardwareControlParameterMapping::applyMaxNormalizedValue(double value)
{
    HardwareControlParameterMappingBase::applyMaxNormalizedValue(value);
    sendMessageToNode(HardwareControlParameterMappingNode::kMaxValueMessage, engine::Arguments::makeDouble(value));
}

void HardwareControlParameterMapping::onWeakTargetForgotten(ostrel::core::Relationship* relationship,
                                                            ostrel::core::ModelObject* target, int64_t index)
{
    HardwareControlParameterMappingBase::onWeakTargetForgotten(relationship, target, index);
    // Only the loss of the parameter concerns the node, so other relationships are passed over,
    // and without a node there is nothing to detach. The null pointer makes the node let go of the
    // parameter's node, which it must not use once the parameter is gone.
    if (relationship == &mParameter && getNode())
        sendMessageToNode(HardwareControlParameterMappingNode::kParameterNodeMessage,
                          engine::Arguments::makePointer(nullptr));
}

engine::EngineNodePtr AbsoluteHardwareControlParameterMapping::createNode()
{
    return std::make_unique<AbsoluteHardwareControlParameterMappingNode>(*this);
}

void AbsoluteHardwareControlParameterMapping::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // Reports of another kind are ignored here. The null and count tests must come before
    // getBool(0), which needs a first argument to read.
    if (kind == AbsoluteHardwareControlParameterMappingNode::kCaughtReport && arguments != nullptr &&
        arguments->getCount() > 0)
        setHasBeenCaught(arguments->getBool(0));
}

engine::EngineNodePtr RelativeHardwareControlParameterMapping::createNode()
{
    return std::make_unique<RelativeHardwareControlParameterMappingNode>(*this);
}

void RelativeHardwareControlParameterMapping::applySensitivity(double value)
{
    RelativeHardwareControlParameterMappingBase::applySensitivity(value);
    // Messages 0 and 1 already carry the bounds of a parameter mapping, so the sensitivity is
    // message 2 here, while the encoder's own sensitivity is message 0 of a different node.
    sendMessageToNode(RelativeHardwareControlParameterMappingNode::kSensitivityMessage,
                      engine::Arguments::makeDouble(value));
}

} // namespace zrv::core
