#pragma once

#include "ostrel_protocol/ByteProtocolValueBase.h"

namespace ostrel::protocol {

// byte_protocol_value (41): a byte value.
class ByteProtocolValue : public ByteProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
