#pragma once

#include "ostrel_protocol/OneToManyRelationshipChangeRequestBase.h"

namespace ostrel::core {
class Member;
} // namespace ostrel::core

namespace ostrel::protocol {

// one_to_many_relationship_change_request (100): an edit of one one-to-many relationship of the object.
class OneToManyRelationshipChangeRequest : public OneToManyRelationshipChangeRequestBase {
public:
    // Finds the member with relationship_id, as a property change does.
    void applyToObject(ClientOrServer* context, core::ModelObject* object) override;
    virtual void applyToMember(ClientOrServer* context, core::Member* member) = 0;
};

} // namespace ostrel::protocol
