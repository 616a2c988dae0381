#pragma once

#include "ostrel_protocol/BoolValueChangeRequestBase.h"

namespace ostrel::protocol {

// bool_value_change_request (35): sets a bool attribute of the object.
class BoolValueChangeRequest : public BoolValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
