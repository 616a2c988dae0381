#pragma once

#include "ostrel_protocol/SyncInt16ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_int16_array_value_change_request (78): int16_array_value_change_request whose sender waits for the answer.
class SyncInt16ArrayValueChangeRequest : public SyncInt16ArrayValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
