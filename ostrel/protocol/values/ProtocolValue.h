#pragma once

#include "ostrel_protocol/ProtocolValueBase.h"

#include "base/core/object/Object.h"

namespace ostrel::protocol {

class ClientOrServer;

// protocol_value (20): an operation argument, or the answer of a synchronous call.
class ProtocolValue : public ProtocolValueBase {
public:
    // The model value that the protocol value carries, new and owned by the
    // caller (bools are the shared boxes); null for null and void. A value
    // that names what the model lacks raises InvalidRequestException, except
    // a pointer to an absent object, which is reported and gives null.
    virtual base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) = 0;
};

} // namespace ostrel::protocol
