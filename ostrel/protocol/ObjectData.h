// Decoding of the objects that requests carry: one complete object of any
// class of the context's model, read with the context's read options.
#pragma once

#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::protocol {

class ClientOrServer;

// From the compact binary encoding. Data that does not decode (it ends
// early, holds bad values or names a class the model does not know) raises
// InvalidRequestException with "Could not deserialize object from data sent
// by server: " and the reason.
base::core::SmartPtr<core::ModelObject> decodeObjectData(const std::vector<int8_t>& data, ClientOrServer* context);
// An object value of an operation argument or answer: the same, failing
// with "Could not read object value sent by server: " and the reason.
base::core::SmartPtr<core::ModelObject> decodeObjectValue(const std::vector<int8_t>& data, ClientOrServer* context);
// From the JSON form; the same failure as decodeObjectData.
base::core::SmartPtr<core::ModelObject> decodeObjectJSON(const base::core::String& text, ClientOrServer* context);

} // namespace ostrel::protocol
