#pragma once

#include "ostrel_protocol/ObjectChangeRequestBase.h"

namespace ostrel::protocol {

// object_change_request (101): a request about one mirrored object, named by its object id.
class ObjectChangeRequest : public ObjectChangeRequestBase {};

} // namespace ostrel::protocol
