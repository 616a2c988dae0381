// Conversion between model values and the protocol values of operation
// arguments and answers. Manager's thread of the client.
#pragma once

#include "base/core/object/Object.h"

namespace ostrel::protocol {
class ProtocolValue;
}

namespace ostrel::client {

class Client;

// Null gives a null_protocol_value; the boxed numbers, strings, UUIDs and
// vectors of their exact classes the matching values; a vector of model
// objects a list of their conversions; a model object a pointer, or its
// compact bytes when the client does not send it by reference; an
// enumeration value its enumeration's qualified name and value id. A value
// of any other kind is a broken contract of the engine and ends the process
// ("Cannot create a value object for an object of type ").
// (The way back is ProtocolValue::toModelValue.)
base::core::SmartPtr<protocol::ProtocolValue> toProtocolValue(base::core::Object* value, Client* client);

} // namespace ostrel::client
