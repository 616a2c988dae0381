#pragma once

#include "ostrel_protocol/SetPointerValueFromDataChangeRequestBase.h"

namespace ostrel::protocol {

// set_pointer_value_from_data_change_request (62): the new target is a new
// object, in the compact binary encoding.
class SetPointerValueFromDataChangeRequest : public SetPointerValueFromDataChangeRequestBase {
public:
    base::core::SmartPtr<core::ModelObject> newTarget(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
