#pragma once

#include "ostrel_protocol/VoidProtocolValueBase.h"

namespace ostrel::protocol {

// void_protocol_value (30): the answer of an operation without result.
class VoidProtocolValue : public VoidProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
