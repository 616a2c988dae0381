// Finds the model objects of one model by their object id.
#pragma once

#include "base/core/object/Object.h"

#include <cstdint>

namespace ostrel::core {

class ModelObject;

class ObjectIdMap : public base::core::Object {
public:
    // The object filed under the id, or null.
    virtual ModelObject* findObject(int32_t id) = 0;
};

} // namespace ostrel::core
