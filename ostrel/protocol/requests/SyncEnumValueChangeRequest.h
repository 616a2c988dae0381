#pragma once

#include "ostrel_protocol/SyncEnumValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_enum_value_change_request (53): enum_value_change_request whose sender waits for the answer.
class SyncEnumValueChangeRequest : public SyncEnumValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
