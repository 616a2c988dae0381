#pragma once

#include "ostrel_protocol/StringValueChangeRequestBase.h"

namespace ostrel::protocol {

// string_value_change_request (22): sets a string attribute of the object.
class StringValueChangeRequest : public StringValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
