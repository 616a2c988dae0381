#pragma once

#include "ostrel_protocol/BoolValueChangeRequestBase.h"

namespace ostrel::protocol {

// bool_value_change_request (35): sets a bool attribute of the object.
class BoolValueChangeRequest : public BoolValueChangeRequestBase {};

} // namespace ostrel::protocol
