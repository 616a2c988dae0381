#pragma once

#include "ostrel_protocol/Int16ProtocolValueBase.h"

namespace ostrel::protocol {

// int16_protocol_value (96): an int16 value.
class Int16ProtocolValue : public Int16ProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
