/*
 * Creates the nodes for group modules, auxiliary devices, their contents and their grids. The grid
 * also mirrors edits of its playback list into the node's container 0 through a ChildNodeEdit, so
 * that list positions and child nodes stay matched.
 */
#include "engine/model/core/devices/AuxiliaryDevice.h"
#include "engine/model/core/devices/AuxiliaryDeviceContents.h"
#include "engine/model/core/devices/AuxiliaryDeviceGrid.h"
#include "engine/model/core/devices/GroupModule.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/nodes/devices/GenericModuleNode.h"

namespace zrv::core {

engine::EngineNodePtr GroupModule::createNode() { return std::make_unique<GroupModuleNode>(this); }

engine::EngineNodePtr AuxiliaryDeviceContents::createNode()
{
    return std::make_unique<AuxiliaryDeviceContentsNode>(this);
}

engine::EngineNodePtr AuxiliaryDevice::createNode()
{
    // The contents are passed as a NodeOwner, and the cast yields null when there are none.
    return std::make_unique<AuxiliaryDeviceNode>(this, dynamic_cast<engine::NodeOwner*>(getDeviceContents()));
}

engine::EngineNodePtr AuxiliaryDeviceGrid::createNode() { return std::make_unique<AuxiliaryDeviceGridNode>(this); }

void AuxiliaryDeviceGrid::insertPlaybackAuxiliaryDevice(AuxiliaryDevice* item, uint64_t index)
{
    ChildNodeEdit edit(*this, 0);
    AuxiliaryDeviceGridBase::insertPlaybackAuxiliaryDevice(item, index);
    // Reported after the base call, when the item is already in the list at this index.
    edit.added(item, index);
}

void AuxiliaryDeviceGrid::removePlaybackAuxiliaryDevice(AuxiliaryDevice* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, 0);
    // Reported before the base call, while the item still sits at this index and has not yet been
    // let go by the list.
    edit.removing(item, index);
    AuxiliaryDeviceGridBase::removePlaybackAuxiliaryDevice(item, index, deleted);
}

void AuxiliaryDeviceGrid::removeAllPlaybackAuxiliaryDevices()
{
    ChildNodeEdit edit(*this, 0);
    // Comes before the list is emptied, for the same reason as in a single removal.
    edit.clearing();
    AuxiliaryDeviceGridBase::removeAllPlaybackAuxiliaryDevices();
}

} // namespace zrv::core
