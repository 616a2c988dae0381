// The attribute value changes: each sets one attribute of the object through
// its definition's applied path, after the checks that reading makes.
#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"

#include "ostrel/protocol/requests/Applying.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"

namespace ostrel::protocol {

using base::core::String;

namespace {

// Used for bool, UUID and array values, which get no value check here. The lookup refuses a fixed
// member, or one whose definition is not a Definition, before applyChange runs, so a refused
// request leaves the object as it was.
template <typename Definition, typename V>
void applyValue(const Request* request, core::Member* member, const V& value)
{
    // applyChange takes the object to change, which is the member's parent; the definition alone
    // does not name it.
    changedAttributeAs<Definition>(member, request)->applyChange(member->getParent(), value);
}

// A value outside the attribute's limits is refused, as on reading.
template <typename Definition, typename V>
void applyNumber(const Request* request, core::Member* member, V value)
{
    // The definition comes first because the limits belong to it, and a member of the wrong kind
    // has none to check against.
    Definition* definition = changedAttributeAs<Definition>(member, request);
    // Nothing that checkLimits returns is used, so it can stop a change only by raising. It has to
    // stay ahead of applyChange, or a value out of range would reach the object.
    definition->checkLimits(value);
    definition->applyChange(member->getParent(), value);
}

// Strings are bounded by length instead of by value; the order is that of applyNumber: settle the
// kind, check, then change.
void applyString(const Request* request, core::Member* member, const String& value)
{
    auto* definition = changedAttributeAs<core::StringAttributeDefinition>(member, request);
    definition->checkLength(value);
    definition->applyChange(member->getParent(), value);
}

} // namespace

void BoolValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::BoolAttributeDefinition>(this, member, getValue());
}

// V is deduced from getValue(), so the limit check and the change both see the type that the
// getter returns, with no cast here.
void Int32ValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyNumber<core::Int32AttributeDefinition>(this, member, getValue());
}

void Int64ValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyNumber<core::Int64AttributeDefinition>(this, member, getValue());
}

void FloatValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyNumber<core::FloatAttributeDefinition>(this, member, getValue());
}

void DoubleValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyNumber<core::DoubleAttributeDefinition>(this, member, getValue());
}

void StringValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyString(this, member, getValue());
}

// A UUID has neither limits nor a length to check here, so before applyChange only the member's
// kind can refuse it.
void UUIDValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::UUIDAttributeDefinition>(this, member, getValue());
}

// This and the other array changes hand over the whole array as one value; neither its size nor
// its elements are checked here.
void BoolArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::BoolArrayAttributeDefinition>(this, member, getValue());
}

void ByteArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::ByteArrayAttributeDefinition>(this, member, getValue());
}

void Int16ArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::Int16ArrayAttributeDefinition>(this, member, getValue());
}

void Int32ArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::Int32ArrayAttributeDefinition>(this, member, getValue());
}

void Int64ArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::Int64ArrayAttributeDefinition>(this, member, getValue());
}

void FloatArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::FloatArrayAttributeDefinition>(this, member, getValue());
}

void DoubleArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::DoubleArrayAttributeDefinition>(this, member, getValue());
}

void StringArrayValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    applyValue<core::StringArrayAttributeDefinition>(this, member, getValue());
}

// The request carries the id of an enumeration value, not the value itself, and the id is looked
// up in the attribute's own enumeration. If that enumeration has no id 7, a request with 7 is
// refused with "The enumeration <name> has no value with id 7", followed by ". Change request: "
// and the request's text.
void EnumValueChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    auto* definition = changedAttributeAs<core::EnumAttributeDefinition>(member, this);
    core::EnumDefinition* enumeration = definition->getEnumDefinition();
    core::EnumValueDefinition* value = enumeration->findValueDefinitionById(getEnumValueId());
    // refuseRequest does not return, so value is not null below this check.
    if (!value)
        refuseRequest(String("The enumeration ") + enumeration->getQualifiedName() + " has no value with id " +
                          String::valueOf(getEnumValueId()),
                      this);
    // The object gets the value that the definition holds, not the id that was received.
    definition->applyChange(member->getParent(), value->getValue());
}

} // namespace ostrel::protocol
