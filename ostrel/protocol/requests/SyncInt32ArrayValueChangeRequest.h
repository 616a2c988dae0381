#pragma once

#include "ostrel_protocol/SyncInt32ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_int32_array_value_change_request (94): int32_array_value_change_request whose sender waits for the answer.
class SyncInt32ArrayValueChangeRequest : public SyncInt32ArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
