#pragma once

#include "ostrel_protocol/SyncStringValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_string_value_change_request (27): string_value_change_request whose sender waits for the answer.
class SyncStringValueChangeRequest : public SyncStringValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
