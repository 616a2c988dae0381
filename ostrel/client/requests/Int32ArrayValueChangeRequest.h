#pragma once

#include "ostrel_protocol/Int32ArrayValueChangeRequestBase.h"

namespace ostrel::protocol {

// int32_array_value_change_request (57): sets an int32 array attribute of the object.
class Int32ArrayValueChangeRequest : public Int32ArrayValueChangeRequestBase {};

} // namespace ostrel::protocol
