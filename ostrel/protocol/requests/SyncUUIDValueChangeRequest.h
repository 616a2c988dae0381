#pragma once

#include "ostrel_protocol/SyncUUIDValueChangeRequestBase.h"

namespace ostrel::protocol {

// sync_UUID_value_change_request (107): UUID_value_change_request whose sender waits for the answer.
class SyncUUIDValueChangeRequest : public SyncUUIDValueChangeRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
