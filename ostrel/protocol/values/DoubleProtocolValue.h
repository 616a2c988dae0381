/*
 * Declares the protocol value for one double; its model value is a new box, whatever the context.
 */
#pragma once

#include "ostrel_protocol/DoubleProtocolValueBase.h"

namespace ostrel::protocol {

// double_protocol_value (76): a double value.
class DoubleProtocolValue : public DoubleProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
