#pragma once

#include "ostrel_protocol/SyncFloatValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_float_value_change_request (42): float_value_change_request whose sender waits for the answer.
class SyncFloatValueChangeRequest : public SyncFloatValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
