/*
 * Declares the protocol value for one string; its model value is a newly boxed base::core::String.
 */
#pragma once

#include "ostrel_protocol/StringProtocolValueBase.h"

namespace ostrel::protocol {

// string_protocol_value (44): a string value.
class StringProtocolValue : public StringProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
