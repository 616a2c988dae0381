#pragma once

#include "ostrel_protocol/SyncInt32ValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_int32_value_change_request (18): int32_value_change_request whose sender waits for the answer.
class SyncInt32ValueChangeRequest : public SyncInt32ValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
