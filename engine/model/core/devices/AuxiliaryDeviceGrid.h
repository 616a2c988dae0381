// The engine class of auxiliary_device_grid (module and modulator grids):
// its node, an AuxiliaryDeviceGridNode, holds the devices of
// playback_auxiliary_devices in container 0, kept in step with the list
// (ChildNodeEdit; an inserted device without a node gets one). Edits of
// auxiliary_devices send nothing. Model thread.
#pragma once

#include "zorva_core/AuxiliaryDeviceGridBase.h"

namespace zrv::core {

class AuxiliaryDeviceGrid : public AuxiliaryDeviceGridBase {
public:
    engine::EngineNodePtr createNode() override;

    void insertPlaybackAuxiliaryDevice(::zrv::core::AuxiliaryDevice* item, uint64_t index) override;
    void removePlaybackAuxiliaryDevice(::zrv::core::AuxiliaryDevice* item, uint64_t index, bool deleted) override;
    void removeAllPlaybackAuxiliaryDevices() override;

    const ostrel::core::OneToManyRelationship& playbackAuxiliaryDevicesRelationship() const
    {
        return mPlaybackAuxiliaryDevices;
    }
};

} // namespace zrv::core
