#pragma once

#include "ostrel_protocol/SyncBoolValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_bool_value_change_request (34): bool_value_change_request whose sender waits for the answer.
class SyncBoolValueChangeRequest : public SyncBoolValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
