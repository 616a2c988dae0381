#pragma once

#include "ostrel_protocol/ProtocolValueBase.h"

namespace ostrel::protocol {

// protocol_value (20): an operation argument, or the answer of a synchronous call.
class ProtocolValue : public ProtocolValueBase {};

} // namespace ostrel::protocol
