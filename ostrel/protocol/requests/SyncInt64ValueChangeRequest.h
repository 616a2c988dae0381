#pragma once

#include "ostrel_protocol/SyncInt64ValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_int64_value_change_request (37): int64_value_change_request whose sender waits for the answer.
class SyncInt64ValueChangeRequest : public SyncInt64ValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
