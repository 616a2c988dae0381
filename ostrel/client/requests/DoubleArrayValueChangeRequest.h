#pragma once

#include "ostrel_protocol/DoubleArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// double_array_value_change_request (58): sets a double array attribute of the object.
class DoubleArrayValueChangeRequest : public DoubleArrayValueChangeRequestBase {};

} // namespace ostrel::protocol
