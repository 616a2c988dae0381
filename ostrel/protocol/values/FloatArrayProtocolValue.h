#pragma once

#include "ostrel_protocol/FloatArrayProtocolValueBase.h"

namespace ostrel::protocol {

// float_array_protocol_value (33): a float array value.
class FloatArrayProtocolValue : public FloatArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
