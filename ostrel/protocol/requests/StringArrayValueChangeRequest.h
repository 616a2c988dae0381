#pragma once

#include "ostrel_protocol/StringArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// string_array_value_change_request (70): sets a string array attribute of the object.
class StringArrayValueChangeRequest : public StringArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
