// The 17 process-wide primitive types.
//
// Each class has exactly one instance, reached through instance(). The
// instances are constant-initialised (usable from any static initialiser),
// never destroyed, survive any number of counted references being dropped,
// and are compared by identity.
#pragma once

#include "ostrel/core/types/Type.h"

namespace ostrel::core {

template <typename T>
union Immortal;

// A type with a fixed name whose one instance lives for the whole process.
class SingletonType : public Type {
public:
    base::core::String toString() const override;
    bool onLastReferenceReleased() override { return false; }

protected:
    constexpr explicit SingletonType(const char* name) : mName(name) {}

private:
    const char* mName;
};

// The instance accessor and the private constructor of a singleton type.
#define OSTREL_SINGLETON_TYPE(Class, Base, name)                                                                       \
public:                                                                                                                \
    static Class* instance();                                                                                          \
                                                                                                                       \
private:                                                                                                               \
    template <typename>                                                                                                \
    friend union ::ostrel::core::Immortal;                                                                             \
    constexpr Class() : Base(name) {}

// "void": converts to nothing but itself and has no instances.
class VoidType final : public SingletonType {
    OSTREL_SINGLETON_TYPE(VoidType, SingletonType, "void")

public:
    bool isInstantiable() const override { return false; }
};

class PrimitiveType : public SingletonType {
protected:
    using SingletonType::SingletonType;
};

class BoolType final : public PrimitiveType {
    OSTREL_SINGLETON_TYPE(BoolType, PrimitiveType, "bool")

public:
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* target,
                                                                     TypeMemberDefinition* member) override;
};

class StringType final : public PrimitiveType {
    OSTREL_SINGLETON_TYPE(StringType, PrimitiveType, "string")
};

class NumericType : public PrimitiveType {
protected:
    using PrimitiveType::PrimitiveType;
};

class IntegerType : public NumericType {
protected:
    using NumericType::NumericType;
};

class RealType : public NumericType {
protected:
    using NumericType::NumericType;
};

// Converts to itself, int64, float and double.
class Int32Type final : public IntegerType {
    OSTREL_SINGLETON_TYPE(Int32Type, IntegerType, "int32")

public:
    bool isConvertibleTo(const Type* target) const override;
    void getMembers(TypeMemberList& out) override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* target,
                                                                     TypeMemberDefinition* member) override;
    base::core::SmartPtr<Expression> createTypeConversion(Expression* source, Type* target) override;

private:
    // The conversion members; no conversion expressions exist for int32, so
    // the slots stay empty and int32 converts to nothing in expressions.
    base::core::SmartPtr<TypeMemberDefinition> mToDouble;
    base::core::SmartPtr<TypeMemberDefinition> mToFloat;
    base::core::SmartPtr<TypeMemberDefinition> mToInt64;
};

class Int64Type final : public IntegerType {
    OSTREL_SINGLETON_TYPE(Int64Type, IntegerType, "int64")

public:
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* target,
                                                                     TypeMemberDefinition* member) override;
};

// Converts to itself and double; offers the "double" member.
class FloatType final : public RealType {
    OSTREL_SINGLETON_TYPE(FloatType, RealType, "float")

public:
    class DoubleAttributeDefinition;

    bool isConvertibleTo(const Type* target) const override;
    void getMembers(TypeMemberList& out) override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* target,
                                                                     TypeMemberDefinition* member) override;
    base::core::SmartPtr<Expression> createTypeConversion(Expression* source, Type* target) override;

private:
    // The conversion member; like those of int32 it stays empty.
    base::core::SmartPtr<TypeMemberDefinition> mToDouble;
};

// Offers the "round_int32" member.
class DoubleType final : public RealType {
    OSTREL_SINGLETON_TYPE(DoubleType, RealType, "double")

public:
    class RoundInt32Attribute;

    void getMembers(TypeMemberList& out) override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* target,
                                                                     TypeMemberDefinition* member) override;
};

class ArrayType : public PrimitiveType {
public:
    // The int32 type.
    virtual Type* getIndexType() const;

protected:
    using PrimitiveType::PrimitiveType;
};

#define OSTREL_ARRAY_TYPE(Class, name)                                                                                 \
    class Class final : public ArrayType {                                                                             \
        OSTREL_SINGLETON_TYPE(Class, ArrayType, name)                                                                  \
    }

OSTREL_ARRAY_TYPE(BoolArrayType, "bool[]");
OSTREL_ARRAY_TYPE(ByteArrayType, "byte[]");
OSTREL_ARRAY_TYPE(Int16ArrayType, "int16[]");
OSTREL_ARRAY_TYPE(Int32ArrayType, "int32[]");
OSTREL_ARRAY_TYPE(Int64ArrayType, "int64[]");
OSTREL_ARRAY_TYPE(FloatArrayType, "float[]");
OSTREL_ARRAY_TYPE(DoubleArrayType, "double[]");
OSTREL_ARRAY_TYPE(StringArrayType, "string[]");

#undef OSTREL_ARRAY_TYPE

class UUIDType final : public SingletonType {
    OSTREL_SINGLETON_TYPE(UUIDType, SingletonType, "UUID")
};

class ModelPathType final : public SingletonType {
    OSTREL_SINGLETON_TYPE(ModelPathType, SingletonType, "model_path")
};

#undef OSTREL_SINGLETON_TYPE

// The "double" member of float.
class FloatType::DoubleAttributeDefinition : public BuiltinTypeAttributeDefinition {
public:
    DoubleAttributeDefinition();
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<Expression> createExpression(Expression* target) override;
};

// The "round_int32" member of double.
class DoubleType::RoundInt32Attribute : public BuiltinTypeAttributeDefinition {
public:
    RoundInt32Attribute();
    // The int32 type: the member's value is the rounded number.
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<Expression> createExpression(Expression* target) override;
};

} // namespace ostrel::core
