#pragma once

#include "ostrel_protocol/OneToManyRelationshipChangeRequestBase.h"

namespace ostrel::protocol {

// one_to_many_relationship_change_request (100): an edit of one one-to-many relationship of the object.
class OneToManyRelationshipChangeRequest : public OneToManyRelationshipChangeRequestBase {};

} // namespace ostrel::protocol
