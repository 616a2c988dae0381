#include "engine/model/core/devices/AuxiliaryDevice.h"
#include "engine/model/core/devices/AuxiliaryDeviceContents.h"
#include "engine/model/core/devices/AuxiliaryDeviceGrid.h"
#include "engine/model/core/devices/GroupModule.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/nodes/devices/GenericModuleNode.h"

namespace zrv::core {

engine::EngineNode* GroupModule::createNode() { return new GroupModuleNode(this); }

engine::EngineNode* AuxiliaryDeviceContents::createNode() { return new AuxiliaryDeviceContentsNode(this); }

engine::EngineNode* AuxiliaryDevice::createNode()
{
    return new AuxiliaryDeviceNode(this, dynamic_cast<engine::NodeOwner*>(getDeviceContents()));
}

engine::EngineNode* AuxiliaryDeviceGrid::createNode() { return new AuxiliaryDeviceGridNode(this); }

void AuxiliaryDeviceGrid::insertPlaybackAuxiliaryDevice(AuxiliaryDevice* item, uint64_t index)
{
    ChildNodeEdit edit(*this, 0);
    AuxiliaryDeviceGridBase::insertPlaybackAuxiliaryDevice(item, index);
    edit.added(item, index);
}

void AuxiliaryDeviceGrid::removePlaybackAuxiliaryDevice(AuxiliaryDevice* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, 0);
    edit.removing(item, index);
    AuxiliaryDeviceGridBase::removePlaybackAuxiliaryDevice(item, index, deleted);
}

void AuxiliaryDeviceGrid::removeAllPlaybackAuxiliaryDevices()
{
    ChildNodeEdit edit(*this, 0);
    edit.clearing();
    AuxiliaryDeviceGridBase::removeAllPlaybackAuxiliaryDevices();
}

} // namespace zrv::core
