#pragma once

#include "ostrel_protocol/FloatProtocolValueBase.h"

namespace ostrel::protocol {

// float_protocol_value (40): a float value.
class FloatProtocolValue : public FloatProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
