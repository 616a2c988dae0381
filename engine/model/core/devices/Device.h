// The engine classes of device and native_device: what a device of a chain
// tells its node (DeviceNode, engine/nodes/devices/). Each override stores
// the value first, then sends, only while the device has a node:
//
//     device_contents set          0  the contents' node (made when missing)
//     device_contents_delay        1  DeviceDelayArguments: the samples, held
//                                     to 0 .. DeviceNode::kMaxContentsDelay,
//                                     with the dry delays' stores
//     effective_active             2  Bool
//     has_audio_output             3  Bool
//     has_note_output              4  Bool
//
// A native device's node is a NativeDeviceNode. Model thread.
#pragma once

#include "zorva_core/DeviceBase.h"

#include <cstdint>

namespace zrv::core {

class Device : public DeviceBase {
public:
    enum Message : int32_t {
        kContentsMessage = 0,
        kContentsDelayMessage = 1,
        kEffectiveActiveMessage = 2,
        kHasAudioOutputMessage = 3,
        kHasNoteOutputMessage = 4,
    };

    void setDeviceContents(::zrv::core::Component* target) override;
    void applyDeviceContentsDelay(int32_t value) override;
    void applyEffectiveActive(bool value) override;
    void applyHasAudioOutput(bool value) override;
    void applyHasNoteOutput(bool value) override;
};

} // namespace zrv::core
