// The object model's exceptions: failures of reading a model, of resolving
// classes, paths and references, and of checking invariants.
//
// In the messages, a property is named by its key and by the qualified name
// of the class definition that registered it. Definitions, objects and
// expressions are held by counted reference unless a field says otherwise;
// a clone shares them.
#pragma once

#include "ostrel/core/io/SerializationExceptions.h"

#include "base/core/object/Boxed.h"
#include "base/core/object/Exception.h"

#include <cstdint>

namespace ostrel::core {

class ClassDefinition;
class Expression;
class ModelObject;
class PropertyDefinition;
class RelationshipDefinition;

// The base of errors about one property's value.
class PropertyException : public io::SerializationException {
public:
    PropertyDefinition* getProperty() const { return mProperty.get(); }

protected:
    PropertyException(const base::core::String& message, PropertyDefinition* property,
                      const base::core::Exception* cause);
    PropertyException(const PropertyException&);
    ~PropertyException() override;

private:
    base::core::SmartPtr<PropertyDefinition> mProperty;
};

// The read options rejected or could not resolve an external reference.
class InvalidExternalReferenceException : public PropertyException {
public:
    InvalidExternalReferenceException(RelationshipDefinition* relationship, const base::core::String& reference,
                                      const base::core::Exception* cause = nullptr);
    InvalidExternalReferenceException(const InvalidExternalReferenceException&) = default;
    BASE_EXCEPTION_CLONE(InvalidExternalReferenceException)

    // Not owning; the same definition as getProperty.
    RelationshipDefinition* getRelationship() const { return mRelationship; }
    const base::core::String& getReference() const { return mReference; }

private:
    RelationshipDefinition* mRelationship;
    base::core::String mReference;
};

// A String attribute value shorter than the attribute's minimum length.
class StringTooShortException : public PropertyException {
public:
    StringTooShortException(PropertyDefinition* attribute, const base::core::String& value, uint64_t minimumLength,
                            const base::core::Exception* cause = nullptr);
    StringTooShortException(const StringTooShortException&) = default;
    BASE_EXCEPTION_CLONE(StringTooShortException)

    const base::core::String& getValue() const { return mValue; }

private:
    base::core::String mValue;
};

// A String attribute value longer than the attribute's maximum length.
class StringTooLongException : public PropertyException {
public:
    StringTooLongException(PropertyDefinition* attribute, const base::core::String& value, uint64_t maximumLength,
                           const base::core::Exception* cause = nullptr);
    StringTooLongException(const StringTooLongException&) = default;
    BASE_EXCEPTION_CLONE(StringTooLongException)

    const base::core::String& getValue() const { return mValue; }

private:
    base::core::String mValue;
};

// A numeric attribute value below the minimum or above the maximum. A null
// minimum or maximum means that the attribute has none.
class ValueOutOfRangeException : public PropertyException {
public:
    ValueOutOfRangeException(PropertyDefinition* attribute, base::core::Number* value,
                             const base::core::Number* minimum, const base::core::Number* maximum,
                             const base::core::Exception* cause = nullptr);
    ValueOutOfRangeException(const ValueOutOfRangeException&) = default;
    BASE_EXCEPTION_CLONE(ValueOutOfRangeException)

    base::core::Number* getValue() const { return mValue.get(); }

private:
    base::core::SmartPtr<base::core::Number> mValue;
};

// A back reference names no object read so far.
class BadObjectReferenceException : public PropertyException {
public:
    BadObjectReferenceException(RelationshipDefinition* relationship, int32_t writeId,
                                const base::core::Exception* cause = nullptr);
    BadObjectReferenceException(const BadObjectReferenceException&) = default;
    BASE_EXCEPTION_CLONE(BadObjectReferenceException)

    // Not owning; the same definition as getProperty.
    RelationshipDefinition* getRelationship() const { return mRelationship; }
    int32_t getWriteId() const { return mWriteId; }

private:
    RelationshipDefinition* mRelationship;
    int32_t mWriteId;
};

// An enumeration attribute value id that the enumeration does not have.
class UnknownEnumValueException : public PropertyException {
public:
    UnknownEnumValueException(PropertyDefinition* attribute, int32_t valueId,
                              const base::core::Exception* cause = nullptr);
    UnknownEnumValueException(const UnknownEnumValueException&) = default;
    BASE_EXCEPTION_CLONE(UnknownEnumValueException)

    int32_t getValueId() const { return mValueId; }

private:
    int32_t mValueId;
};

// An object is neither of the expected class nor of a subclass of it.
class UnexpectedObjectTypeException : public io::SerializationException {
public:
    UnexpectedObjectTypeException(ClassDefinition* expectedClass, ClassDefinition* foundClass,
                                  const base::core::Exception* cause = nullptr);
    UnexpectedObjectTypeException(const UnexpectedObjectTypeException&);
    ~UnexpectedObjectTypeException() override;
    BASE_EXCEPTION_CLONE(UnexpectedObjectTypeException)

    ClassDefinition* getExpectedClass() const { return mExpectedClass.get(); }
    ClassDefinition* getFoundClass() const { return mFoundClass.get(); }

private:
    base::core::SmartPtr<ClassDefinition> mExpectedClass;
    base::core::SmartPtr<ClassDefinition> mFoundClass;
};

// The data names an abstract class.
class CannotReadAbstractObjectException : public io::SerializationException {
public:
    explicit CannotReadAbstractObjectException(ClassDefinition* cls, const base::core::Exception* cause = nullptr);
    CannotReadAbstractObjectException(const CannotReadAbstractObjectException&);
    ~CannotReadAbstractObjectException() override;
    BASE_EXCEPTION_CLONE(CannotReadAbstractObjectException)

    ClassDefinition* getClassDefinition() const { return mClass.get(); }

private:
    base::core::SmartPtr<ClassDefinition> mClass;
};

// The number of items read for a one-to-many relationship lies outside its
// limits.
class InvalidNumberOfObjectsInOneToManyRelationshipException : public io::SerializationException {
public:
    InvalidNumberOfObjectsInOneToManyRelationshipException(RelationshipDefinition* relationship, int32_t count,
                                                           const base::core::Exception* cause = nullptr);
    InvalidNumberOfObjectsInOneToManyRelationshipException(
        const InvalidNumberOfObjectsInOneToManyRelationshipException&);
    ~InvalidNumberOfObjectsInOneToManyRelationshipException() override;
    BASE_EXCEPTION_CLONE(InvalidNumberOfObjectsInOneToManyRelationshipException)

    RelationshipDefinition* getRelationship() const { return mRelationship.get(); }
    int32_t getCount() const { return mCount; }

private:
    base::core::SmartPtr<RelationshipDefinition> mRelationship;
    int32_t mCount;
};

// A null was read for a one-to-one relationship that does not allow it.
class NullValueNotAllowedException : public io::SerializationException {
public:
    explicit NullValueNotAllowedException(RelationshipDefinition* relationship,
                                          const base::core::Exception* cause = nullptr);
    NullValueNotAllowedException(const NullValueNotAllowedException&);
    ~NullValueNotAllowedException() override;
    BASE_EXCEPTION_CLONE(NullValueNotAllowedException)

    RelationshipDefinition* getRelationship() const { return mRelationship.get(); }

private:
    base::core::SmartPtr<RelationshipDefinition> mRelationship;
};

// A required property selected by the read options was not in the data.
class MissingPropertyException : public io::SerializationException {
public:
    explicit MissingPropertyException(PropertyDefinition* property, const base::core::Exception* cause = nullptr);
    MissingPropertyException(const MissingPropertyException&);
    ~MissingPropertyException() override;
    BASE_EXCEPTION_CLONE(MissingPropertyException)

    PropertyDefinition* getProperty() const { return mProperty.get(); }

private:
    base::core::SmartPtr<PropertyDefinition> mProperty;
};

BASE_DECLARE_EXCEPTION(UnknownClassException, io::SerializationException);

// Model::findClass found no class with the id.
class UnknownClassIDException : public UnknownClassException {
public:
    explicit UnknownClassIDException(int32_t classId, const base::core::Exception* cause = nullptr);
    UnknownClassIDException(const UnknownClassIDException&) = default;
    BASE_EXCEPTION_CLONE(UnknownClassIDException)

    int32_t getClassId() const { return mClassId; }

private:
    int32_t mClassId;
};

BASE_DECLARE_EXCEPTION(ExpressionException, base::core::Exception);
BASE_DECLARE_EXCEPTION(ExpressionSemanticException, ExpressionException);

// Model::findClass found no class with the qualified name. An expression
// error, not a serialization error.
class UnknownClassNameException : public ExpressionSemanticException {
public:
    explicit UnknownClassNameException(const base::core::String& className,
                                       const base::core::Exception* cause = nullptr);
    UnknownClassNameException(const UnknownClassNameException&) = default;
    BASE_EXCEPTION_CLONE(UnknownClassNameException)

    const base::core::String& getClassName() const { return mClassName; }

private:
    base::core::String mClassName;
};

// Raised by an expression evaluator; the invariant check turns it into
// InvariantCouldNotBeEvaluatedException.
BASE_DECLARE_EXCEPTION(ExpressionEvaluationException, base::core::Exception);

// An invariant of an object's class evaluated to false.
class InvariantFailedException : public base::core::Exception {
public:
    InvariantFailedException(ModelObject* object, Expression* invariant, const base::core::Exception* cause = nullptr);
    InvariantFailedException(const InvariantFailedException&);
    ~InvariantFailedException() override;
    BASE_EXCEPTION_CLONE(InvariantFailedException)

    ModelObject* getObject() const { return mObject.get(); }
    Expression* getInvariant() const { return mInvariant.get(); }

private:
    base::core::SmartPtr<ModelObject> mObject;
    base::core::SmartPtr<Expression> mInvariant;
};

// Evaluating an invariant raised an ExpressionEvaluationException.
class InvariantCouldNotBeEvaluatedException : public InvariantFailedException {
public:
    InvariantCouldNotBeEvaluatedException(ModelObject* object, Expression* invariant,
                                          const base::core::Exception* cause = nullptr);
    InvariantCouldNotBeEvaluatedException(const InvariantCouldNotBeEvaluatedException&) = default;
    BASE_EXCEPTION_CLONE(InvariantCouldNotBeEvaluatedException)

    // Always empty.
    const base::core::Exception* getEvaluationFailure() const { return mEvaluationFailure.get(); }

private:
    base::core::SmartPtr<base::core::Exception> mEvaluationFailure;
};

} // namespace ostrel::core

namespace ostrel::path_scanner {

BASE_DECLARE_EXCEPTION(ModelPathException, base::core::Exception);
BASE_DECLARE_EXCEPTION(PathLookupException, ModelPathException);

// An indexed model path names an item past the end.
class PathIndexOutOfRangeException : public PathLookupException {
public:
    explicit PathIndexOutOfRangeException(uint64_t index, const base::core::Exception* cause = nullptr);
    PathIndexOutOfRangeException(const PathIndexOutOfRangeException&) = default;
    BASE_EXCEPTION_CLONE(PathIndexOutOfRangeException)

    uint64_t getIndex() const { return mIndex; }

private:
    uint64_t mIndex;
};

} // namespace ostrel::path_scanner
