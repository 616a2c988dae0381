// The engine class of time_signature_event: its node is a
// TimeSignatureEventNode. A change of time posts message 0 (double beats)
// and then 5 (the same time as 32.32 beats); value, measure and ticks post
// 4, 6 and 7 (int32 each); the unpacked signature is only stored. Model
// thread.
#pragma once

#include "zorva_core/TimeSignatureEventBase.h"

namespace zrv::core {

class TimeSignatureEvent : public TimeSignatureEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    // Each stores the value when it differs, then posts it.
    void applyTime(double value) override;
    void applyValue(int32_t value) override;
    void applyMeasure(int32_t value) override;
    void applyTicks(int32_t value) override;
};

} // namespace zrv::core
