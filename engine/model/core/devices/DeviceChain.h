// The engine class of device_chain: the devices its node (DeviceChainNode,
// engine/nodes/devices/) runs in order.
//
// - devices: an inserted device gets its node (made when missing) while an
//   engine exists; nothing is sent.
// - playback_devices (the list the engine plays): child edits of the node's
//   container 0, the device's node made when missing.
// - observe_input_events applied: message 1 (Bool); position_of_first_
//   instrument applied: message 2 (Int32). Without a node nothing is sent.
// - The node's report of kind 0 (Float, the largest note-on velocity of a
//   block) goes to the user interface as event_played_on_engine.
//
// Model thread.
#pragma once

#include "zorva_core/DeviceChainBase.h"

#include <cstdint>

namespace zrv::core {

class DeviceChain : public DeviceChainBase {
public:
    enum Message : int32_t { kObserveInputEventsMessage = 1, kPositionOfFirstInstrumentMessage = 2 };
    enum Report : int32_t { kVelocityReport = 0 };

    engine::EngineNodePtr createNode() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    void insertDevice(::zrv::core::Device* item, uint64_t index) override;
    void insertPlaybackDevice(::zrv::core::Device* item, uint64_t index) override;
    void removePlaybackDevice(::zrv::core::Device* item, uint64_t index, bool deleted) override;
    void removeAllPlaybackDevices() override;
    void applyObserveInputEvents(bool value) override;
    void applyPositionOfFirstInstrument(int32_t value) override;

    const ostrel::core::OneToManyRelationship& playbackDevicesRelationship() const { return mPlaybackDevices; }
};

} // namespace zrv::core
