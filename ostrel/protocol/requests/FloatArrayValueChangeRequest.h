#pragma once

#include "ostrel_protocol/FloatArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// float_array_value_change_request (49): sets a float array attribute of the object.
class FloatArrayValueChangeRequest : public FloatArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
