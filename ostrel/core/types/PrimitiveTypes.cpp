#include "ostrel/core/types/PrimitiveTypes.h"

#include "ostrel/core/registry/Immortal.h"
#include "ostrel/core/types/Expression.h"

#include "base/core/object/Assert.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

// A literal of the type becomes its text at once; anything else is converted
// when evaluated.
template <typename LiteralClass, typename Conversion>
SmartPtr<Expression> toStringExpression(Expression* target, TypeMemberDefinition* member)
{
    if (dynamic_cast<LiteralClass*>(target))
        return SmartPtr<Expression>(new StringLiteral(target->toString()));
    return SmartPtr<Expression>(new Conversion(target, member));
}

} // namespace

String SingletonType::toString() const { return String(mName); }

// ---- instances ----------------------------------------------------------

#define OSTREL_SINGLETON_INSTANCE(Class)                                                                               \
    namespace {                                                                                                        \
    constinit Immortal<Class> g##Class;                                                                                \
    }                                                                                                                  \
    Class* Class::instance() { return g##Class.get(); }

OSTREL_SINGLETON_INSTANCE(VoidType)
OSTREL_SINGLETON_INSTANCE(BoolType)
OSTREL_SINGLETON_INSTANCE(StringType)
OSTREL_SINGLETON_INSTANCE(Int32Type)
OSTREL_SINGLETON_INSTANCE(Int64Type)
OSTREL_SINGLETON_INSTANCE(FloatType)
OSTREL_SINGLETON_INSTANCE(DoubleType)
OSTREL_SINGLETON_INSTANCE(UUIDType)
OSTREL_SINGLETON_INSTANCE(ModelPathType)
OSTREL_SINGLETON_INSTANCE(BoolArrayType)
OSTREL_SINGLETON_INSTANCE(ByteArrayType)
OSTREL_SINGLETON_INSTANCE(Int16ArrayType)
OSTREL_SINGLETON_INSTANCE(Int32ArrayType)
OSTREL_SINGLETON_INSTANCE(Int64ArrayType)
OSTREL_SINGLETON_INSTANCE(FloatArrayType)
OSTREL_SINGLETON_INSTANCE(DoubleArrayType)
OSTREL_SINGLETON_INSTANCE(StringArrayType)

#undef OSTREL_SINGLETON_INSTANCE

// ---- bool ---------------------------------------------------------------

SmartPtr<Expression> BoolType::createConvertToStringExpression(Expression* target, TypeMemberDefinition* member)
{
    return SmartPtr<Expression>(new BoolToStringExpression(target, member));
}

// ---- int32 --------------------------------------------------------------

bool Int32Type::isConvertibleTo(const Type* target) const
{
    return target == this || target == Int64Type::instance() || target == FloatType::instance() ||
           target == DoubleType::instance();
}

void Int32Type::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    for (const SmartPtr<TypeMemberDefinition>* slot : {&mToDouble, &mToFloat, &mToInt64}) {
        if (*slot)
            out.push_back(*slot);
    }
}

SmartPtr<Expression> Int32Type::createConvertToStringExpression(Expression* target, TypeMemberDefinition* member)
{
    return toStringExpression<Int32Literal, Int32ToStringExpression>(target, member);
}

SmartPtr<Expression> Int32Type::createTypeConversion(Expression* source, Type* target)
{
    const SmartPtr<TypeMemberDefinition>* slot = nullptr;
    if (target == DoubleType::instance())
        slot = &mToDouble;
    else if (target == FloatType::instance())
        slot = &mToFloat;
    else if (target == Int64Type::instance())
        slot = &mToInt64;
    if (slot && *slot)
        return (*slot)->createExpression(source);
    BASE_ILLEGAL_STATE(String("Cannot convert from int32 to ") + target->toString());
}

// ---- int64 --------------------------------------------------------------

SmartPtr<Expression> Int64Type::createConvertToStringExpression(Expression* target, TypeMemberDefinition* member)
{
    return toStringExpression<Int64Literal, Int64ToStringExpression>(target, member);
}

// ---- float --------------------------------------------------------------

bool FloatType::isConvertibleTo(const Type* target) const { return target == this || target == DoubleType::instance(); }

void FloatType::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    out.emplace_back(new DoubleAttributeDefinition());
}

SmartPtr<Expression> FloatType::createConvertToStringExpression(Expression* target, TypeMemberDefinition* member)
{
    return toStringExpression<FloatLiteral, FloatToStringExpression>(target, member);
}

SmartPtr<Expression> FloatType::createTypeConversion(Expression* source, Type* target)
{
    if (target == DoubleType::instance() && mToDouble)
        return mToDouble->createExpression(source);
    return Type::createTypeConversion(source, target);
}

FloatType::DoubleAttributeDefinition::DoubleAttributeDefinition() : BuiltinTypeAttributeDefinition("double") {}

SmartPtr<Type> FloatType::DoubleAttributeDefinition::getType() const { return SmartPtr<Type>(DoubleType::instance()); }

SmartPtr<Expression> FloatType::DoubleAttributeDefinition::createExpression(Expression* target)
{
    return SmartPtr<Expression>(new FloatToDoubleExpression(target, this));
}

// ---- double -------------------------------------------------------------

void DoubleType::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    out.emplace_back(new RoundInt32Attribute());
}

SmartPtr<Expression> DoubleType::createConvertToStringExpression(Expression* target, TypeMemberDefinition* member)
{
    return toStringExpression<DoubleLiteral, DoubleToStringExpression>(target, member);
}

DoubleType::RoundInt32Attribute::RoundInt32Attribute() : BuiltinTypeAttributeDefinition("round_int32") {}

SmartPtr<Type> DoubleType::RoundInt32Attribute::getType() const { return SmartPtr<Type>(Int32Type::instance()); }

SmartPtr<Expression> DoubleType::RoundInt32Attribute::createExpression(Expression* target)
{
    return SmartPtr<Expression>(new RoundDoubleToInt32Expression(target, this));
}

// ---- arrays -------------------------------------------------------------

Type* ArrayType::getIndexType() const { return Int32Type::instance(); }

} // namespace ostrel::core
