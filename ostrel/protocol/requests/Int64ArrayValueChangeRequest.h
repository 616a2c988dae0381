#pragma once

#include "ostrel_protocol/Int64ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// int64_array_value_change_request (47): sets an int64 array attribute of the object.
class Int64ArrayValueChangeRequest : public Int64ArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
