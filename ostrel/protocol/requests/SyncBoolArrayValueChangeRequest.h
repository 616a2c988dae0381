#pragma once

#include "ostrel_protocol/SyncBoolArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_bool_array_value_change_request (67): bool_array_value_change_request whose sender waits for the answer.
class SyncBoolArrayValueChangeRequest : public SyncBoolArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
