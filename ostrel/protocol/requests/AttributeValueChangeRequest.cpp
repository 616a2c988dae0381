/*
 * Adds the attribute id to the inherited request text, which refusals quote after their message.
 */
#include "ostrel/protocol/requests/AttributeValueChangeRequest.h"

namespace ostrel::protocol {

using base::core::String;

String AttributeValueChangeRequest::describe() const
{
    return ObjectChangeRequest::describe() + " attributeId = " + String::valueOf(getPropertyId());
}

} // namespace ostrel::protocol
