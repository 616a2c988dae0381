#pragma once

#include "ostrel_protocol/FloatValueChangeRequestBase.h"

namespace ostrel::protocol {

// float_value_change_request (92): sets a float attribute of the object.
class FloatValueChangeRequest : public FloatValueChangeRequestBase {};

} // namespace ostrel::protocol
