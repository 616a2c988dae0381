#pragma once

#include "ostrel_protocol/Int16ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// int16_array_value_change_request (61): sets an int16 array attribute of the object.
class Int16ArrayValueChangeRequest : public Int16ArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
