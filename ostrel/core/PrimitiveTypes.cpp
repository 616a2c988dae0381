/*
 * Provides the shared instances of the built-in types and the rules for converting between the
 * numeric ones. Types are compared by address, so the checks here hold only for objects obtained
 * through instance(). For int32 and float, isConvertibleTo says whether a conversion is allowed,
 * getMembers lists conversions as members, and createTypeConversion asks the matching member
 * definition to build the expression. The string conversions and the attributes defined here end
 * in expressionMissing, which does not return.
 */
#include "ostrel/core/PrimitiveTypes.h"

#include "ostrel/core/Expression.h"
#include "ostrel/core/Immortal.h"

#include "base/core/Assert.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The built-in member accesses and string conversions are expression
// classes; until they exist, building one is a broken contract.
[[noreturn]] void expressionMissing(const char* expression)
{
    // This must leave by some way other than returning: the callers have no return statement of
    // their own, and returning from a [[noreturn]] function is undefined behaviour.
    BASE_NOT_IMPLEMENTED(String(expression) + " is not available");
}

} // namespace

String SingletonType::toString() const { return String(mName); }

// ---- instances ----------------------------------------------------------

#define OSTREL_SINGLETON_INSTANCE(Class)          \
    namespace {                                   \
    constinit Immortal<Class> g##Class;           \
    }                                             \
    Class* Class::instance() { return g##Class.get(); }

// Each use defines one file-local object and the instance() that hands it out. With constinit the
// object is initialized at compile time, so instance() also works from static initializers in
// other source files; a constructor that cannot be evaluated then fails to compile.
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

SmartPtr<Expression> BoolType::createConvertToStringExpression(Expression*, TypeMemberDefinition*)
{
    expressionMissing("BoolToStringExpression");
}

// ---- int32 --------------------------------------------------------------

bool Int32Type::isConvertibleTo(const Type* target) const
{
    // Float is accepted although it cannot hold every int32: 16777217 becomes 16777216.
    return target == this || target == Int64Type::instance() || target == FloatType::instance()
           || target == DoubleType::instance();
}

void Int32Type::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    // The loop goes over the addresses of the slots, so no reference counts change until an entry
    // is copied into out. Empty slots are left out, which keeps null entries from reaching the
    // caller.
    for (const SmartPtr<TypeMemberDefinition>* slot : {&mToDouble, &mToFloat, &mToInt64}) {
        if (*slot)
            out.push_back(*slot);
    }
}

SmartPtr<Expression> Int32Type::createConvertToStringExpression(Expression*, TypeMemberDefinition*)
{
    expressionMissing("Int32ToStringExpression");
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
    // Two checks are needed: slot is null when the target matched none of the three types, and
    // *slot is null when the matching member definition is not set.
    if (slot && *slot)
        return (*slot)->createExpression(source);
    // BoolType::instance() as target, for example, leaves slot null and ends here.
    BASE_ILLEGAL_STATE(String("Cannot convert from int32 to ") + target->toString());
}

// ---- int64 --------------------------------------------------------------

SmartPtr<Expression> Int64Type::createConvertToStringExpression(Expression*, TypeMemberDefinition*)
{
    expressionMissing("Int64ToStringExpression");
}

// ---- float --------------------------------------------------------------

bool FloatType::isConvertibleTo(const Type* target) const
{
    // Widening only: Int32Type::instance() as target gives false.
    return target == this || target == DoubleType::instance();
}

void FloatType::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    // A new attribute object is made on each call, so callers cannot compare entries of two lists
    // by address. Int32Type instead lists the definitions it keeps.
    out.emplace_back(new DoubleAttributeDefinition());
}

SmartPtr<Expression> FloatType::createConvertToStringExpression(Expression*, TypeMemberDefinition*)
{
    expressionMissing("FloatToStringExpression");
}

SmartPtr<Expression> FloatType::createTypeConversion(Expression* source, Type* target)
{
    // Double is handled here only while mToDouble is set; otherwise it takes the base path like
    // any other target.
    if (target == DoubleType::instance() && mToDouble)
        return mToDouble->createExpression(source);
    return Type::createTypeConversion(source, target);
}

FloatType::DoubleAttributeDefinition::DoubleAttributeDefinition() : BuiltinTypeAttributeDefinition("double") {}

SmartPtr<Type> FloatType::DoubleAttributeDefinition::getType() const
{
    return SmartPtr<Type>(DoubleType::instance());
}

SmartPtr<Expression> FloatType::DoubleAttributeDefinition::createExpression(Expression*)
{
    expressionMissing("FloatToDoubleExpression");
}

// ---- double -------------------------------------------------------------

void DoubleType::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    // Narrowing to int32 is offered as a named member, and getType of that member reports
    // Int32Type as the result.
    out.emplace_back(new RoundInt32Attribute());
}

SmartPtr<Expression> DoubleType::createConvertToStringExpression(Expression*, TypeMemberDefinition*)
{
    expressionMissing("DoubleToStringExpression");
}

DoubleType::RoundInt32Attribute::RoundInt32Attribute() : BuiltinTypeAttributeDefinition("round_int32") {}

SmartPtr<Type> DoubleType::RoundInt32Attribute::getType() const { return SmartPtr<Type>(Int32Type::instance()); }

SmartPtr<Expression> DoubleType::RoundInt32Attribute::createExpression(Expression*)
{
    expressionMissing("RoundDoubleToInt32Expression");
}

// ---- arrays -------------------------------------------------------------

Type* ArrayType::getIndexType() const { return Int32Type::instance(); }

} // namespace ostrel::core
