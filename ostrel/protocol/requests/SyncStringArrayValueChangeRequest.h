#pragma once

#include "ostrel_protocol/SyncStringArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_string_array_value_change_request (89): string_array_value_change_request whose sender waits for the answer.
class SyncStringArrayValueChangeRequest : public SyncStringArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
