// Conversion between model values and the protocol values of operation
// arguments and answers. Manager's thread of the client.
#pragma once

#include "base/core/Object.h"

namespace ostrel::protocol {
class ProtocolValue;
}

namespace ostrel::client {

class Client;

// Null gives a null_protocol_value. A value of a kind the link cannot carry
// ends the process ("Cannot create a value object for an object of type ").
base::core::SmartPtr<protocol::ProtocolValue> toProtocolValue(base::core::Object* value, Client* client);
// Null for null, void and pointers to objects the client lacks.
base::core::SmartPtr<base::core::Object> toModelValue(protocol::ProtocolValue* value, Client* client);

} // namespace ostrel::client
