#pragma once

#include "ostrel_protocol/SyncDoubleValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_double_value_change_request (54): double_value_change_request whose sender waits for the answer.
class SyncDoubleValueChangeRequest : public SyncDoubleValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
