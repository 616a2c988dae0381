#pragma once

#include "ostrel_protocol/Int32ArrayProtocolValueBase.h"

namespace ostrel::protocol {

// int32_array_protocol_value (25): an int32 array value.
class Int32ArrayProtocolValue : public Int32ArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
