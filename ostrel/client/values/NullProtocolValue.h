#pragma once

#include "ostrel_protocol/NullProtocolValueBase.h"

namespace ostrel::protocol {

// null_protocol_value (19): an absent value (a null argument).
class NullProtocolValue : public NullProtocolValueBase {};

} // namespace ostrel::protocol
