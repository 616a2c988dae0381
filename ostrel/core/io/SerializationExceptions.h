// The errors of writing and reading objects.
//
// SerializationException is the base of every such error: these, the
// property and class errors of ModelExceptions.h and the errors of the JSON
// reader and scanner.
#pragma once

#include "base/core/object/Exception.h"

#include <cstddef>

namespace ostrel::io {

class TypeIdentifier;

BASE_DECLARE_EXCEPTION(SerializationException, base::core::Exception);

// A value of one type was asked for as another type that it does not
// convert to.
class CannotConvertTypeException : public SerializationException {
public:
    CannotConvertTypeException(const TypeIdentifier* fromType, const TypeIdentifier* toType,
                               const base::core::Exception* cause = nullptr);
    CannotConvertTypeException(const CannotConvertTypeException&) = default;
    BASE_EXCEPTION_CLONE(CannotConvertTypeException)

    // Both are process-wide instances.
    const TypeIdentifier* getFromType() const { return mFromType; }
    const TypeIdentifier* getToType() const { return mToType; }

private:
    const TypeIdentifier* mFromType;
    const TypeIdentifier* mToType;
};

// A text that should hold a UUID does not.
class InvalidUUIDException : public SerializationException {
public:
    explicit InvalidUUIDException(const base::core::String& text, const base::core::Exception* cause = nullptr);
    InvalidUUIDException(const InvalidUUIDException&) = default;
    BASE_EXCEPTION_CLONE(InvalidUUIDException)

    const base::core::String& getText() const { return mText; }

private:
    base::core::String mText;
};

// Data whose objects, lists and maps nest deeper than a reader allows:
// "Objects, lists and maps nested deeper than <limit> levels".
class NestingTooDeepException : public SerializationException {
public:
    explicit NestingTooDeepException(size_t limit);
    NestingTooDeepException(const NestingTooDeepException&) = default;
    BASE_EXCEPTION_CLONE(NestingTooDeepException)
};

} // namespace ostrel::io
