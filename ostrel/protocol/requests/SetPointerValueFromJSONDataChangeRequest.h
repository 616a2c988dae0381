#pragma once

#include "ostrel_protocol/SetPointerValueFromJSONDataChangeRequestBase.h"

namespace ostrel::protocol {

// set_pointer_value_from_JSON_data_change_request (106): the new target is a
// new object, in the JSON form.
class SetPointerValueFromJSONDataChangeRequest : public SetPointerValueFromJSONDataChangeRequestBase {
public:
    base::core::SmartPtr<core::ModelObject> newTarget(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
