#pragma once

#include "ostrel_protocol/Int64ArrayProtocolValueBase.h"

namespace ostrel::protocol {

// int64_array_protocol_value (68): an int64 array value.
class Int64ArrayProtocolValue : public Int64ArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
