#pragma once

#include "ostrel_protocol/SyncDoubleArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_double_array_value_change_request (66): double_array_value_change_request whose sender waits for the answer.
class SyncDoubleArrayValueChangeRequest : public SyncDoubleArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
