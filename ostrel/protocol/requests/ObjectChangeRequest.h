#pragma once

#include "ostrel_protocol/ObjectChangeRequestBase.h"

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace ostrel::protocol {

// object_change_request (101): a request about one mirrored object, named by its object id.
class ObjectChangeRequest : public ObjectChangeRequestBase {
public:
    // Finds the object; none: "Unsupported operation: No object with id <id>
    // exists on the client".
    void applyToClient(ClientOrServer* context) override;
    virtual void applyToObject(ClientOrServer* context, core::ModelObject* object) = 0;
    // The class name, " objectId = " and the object id.
    base::core::String describe() const override;
};

} // namespace ostrel::protocol
