// The engine class of nested_device_chain: its node is a
// NestedDeviceChainNode (engine/nodes/devices/). Each applied value is
// posted to the node (0 is_for_drums, 1 has_dedicated_note_input, 2
// play_note, 3 active, 4 compensation_latency_in_samples with the delay
// stores, 5 filter_note_channel, 6 override_note_channel, 7 a new mixer's
// node); without a node nothing is posted. Model thread.
#pragma once

#include "zorva_core/NestedDeviceChainBase.h"

#include <cstdint>

namespace zrv::core {

class NestedDeviceChain : public NestedDeviceChainBase {
public:
    engine::EngineNodePtr createNode() override;
    // Hands the new mixer's node (or null) to the node.
    void setMixer(::zrv::core::DeviceChainMixerModule* target) override;

    void applyIsForDrums(bool value) override;
    void applyHasDedicatedNoteInput(bool value) override;
    void applyPlayNote(int32_t value) override;
    void applyActive(bool value) override;
    void applyCompensationLatencyInSamples(int32_t value) override;
    void applyFilterNoteChannel(int32_t value) override;
    void applyOverrideNoteChannel(int32_t value) override;
};

} // namespace zrv::core
