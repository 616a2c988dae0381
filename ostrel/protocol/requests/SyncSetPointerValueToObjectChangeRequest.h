#pragma once

#include "ostrel_protocol/SyncSetPointerValueToObjectChangeRequestBase.h"

namespace ostrel::protocol {

// sync_set_pointer_value_to_object_change_request (59): set_pointer_value_to_object_change_request whose sender waits for the answer.
class SyncSetPointerValueToObjectChangeRequest : public SyncSetPointerValueToObjectChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
