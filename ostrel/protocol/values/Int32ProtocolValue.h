#pragma once

#include "ostrel_protocol/Int32ProtocolValueBase.h"

namespace ostrel::protocol {

// int32_protocol_value (88): an int32 value.
class Int32ProtocolValue : public Int32ProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
