#pragma once

#include "ostrel_protocol/SetPointerValueChangeRequestBase.h"

#include "base/core/object/Object.h"

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace ostrel::protocol {

class ClientOrServer;

// set_pointer_value_change_request (83): gives a one-to-one property of the
// object a new target.
class SetPointerValueChangeRequest : public SetPointerValueChangeRequestBase {
public:
    // Sets the one-to-one relationship to newTarget.
    void applyToMember(ClientOrServer* context, core::Member* member) override;
    // The new target: an existing object, null, or an object that the request
    // carries. A target that does not resolve raises InvalidRequestException.
    virtual base::core::SmartPtr<core::ModelObject> newTarget(ClientOrServer* context) = 0;
};

} // namespace ostrel::protocol
