// Types made by definitions: the type of a class, of a property's value
// holder, of a list and of a function.
#pragma once

#include "ostrel/core/types/Type.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

class ClassDefinition;

// The type of a class's objects. Created and owned by its class definition,
// to which it points back without a reference. Named by the class's
// qualified name.
class ClassType : public Type {
public:
    explicit ClassType(ClassDefinition* cls) : mClassDefinition(cls) {}

    base::core::String toString() const override;
    // Target is a class type of this class or of one of its superclasses.
    bool isConvertibleTo(const Type* target) const override;
    // The class is not abstract.
    bool isInstantiable() const override;
    bool isConvertibleToString() const override { return false; }
    // The class definition's members; no "string" member.
    void getMembers(TypeMemberList& out) override;
    // Source unchanged: an instance of a subclass serves as it is.
    base::core::SmartPtr<Expression> createTypeConversion(Expression* source, Type* target) override;

    ClassDefinition* getClassDefinition() const { return mClassDefinition; }

private:
    ClassDefinition* mClassDefinition;
};

// The type of a property's value holder, named "value<" + the wrapped type's
// name + ">". Offers the "value" attribute and the "value" operation.
class ValueType : public Type {
public:
    class ValueAttributeDefinition;
    class SetValueOperationDefinition;

    explicit ValueType(Type* valueType);
    ~ValueType() override;

    base::core::String toString() const override;
    // Other is a value type over an equal type.
    bool equals(const Type* other) const override;
    bool isConvertibleTo(const Type* target) const override { return equals(target); }
    // "string", then the "value" attribute, then the "value" operation.
    void getMembers(TypeMemberList& out) override;

    Type* getValueType() const { return mValueType.get(); }
    ValueAttributeDefinition* getValueMember() const;
    SetValueOperationDefinition* getSetValueOperation() const;

private:
    base::core::SmartPtr<Type> mValueType;
    base::core::SmartPtr<ValueAttributeDefinition> mValueMember;
    base::core::SmartPtr<SetValueOperationDefinition> mSetValueOperation;
};

// Named "list<" + the element type's name + ">".
class ListType : public Type {
public:
    explicit ListType(Type* elementType) : mElementType(elementType) {}

    base::core::String toString() const override;
    // A new list type over the element type's copy.
    base::core::SmartPtr<Type> copy() override;
    // Other is a list type over an equal element type.
    bool equals(const Type* other) const override;
    // Target is a list type whose element type this element type converts to.
    bool isConvertibleTo(const Type* target) const override;

    Type* getElementType() const { return mElementType.get(); }

private:
    base::core::SmartPtr<Type> mElementType;
};

// Named "(" + the parameter types' names with no separator + ") => " + the
// result type's name.
class FunctionType : public Type {
public:
    FunctionType(std::vector<base::core::SmartPtr<Type>> parameterTypes, Type* resultType);
    ~FunctionType() override;

    base::core::String toString() const override;
    // Other is a function type over the identical parameter type objects with
    // an equal result type.
    bool equals(const Type* other) const override;
    // Target is a function type with as many parameters, each of target's
    // parameter types converting to this one's, and this result type
    // converting to target's.
    bool isConvertibleTo(const Type* target) const override;

    const std::vector<base::core::SmartPtr<Type>>& getParameterTypes() const { return mParameterTypes; }
    uint64_t getParameterCount() const { return mParameterTypes.size(); }
    // The caller keeps the index below getParameterCount.
    Type* getParameterType(uint64_t index) const { return mParameterTypes[index].get(); }
    Type* getResultType() const { return mResultType.get(); }

private:
    std::vector<base::core::SmartPtr<Type>> mParameterTypes;
    base::core::SmartPtr<Type> mResultType;
};

// The "value" attribute of a value type: the wrapped value.
class ValueType::ValueAttributeDefinition : public BuiltinTypeAttributeDefinition {
public:
    explicit ValueAttributeDefinition(Type* valueType);
    ~ValueAttributeDefinition() override;
    // The wrapped type.
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<Expression> createExpression(Expression* target) override;

private:
    base::core::SmartPtr<Type> mValueType;
};

// The "value" operation of a value type: void value(<wrapped type> value).
class ValueType::SetValueOperationDefinition : public BuiltinTypeOperationDefinition {
public:
    explicit SetValueOperationDefinition(Type* valueType);
    base::core::SmartPtr<Expression> createExpression(Expression* target) override;
};

} // namespace ostrel::core
