// The documents the stand-in peer serves: the model of the peer's own
// document module, and the two forms a document travels in (the compact
// encoding with every property, and the JSON text of the project's writer).
#pragma once

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// The process-wide model holding the module standin_document; built on the
// first call. Any thread.
ostrel::core::Model* documentModel();

// One object of any class of the model. Raise base::core::Exception (or a
// subclass) for text or bytes that do not decode.
base::core::SmartPtr<ostrel::core::ModelObject> readJSON(const std::string& text, ostrel::core::Model* model);
base::core::SmartPtr<ostrel::core::ModelObject> readJSONFile(const std::string& path, ostrel::core::Model* model);
base::core::SmartPtr<ostrel::core::ModelObject> readBytes(const std::vector<uint8_t>& bytes,
                                                          ostrel::core::Model* model);

// Every property, managed ids included, so that the ids the requests name
// survive the trip.
std::string toJSON(ostrel::core::ModelObject* object);
std::vector<uint8_t> toBytes(ostrel::core::ModelObject* object);
// The object as JSON with the default options (what the link carries).
std::string messageJSON(ostrel::core::ModelObject* object);

// A small session with two items, ids 1 (the session), 2 and 3 (the items).
base::core::SmartPtr<ostrel::core::ModelObject> makeSampleSession();

} // namespace standin
