#pragma once

#include "ostrel_protocol/SetPointerValueToObjectChangeRequestBase.h"

namespace ostrel::protocol {

// set_pointer_value_to_object_change_request (87): the new target is the
// existing object with to_object_id.
class SetPointerValueToObjectChangeRequest : public SetPointerValueToObjectChangeRequestBase {
public:
    // No object with the id: "Object with id <id> not found".
    base::core::SmartPtr<core::ModelObject> newTarget(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
