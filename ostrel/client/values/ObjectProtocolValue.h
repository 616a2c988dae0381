#pragma once

#include "ostrel_protocol/ObjectProtocolValueBase.h"

namespace ostrel::protocol {

// object_protocol_value (36): a whole object, in the compact binary encoding.
class ObjectProtocolValue : public ObjectProtocolValueBase {};

} // namespace ostrel::protocol
