// The engine class of enduring_event: an event with a duration (note and
// clip events, loop regions). A change of duration posts message 1 with the
// new duration in beats. Model thread.
#pragma once

#include "zorva_core/EnduringEventBase.h"

namespace zrv::core {

class EnduringEvent : public EnduringEventBase {
public:
    // Stores the value when it differs, then posts it (double beats) as
    // EventNode::kDurationMessage.
    void applyDuration(double value) override;

    // The time and the duration.
    EventTiming eventTiming() const override;
};

} // namespace zrv::core
