#pragma once

#include "ostrel_protocol/BoolProtocolValueBase.h"

namespace ostrel::protocol {

// bool_protocol_value (24): a bool value.
class BoolProtocolValue : public BoolProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
