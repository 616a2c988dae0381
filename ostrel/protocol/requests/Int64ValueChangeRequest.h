#pragma once

#include "ostrel_protocol/Int64ValueChangeRequestBase.h"

namespace ostrel::protocol {

// int64_value_change_request (43): sets an int64 attribute of the object.
class Int64ValueChangeRequest : public Int64ValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
