#pragma once

#include "ostrel_protocol/AttributeValueChangeRequestBase.h"

namespace ostrel::protocol {

// attribute_value_change_request (63): the property changed is an attribute.
class AttributeValueChangeRequest : public AttributeValueChangeRequestBase {
public:
    // The class name, " objectId = ", the object id, " attributeId = " and
    // the attribute id.
    base::core::String describe() const override;
};

} // namespace ostrel::protocol
