#pragma once

#include "ostrel_protocol/UUIDProtocolValueBase.h"

namespace ostrel::protocol {

// UUID_protocol_value (32): a UUID value.
class UUIDProtocolValue : public UUIDProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
