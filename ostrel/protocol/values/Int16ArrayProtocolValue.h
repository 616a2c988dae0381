#pragma once

#include "ostrel_protocol/Int16ArrayProtocolValueBase.h"

namespace ostrel::protocol {

// int16_array_protocol_value (91): an int16 array value.
class Int16ArrayProtocolValue : public Int16ArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
