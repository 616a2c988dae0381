#pragma once

#include "ostrel_protocol/EnumValueChangeRequestBase.h"

namespace ostrel::protocol {

// enum_value_change_request (64): sets an enum attribute of the object.
class EnumValueChangeRequest : public EnumValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
