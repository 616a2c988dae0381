#pragma once

#include "ostrel_protocol/SyncFloatArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_float_array_value_change_request (98): float_array_value_change_request whose sender waits for the answer.
class SyncFloatArrayValueChangeRequest : public SyncFloatArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
