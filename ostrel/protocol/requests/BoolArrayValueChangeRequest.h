#pragma once

#include "ostrel_protocol/BoolArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// bool_array_value_change_request (69): sets a bool array attribute of the object.
class BoolArrayValueChangeRequest : public BoolArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
