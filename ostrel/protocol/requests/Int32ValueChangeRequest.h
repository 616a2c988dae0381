#pragma once

#include "ostrel_protocol/Int32ValueChangeRequestBase.h"

namespace ostrel::protocol {

// int32_value_change_request (73): sets an int32 attribute of the object.
class Int32ValueChangeRequest : public Int32ValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
