#pragma once

#include "ostrel_protocol/ByteArrayProtocolValueBase.h"

namespace ostrel::protocol {

// byte_array_protocol_value (72): a byte array value.
class ByteArrayProtocolValue : public ByteArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
