// The engine class of metronome: every applied setting, changed or not, is
// stored and posted to its node (without a node the pack is dropped):
// metronome_enabled as message 0 (bool, the store-then-message-0 applier
// that the components with a leading bool switch share), level as 1
// (double dB), play_ticks as 2 (bool), time_alignment_delay as 3 (int32
// samples). Its node is a MetronomeNode
// (engine/nodes/sequencing/MetronomeNode.h). Model thread.
#pragma once

#include "zorva_core/MetronomeBase.h"

#include <cstdint>

namespace zrv::core {

class Metronome : public MetronomeBase {
public:
    static constexpr int32_t kEnabledMessage = 0;
    static constexpr int32_t kLevelMessage = 1;
    static constexpr int32_t kPlayTicksMessage = 2;
    static constexpr int32_t kTimeAlignmentDelayMessage = 3;

    // A MetronomeNode; std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    void applyMetronomeEnabled(bool value) override;
    void applyLevel(double value) override;
    void applyPlayTicks(bool value) override;
    void applyTimeAlignmentDelay(int32_t value) override;
};

} // namespace zrv::core
