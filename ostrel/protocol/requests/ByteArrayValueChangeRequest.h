#pragma once

#include "ostrel_protocol/ByteArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// byte_array_value_change_request (55): sets a byte array attribute of the object.
class ByteArrayValueChangeRequest : public ByteArrayValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
