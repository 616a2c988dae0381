// Types describe the values of definitions for the expression layer: which
// types convert into which, which built-in members a value offers, and how
// an expression that uses such a member is built.
//
// Types are immutable. The primitive types are process-wide singletons
// (PrimitiveTypes.h) compared by identity; class, value, list and function
// types (CompositeTypes.h) are made by the definitions that need them. Any
// thread may read a type.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

class BuiltinParameterDefinition;
class Expression;
class TypeMemberDefinition;

using TypeMemberList = std::vector<base::core::SmartPtr<TypeMemberDefinition>>;

class Type : public base::core::Object {
public:
    class StringAttributeDefinition;

    // toString answers the type's name.

    // The type itself; a list type answers a new list type over its element
    // type's copy.
    virtual base::core::SmartPtr<Type> copy();
    virtual bool isConvertibleTo(const Type* target) const;
    // source->isConvertibleTo(this).
    virtual bool isAssignableFrom(const Type* source) const;
    virtual bool isInstantiable() const;
    virtual bool equals(const Type* other) const;
    // Appends the built-in members; here the "string" member when the type
    // converts to a string.
    virtual void getMembers(TypeMemberList& out);
    virtual bool isConvertibleToString() const;
    // The expression that turns the value of target into a string. Here an
    // illegal-state abort.
    virtual base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* target,
                                                                             TypeMemberDefinition* member);
    // The first of getMembers whose name equals the name, or null.
    virtual base::core::SmartPtr<TypeMemberDefinition> findMember(const base::core::String& name);
    // The expression that converts the value of source to target. Here an
    // illegal-state abort.
    virtual base::core::SmartPtr<Expression> createTypeConversion(Expression* source, Type* target);

protected:
    constexpr Type() = default;
};

// A member that a type offers to expressions ("string", "value", ...).
class TypeMemberDefinition : public base::core::Object {
public:
    virtual const base::core::String& getName() const = 0;
    // The type of the member's value.
    virtual base::core::SmartPtr<Type> getType() const = 0;
    // The expression that applies the member to target.
    virtual base::core::SmartPtr<Expression> createExpression(Expression* target) = 0;
};

class BuiltinTypeMemberDefinition : public TypeMemberDefinition {
public:
    explicit BuiltinTypeMemberDefinition(const base::core::String& name) : mName(name) {}
    const base::core::String& getName() const override { return mName; }

protected:
    base::core::String mName;
};

class BuiltinTypeAttributeDefinition : public BuiltinTypeMemberDefinition {
public:
    using BuiltinTypeMemberDefinition::BuiltinTypeMemberDefinition;
};

class BuiltinTypeOperationDefinition : public BuiltinTypeMemberDefinition {
public:
    BuiltinTypeOperationDefinition(const base::core::String& name, Type* resultType);
    ~BuiltinTypeOperationDefinition() override;

    // A new function type over the parameters' types and the result type.
    base::core::SmartPtr<Type> getType() const override;
    void addParameter(const base::core::String& name, Type* type);
    uint64_t getParameterCount() const { return mParameters.size(); }
    // "void value(int32 value)": result, name, then each parameter's type
    // (or "null") and name, separated by ", ".
    base::core::String toString() const override;

private:
    base::core::SmartPtr<Type> mResultType;
    std::vector<base::core::SmartPtr<BuiltinParameterDefinition>> mParameters;
};

// The "string" member of every type but class types.
class Type::StringAttributeDefinition : public BuiltinTypeAttributeDefinition {
public:
    explicit StringAttributeDefinition(Type* owningType);
    ~StringAttributeDefinition() override;
    // The string type.
    base::core::SmartPtr<Type> getType() const override;
    // The owning type's createConvertToStringExpression(target, this).
    base::core::SmartPtr<Expression> createExpression(Expression* target) override;

private:
    base::core::SmartPtr<Type> mOwningType;
};

} // namespace ostrel::core
