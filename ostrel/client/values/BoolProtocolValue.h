#pragma once

#include "ostrel_protocol/BoolProtocolValueBase.h"

namespace ostrel::protocol {

// bool_protocol_value (24): a bool value.
class BoolProtocolValue : public BoolProtocolValueBase {};

} // namespace ostrel::protocol
