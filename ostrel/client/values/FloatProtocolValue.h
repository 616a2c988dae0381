#pragma once

#include "ostrel_protocol/FloatProtocolValueBase.h"

namespace ostrel::protocol {

// float_protocol_value (40): a float value.
class FloatProtocolValue : public FloatProtocolValueBase {};

} // namespace ostrel::protocol
