#pragma once

#include "ostrel_protocol/StringValueChangeRequestBase.h"

namespace ostrel::protocol {

// string_value_change_request (22): sets a string attribute of the object.
class StringValueChangeRequest : public StringValueChangeRequestBase {};

} // namespace ostrel::protocol
