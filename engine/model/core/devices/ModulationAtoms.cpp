/*
 * Keeps the nodes of modulation sources and their mappings in step with the model. A source
 * mirrors its mapping list in a container of its node, and a mapping sends its amount, flag and
 * delay as separate messages. Those setters read the value back from the base after storing it, so
 * the node gets what the model holds.
 */
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/nodes/values/ModulationNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

#include <utility>

namespace zrv::core {

// ---- ModulationSourceAtom

void ModulationSourceAtom::insertMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index)
{
    ChildNodeEdit edit(*this, ModulationSourceAtomNode::kMappingContainer);
    ModulationSourceAtomBase::insertMapping(item, index);
    edit.added(item, index);
}

void ModulationSourceAtom::removeMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, ModulationSourceAtomNode::kMappingContainer);
    // The mapping is looked up by its index rather than taken from the item argument. With 3
    // mappings, index 2 removes a node child, while index 3 leaves the container alone; the base
    // call is made either way.
    if (index < getMappingCount())
        edit.removing(getMapping(index), index);
    ModulationSourceAtomBase::removeMapping(item, index, deleted);
}

void ModulationSourceAtom::removeAllMappings()
{
    ChildNodeEdit edit(*this, ModulationSourceAtomNode::kMappingContainer);
    // Comes before the base empties the list, so the node lets go of the children while the
    // mappings are still there.
    edit.clearing();
    ModulationSourceAtomBase::removeAllMappings();
}

engine::EngineNodePtr ModulationSourceAtom::createNode() { return std::make_unique<ModulationSourceAtomNode>(*this); }

engine::ProcessorCreatorSingletonBase* ModulationSourceAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<ModulationSourceAtomProcessor>::instance();
}

// ---- DeviceModulationMapping

void DeviceModulationMapping::applyAmount(double value)
{
    DeviceModulationMappingBase::applyAmount(value);
    // Sends getAmount() and not the argument, so that the node follows the stored amount should
    // the base keep a different one.
    sendMessageToNode(device_modulation_mapping_messages::kAmountMessage, engine::Arguments::makeDouble(getAmount()));
}

void DeviceModulationMapping::applyIsPolyphonic(bool value)
{
    DeviceModulationMappingBase::applyIsPolyphonic(value);
    sendMessageToNode(device_modulation_mapping_messages::kPolyphonicMessage,
                      engine::Arguments::makeBool(getIsPolyphonic()));
}

void DeviceModulationMapping::applyRelativeDelay(int32_t value)
{
    DeviceModulationMappingBase::applyRelativeDelay(value);
    // Tested before makeDelayArguments, which makes the delay line, so no line is built without a
    // node to take it.
    if (getNode() == nullptr)
        return; // the node takes the delay when it is made
    sendMessageToNode(device_modulation_mapping_messages::kDelayMessage,
                      DeviceModulationMappingNode::makeDelayArguments(getRelativeDelay()));
}

engine::EngineNodePtr DeviceModulationMapping::createNode()
{
    return std::make_unique<DeviceModulationMappingNode>(*this);
}

} // namespace zrv::core
