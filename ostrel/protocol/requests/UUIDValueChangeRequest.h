#pragma once

#include "ostrel_protocol/UUIDValueChangeRequestBase.h"

namespace ostrel::protocol {

// UUID_value_change_request (108): sets a UUID attribute of the object.
class UUIDValueChangeRequest : public UUIDValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
