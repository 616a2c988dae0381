// The engine class of device_contents: the root generic module of a native
// device, with the device's identity, its voice allocation and its true-mono
// switch. Its node is a DeviceContentsNode: applied true_mono (message 4,
// Bool) and allocated_voices (5, Int32) are forwarded, and a new voice count
// then has every component of the graph re-evaluate its polyphony in a task
// on the model thread, followed by a rewire. Model thread.
#pragma once

#include "zorva_core/DeviceContentsBase.h"

#include <cstdint>

namespace zrv::core {

class DeviceContents : public DeviceContentsBase {
public:
    // allocated_voices: the voices the device's polyphonic components run.
    int32_t getVoiceCount() const override;

    // A new DeviceContentsNode.
    engine::EngineNodePtr createNode() override;

    void applyTrueMono(bool value) override;
    void applyAllocatedVoices(int32_t value) override;

    // Every component below the module re-evaluates its polyphony (nested
    // generic modules' components included), then requestRewire.
    void updateComponentPolyphony();
};

} // namespace zrv::core
