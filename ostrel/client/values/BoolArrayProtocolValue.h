#pragma once

#include "ostrel_protocol/BoolArrayProtocolValueBase.h"

namespace ostrel::protocol {

// bool_array_protocol_value (17): a bool array value.
class BoolArrayProtocolValue : public BoolArrayProtocolValueBase {};

} // namespace ostrel::protocol
