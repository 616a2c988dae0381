#pragma once

#include "ostrel_protocol/PropertyValueChangeRequestBase.h"

namespace ostrel::core {
class Member;
} // namespace ostrel::core

namespace ostrel::protocol {

// property_value_change_request (77): a change of one property of the object, named by its member id.
class PropertyValueChangeRequest : public PropertyValueChangeRequestBase {
public:
    // Finds the member with property_id; none: "Unsupported operation: No
    // member with id <id> exists on the client for an object of type <class>".
    void applyToObject(ClientOrServer* context, core::ModelObject* object) override;
    virtual void applyToMember(ClientOrServer* context, core::Member* member) = 0;
};

} // namespace ostrel::protocol
