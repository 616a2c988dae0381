#pragma once

#include "ostrel_protocol/Int64ProtocolValueBase.h"

namespace ostrel::protocol {

// int64_protocol_value (48): an int64 value.
class Int64ProtocolValue : public Int64ProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
