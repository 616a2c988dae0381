/*
 * Composes the message texts of three serialization errors in their constructors, and keeps the
 * types or the text behind a message as fields where a handler can ask for them.
 */
#include "ostrel/core/io/SerializationExceptions.h"

#include "ostrel/core/types/TypeIdentifier.h"

namespace ostrel::io {

using base::core::String;

namespace {
// A null type gives an empty name instead of being dereferenced, so the message then merely has a
// gap where the name would stand.
String typeName(const TypeIdentifier* type) { return type ? type->getName() : String(); }
} // namespace

CannotConvertTypeException::CannotConvertTypeException(const TypeIdentifier* fromType, const TypeIdentifier* toType,
                                                       const base::core::Exception* cause)
    : SerializationException(String("Cannot convert a value from type ") + typeName(fromType) + " to type " +
                                 typeName(toType) + ".",
                             cause),
      mFromType(fromType),
      mToType(toType)
{
}

InvalidUUIDException::InvalidUUIDException(const String& text, const base::core::Exception* cause)
    : SerializationException(String("Invalid UUID ") + text + ".", cause), mText(text)
{
}

// The limit appears only in the message, in base 10: 1000 gives "nested deeper than 1000 levels".
NestingTooDeepException::NestingTooDeepException(size_t limit)
    : SerializationException(base::core::StringBuilder("Objects, lists and maps nested deeper than ")
                                 .append(static_cast<uint64_t>(limit), 10)
                                 .append(" levels")
                                 .toString())
{
}

} // namespace ostrel::io
