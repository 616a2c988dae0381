#include "ostrel/core/types/ModelExceptions.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/Expression.h"

namespace ostrel::core {

using base::core::String;
using base::core::StringBuilder;

namespace {

String className(const ClassDefinition* cls) { return cls ? cls->getQualifiedName() : String(); }

// " <key> in class <qualified class name>"
StringBuilder& appendProperty(StringBuilder& b, const PropertyDefinition* property)
{
    b.append(U' ');
    if (property)
        b.append(property->getName());
    b.append(" in class ");
    b.append(className(property ? property->getClassDefinition() : nullptr));
    return b;
}

String boundText(const base::core::Number* bound, const char* none) { return bound ? bound->toString() : String(none); }

String stringValueMessage(const PropertyDefinition* attribute, const String& value, const char* expectation,
                          uint64_t length)
{
    StringBuilder b("Invalid string value \"");
    b.append(value).append("\" for attribute");
    appendProperty(b, attribute);
    b.append(":\n").append(expectation).append(length, 10).append(" characters");
    return String(b);
}

} // namespace

PropertyException::PropertyException(const String& message, PropertyDefinition* property,
                                     const base::core::Exception* cause)
    : SerializationException(message, cause), mProperty(property)
{
}

PropertyException::PropertyException(const PropertyException&) = default;
PropertyException::~PropertyException() = default;

namespace {
String externalReferenceMessage(const RelationshipDefinition* relationship, const String& reference)
{
    StringBuilder b("Invalid external reference ");
    b.append(reference).append(" for relationship");
    appendProperty(b, relationship).append(U'.');
    return String(b);
}
} // namespace

InvalidExternalReferenceException::InvalidExternalReferenceException(RelationshipDefinition* relationship,
                                                                     const String& reference,
                                                                     const base::core::Exception* cause)
    : PropertyException(externalReferenceMessage(relationship, reference), relationship, cause),
      mRelationship(relationship),
      mReference(reference)
{
}

StringTooShortException::StringTooShortException(PropertyDefinition* attribute, const String& value,
                                                 uint64_t minimumLength, const base::core::Exception* cause)
    : PropertyException(stringValueMessage(attribute, value, "Expected a string with at least ", minimumLength),
                        attribute, cause),
      mValue(value)
{
}

StringTooLongException::StringTooLongException(PropertyDefinition* attribute, const String& value,
                                               uint64_t maximumLength, const base::core::Exception* cause)
    : PropertyException(stringValueMessage(attribute, value, "Expected a string with a maximum of ", maximumLength),
                        attribute, cause),
      mValue(value)
{
}

namespace {
String rangeMessage(const PropertyDefinition* attribute, const base::core::Number* value,
                    const base::core::Number* minimum, const base::core::Number* maximum)
{
    StringBuilder b("Invalid value ");
    if (value)
        b.append(value->toString());
    b.append(" for attribute");
    appendProperty(b, attribute);
    b.append(":\nExpected a value in the range ")
        .append(boundText(minimum, "no minimum"))
        .append("...")
        .append(boundText(maximum, "no maximum"))
        .append(U'.');
    return String(b);
}
} // namespace

ValueOutOfRangeException::ValueOutOfRangeException(PropertyDefinition* attribute, base::core::Number* value,
                                                   const base::core::Number* minimum, const base::core::Number* maximum,
                                                   const base::core::Exception* cause)
    : PropertyException(rangeMessage(attribute, value, minimum, maximum), attribute, cause), mValue(value)
{
}

namespace {
String badReferenceMessage(const RelationshipDefinition* relationship, int32_t writeId)
{
    StringBuilder b("Bad object reference ");
    b.append(writeId, 10).append(" for relationship");
    appendProperty(b, relationship).append(U'.');
    return String(b);
}
} // namespace

BadObjectReferenceException::BadObjectReferenceException(RelationshipDefinition* relationship, int32_t writeId,
                                                         const base::core::Exception* cause)
    : PropertyException(badReferenceMessage(relationship, writeId), relationship, cause),
      mRelationship(relationship),
      mWriteId(writeId)
{
}

UnknownEnumValueException::UnknownEnumValueException(PropertyDefinition* attribute, int32_t valueId,
                                                     const base::core::Exception* cause)
    : PropertyException("Unknown enum value", attribute, cause), mValueId(valueId)
{
}

UnexpectedObjectTypeException::UnexpectedObjectTypeException(ClassDefinition* expectedClass,
                                                             ClassDefinition* foundClass,
                                                             const base::core::Exception* cause)
    : SerializationException(String("Expected an object of type ") + className(expectedClass) +
                                 " but found an object of type " + className(foundClass) + ".",
                             cause),
      mExpectedClass(expectedClass),
      mFoundClass(foundClass)
{
}

UnexpectedObjectTypeException::UnexpectedObjectTypeException(const UnexpectedObjectTypeException&) = default;
UnexpectedObjectTypeException::~UnexpectedObjectTypeException() = default;

CannotReadAbstractObjectException::CannotReadAbstractObjectException(ClassDefinition* cls,
                                                                     const base::core::Exception* cause)
    : SerializationException(String("Cannot read an object of abstract type ") + className(cls) + ".", cause),
      mClass(cls)
{
}

CannotReadAbstractObjectException::CannotReadAbstractObjectException(const CannotReadAbstractObjectException&) =
    default;
CannotReadAbstractObjectException::~CannotReadAbstractObjectException() = default;

namespace {
String countMessage(const RelationshipDefinition* relationship, int32_t count)
{
    StringBuilder b("Invalid number of objects (");
    b.append(count, 10).append(") found in one to many relationship");
    appendProperty(b, relationship).append(U'.');
    return String(b);
}
} // namespace

InvalidNumberOfObjectsInOneToManyRelationshipException::InvalidNumberOfObjectsInOneToManyRelationshipException(
    RelationshipDefinition* relationship, int32_t count, const base::core::Exception* cause)
    : SerializationException(countMessage(relationship, count), cause), mRelationship(relationship), mCount(count)
{
}

InvalidNumberOfObjectsInOneToManyRelationshipException::InvalidNumberOfObjectsInOneToManyRelationshipException(
    const InvalidNumberOfObjectsInOneToManyRelationshipException&) = default;
InvalidNumberOfObjectsInOneToManyRelationshipException::~InvalidNumberOfObjectsInOneToManyRelationshipException() =
    default;

namespace {
String nullValueMessage(const RelationshipDefinition* relationship)
{
    StringBuilder b("Null value is not allowed for relationship");
    appendProperty(b, relationship).append(U'.');
    return String(b);
}
} // namespace

NullValueNotAllowedException::NullValueNotAllowedException(RelationshipDefinition* relationship,
                                                           const base::core::Exception* cause)
    : SerializationException(nullValueMessage(relationship), cause), mRelationship(relationship)
{
}

NullValueNotAllowedException::NullValueNotAllowedException(const NullValueNotAllowedException&) = default;
NullValueNotAllowedException::~NullValueNotAllowedException() = default;

namespace {
String missingPropertyMessage(const PropertyDefinition* property)
{
    StringBuilder b("Required property");
    appendProperty(b, property).append(" not found.");
    return String(b);
}
} // namespace

MissingPropertyException::MissingPropertyException(PropertyDefinition* property, const base::core::Exception* cause)
    : SerializationException(missingPropertyMessage(property), cause), mProperty(property)
{
}

MissingPropertyException::MissingPropertyException(const MissingPropertyException&) = default;
MissingPropertyException::~MissingPropertyException() = default;

UnknownClassIDException::UnknownClassIDException(int32_t classId, const base::core::Exception* cause)
    : UnknownClassException(String("Unknown class id: ") + String::valueOf(classId), cause), mClassId(classId)
{
}

UnknownClassNameException::UnknownClassNameException(const String& className, const base::core::Exception* cause)
    : ExpressionSemanticException(String("Unknown class name: ") + className, cause), mClassName(className)
{
}

InvariantFailedException::InvariantFailedException(ModelObject* object, Expression* invariant,
                                                   const base::core::Exception* cause)
    : Exception("Invariant failed", cause), mObject(object), mInvariant(invariant)
{
}

InvariantFailedException::InvariantFailedException(const InvariantFailedException&) = default;
InvariantFailedException::~InvariantFailedException() = default;

InvariantCouldNotBeEvaluatedException::InvariantCouldNotBeEvaluatedException(ModelObject* object, Expression* invariant,
                                                                             const base::core::Exception* cause)
    : InvariantFailedException(object, invariant, cause)
{
}

} // namespace ostrel::core

namespace ostrel::path_scanner {

PathIndexOutOfRangeException::PathIndexOutOfRangeException(uint64_t index, const base::core::Exception* cause)
    : PathLookupException("Path index out of range", cause), mIndex(index)
{
}

} // namespace ostrel::path_scanner
