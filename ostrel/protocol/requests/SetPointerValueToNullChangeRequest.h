/*
 * Clears a one-to-one property by supplying null to the inherited applyToMember.
 */
#pragma once

#include "ostrel_protocol/SetPointerValueToNullChangeRequestBase.h"

namespace ostrel::protocol {

// set_pointer_value_to_null_change_request (51): clears the property.
class SetPointerValueToNullChangeRequest : public SetPointerValueToNullChangeRequestBase {
public:
    // Null is a valid target here, not a failed lookup.
    base::core::SmartPtr<core::ModelObject> newTarget(ClientOrServer*) override { return nullptr; }
};

} // namespace ostrel::protocol
