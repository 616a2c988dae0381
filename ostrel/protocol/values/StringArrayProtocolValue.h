#pragma once

#include "ostrel_protocol/StringArrayProtocolValueBase.h"

namespace ostrel::protocol {

// string_array_protocol_value (97): a string array value.
class StringArrayProtocolValue : public StringArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
