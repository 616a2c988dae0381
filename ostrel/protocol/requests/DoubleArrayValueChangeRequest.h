#pragma once

#include "ostrel_protocol/DoubleArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// double_array_value_change_request (58): sets a double array attribute of the object.
class DoubleArrayValueChangeRequest : public DoubleArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
