/*
 * Builds the child nodes of a module and of an auxiliary device grid from the relationships of
 * their model objects, and hands attachSettingsNode down to them. The container indexes used in
 * initialize are the ones getChildContainer resolves, so the two must be changed together.
 */
#include "engine/nodes/devices/GenericModuleNode.h"

#include "engine/model/core/devices/AuxiliaryDeviceGrid.h"
#include "engine/model/core/devices/GenericModule.h"

#include "engine/graph/NodeOwner.h"

namespace zrv::core {

// Null without a model or when its object is of another class; initialize then adds no children.
GenericModule* GenericModuleNode::module() const noexcept
{
    return getModel() != nullptr ? dynamic_cast<GenericModule*>(getModel()->getModelObject()) : nullptr;
}

void GenericModuleNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    if (GenericModule* model = module()) {
        addChildrenFromRelationship(kChildComponents, model->childComponentsRelationship());
        addChildrenFromRelationship(kProxyInPorts, model->proxyInPortsRelationship());
        addChildrenFromRelationship(kProxyOutPorts, model->proxyOutPortsRelationship());
    }
}

void GenericModuleNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    // Covers all three containers, whatever kind of child they hold.
    for (NodeChildContainerBase& container : mContainers)
        for (engine::EngineNode* child : container)
            child->attachSettingsNode();
}

NodeChildContainerBase* GenericModuleNode::moduleContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Indexes 0 to 2 name a container; 3 and above give null.
    return index < 3 ? &mContainers[index] : nullptr;
}

NodeChildContainerBase* GenericModuleNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return moduleContainer(index);
}

// ---- auxiliary devices

AuxiliaryDeviceNode::AuxiliaryDeviceNode(engine::NodeOwner* device, engine::NodeOwner* contents)
    : ComponentNodeWithChildren(device), mContentsNode(contents != nullptr ? contents->provideNode() : nullptr)
{
}

// The contents node provided in the constructor is owned here; it may be null, which delete
// accepts.
AuxiliaryDeviceNode::~AuxiliaryDeviceNode() { delete mContentsNode; }

void AuxiliaryDeviceNode::attachSettingsNode()
{
    if (mContentsNode != nullptr)
        mContentsNode->attachSettingsNode();
}

void AuxiliaryDeviceGridNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    // Without a model, or with one that is not a grid, the node stays without children.
    if (auto* grid = getModel() != nullptr ? dynamic_cast<AuxiliaryDeviceGrid*>(getModel()->getModelObject()) : nullptr)
        addChildrenFromRelationship(0, grid->playbackAuxiliaryDevicesRelationship());
}

void AuxiliaryDeviceGridNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    for (engine::EngineNode* child : mDevices)
        child->attachSettingsNode();
}

NodeChildContainerBase* AuxiliaryDeviceGridNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The grid has a single container, filled under index 0 by initialize.
    return index == 0 ? &mDevices : nullptr;
}

} // namespace zrv::core
