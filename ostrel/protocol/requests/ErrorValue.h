#pragma once

#include "ostrel_protocol/ErrorValueBase.h"

namespace ostrel::protocol {

// error_value (23): ends a waiting synchronous call without an answer.
class ErrorValue : public ErrorValueBase {
public:
    // Ends the waiting synchronous call with null.
    void applyToClient(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
