#pragma once

#include "ostrel_protocol/SyncInt64ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_int64_array_value_change_request (56): int64_array_value_change_request whose sender waits for the answer.
class SyncInt64ArrayValueChangeRequest : public SyncInt64ArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
