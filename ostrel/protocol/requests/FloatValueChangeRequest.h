#pragma once

#include "ostrel_protocol/FloatValueChangeRequestBase.h"

namespace ostrel::protocol {

// float_value_change_request (92): sets a float attribute of the object.
class FloatValueChangeRequest : public FloatValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
