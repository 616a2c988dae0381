#pragma once

#include "ostrel_protocol/Int32ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// int32_array_value_change_request (57): sets an int32 array attribute of the object.
class Int32ArrayValueChangeRequest : public Int32ArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
