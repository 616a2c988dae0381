#pragma once

#include "ostrel_protocol/SyncInvokeOperationRequestBase.h"

namespace ostrel::protocol {

// sync_invoke_operation_request (90): invoke_operation_request whose sender waits for the answer.
class SyncInvokeOperationRequest : public SyncInvokeOperationRequestBase {
public:
    bool isSync() const override { return true; }
};

} // namespace ostrel::protocol
