#pragma once

#include "ostrel_protocol/PropertyValueChangeRequestBase.h"

namespace ostrel::protocol {

// property_value_change_request (77): a change of one property of the object, named by its member id.
class PropertyValueChangeRequest : public PropertyValueChangeRequestBase {};

} // namespace ostrel::protocol
