#pragma once

#include "ostrel_protocol/EnumValueProtocolValueBase.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace ostrel::protocol {

// enum_value_protocol_value (21): an enumeration value, by the enumeration's
// qualified name and the value id.
class EnumValueProtocolValue : public EnumValueProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
    static base::core::SmartPtr<EnumValueProtocolValue> create(const base::core::String& enumName, int32_t enumValueId);
};

} // namespace ostrel::protocol
