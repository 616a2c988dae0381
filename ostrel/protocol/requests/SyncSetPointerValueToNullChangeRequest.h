#pragma once

#include "ostrel_protocol/SyncSetPointerValueToNullChangeRequestBase.h"

namespace ostrel::protocol {

// sync_set_pointer_value_to_null_change_request (85): set_pointer_value_to_null_change_request whose sender waits for the answer.
class SyncSetPointerValueToNullChangeRequest : public SyncSetPointerValueToNullChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
