#pragma once

#include "ostrel_protocol/SyncByteArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_byte_array_value_change_request (93): byte_array_value_change_request whose sender waits for the answer.
class SyncByteArrayValueChangeRequest : public SyncByteArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
