#include "engine/nodes/devices/GenericModuleNode.h"

#include "engine/model/core/devices/GenericModule.h"

namespace zrv::core {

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
    for (NodeChildContainerBase& container : mContainers)
        for (engine::EngineNode* child : container)
            child->attachSettingsNode();
}

NodeChildContainerBase* GenericModuleNode::moduleContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index < 3 ? &mContainers[index] : nullptr;
}

NodeChildContainerBase* GenericModuleNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return moduleContainer(index);
}

} // namespace zrv::core
