#pragma once

#include "ostrel_protocol/AttributeValueChangeRequestBase.h"

namespace ostrel::protocol {

// attribute_value_change_request (63): the property changed is an attribute.
class AttributeValueChangeRequest : public AttributeValueChangeRequestBase {};

} // namespace ostrel::protocol
