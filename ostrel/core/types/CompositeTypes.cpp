/*
 * Gives class, value, list and function types their names, their equality and conversion rules,
 * and their members. The rules recurse: a list, value or function type asks the types it is built
 * from, so nested types need no special handling, while a class type asks its class definition.
 * Conversion has a direction, from this type to the target, and a null or different kind of target
 * fails the cast and gives false. Value types also build their two members once, in the
 * constructor, and those members create the expression nodes that read or set the value.
 */
#include "ostrel/core/types/CompositeTypes.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/MemberDefinition.h"
#include "ostrel/core/types/Expression.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "base/core/object/Assert.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

[[noreturn]] void expressionMissing(const char* expression)
{
    BASE_NOT_IMPLEMENTED(String(expression) + " is not available");
}

// A member of a class seen as a member of its class type.
class ClassMemberTypeMember final : public TypeMemberDefinition {
public:
    // Holds a reference to the wrapped member, so the wrapper stays usable for as long as someone
    // keeps it.
    explicit ClassMemberTypeMember(MemberDefinition* member) : mMember(member) {}
    const String& getName() const override { return mMember->getName(); }
    SmartPtr<Type> getType() const override { return mMember->getType(); }
    SmartPtr<Expression> createExpression(Expression*) override { expressionMissing("MemberAccess"); }

private:
    SmartPtr<MemberDefinition> mMember;
};

} // namespace

// ---- class types --------------------------------------------------------

String ClassType::toString() const { return mClassDefinition->getQualifiedName(); }

// Works upwards only: a class type converts to the type of its superclass, but the superclass type
// does not convert back.
bool ClassType::isConvertibleTo(const Type* target) const
{
    const auto* classTarget = dynamic_cast<const ClassType*>(target);
    return classTarget && mClassDefinition->isSubclassOf(classTarget->mClassDefinition);
}

bool ClassType::isInstantiable() const { return !mClassDefinition->isAbstract(); }

void ClassType::getMembers(TypeMemberList& out)
{
    // Makes new wrappers on each call, so two calls give different member objects for the same
    // member. The list is appended to, not cleared.
    for (const SmartPtr<MemberDefinition>& member : mClassDefinition->getMembers())
        out.emplace_back(new ClassMemberTypeMember(member.get()));
}

// The target can be ignored because no conversion node is needed; the result is another reference
// to the source expression itself.
SmartPtr<Expression> ClassType::createTypeConversion(Expression* source, Type*) { return SmartPtr<Expression>(source); }

// ---- value types --------------------------------------------------------

ValueType::ValueType(Type* valueType)
    : mValueType(valueType),
      mValueMember(new ValueAttributeDefinition(valueType)),
      mSetValueOperation(new SetValueOperationDefinition(valueType))
{
}

// Defined here, where the nested member classes held by the smart pointers are complete; inside
// the class they are only declared.
ValueType::~ValueType() = default;

String ValueType::toString() const { return String("value<") + mValueType->toString() + ">"; }

// Compares structure, so two value types created separately over equal types are equal. The
// identity test just saves the recursion.
bool ValueType::equals(const Type* other) const
{
    if (other == this)
        return true;
    const auto* valueOther = dynamic_cast<const ValueType*>(other);
    return valueOther && mValueType->equals(valueOther->mValueType.get());
}

void ValueType::getMembers(TypeMemberList& out)
{
    Type::getMembers(out);
    // Hands out the stored definitions, so repeated calls give the same two objects, unlike the
    // wrappers of a class type.
    out.emplace_back(mValueMember.get());
    out.emplace_back(mSetValueOperation.get());
}

// The pointer is borrowed: the value type holds the definition, and a caller that outlives the
// type needs its own reference.
ValueType::ValueAttributeDefinition* ValueType::getValueMember() const { return mValueMember.get(); }

ValueType::SetValueOperationDefinition* ValueType::getSetValueOperation() const { return mSetValueOperation.get(); }

ValueType::ValueAttributeDefinition::ValueAttributeDefinition(Type* valueType)
    : BuiltinTypeAttributeDefinition("value"), mValueType(valueType)
{
}

ValueType::ValueAttributeDefinition::~ValueAttributeDefinition() = default;

SmartPtr<Type> ValueType::ValueAttributeDefinition::getType() const { return mValueType; }

SmartPtr<Expression> ValueType::ValueAttributeDefinition::createExpression(Expression* target)
{
    return SmartPtr<Expression>(new GetValueExpression(target, this));
}

// Shares the name "value" with the attribute; the two differ in kind. Reading goes through the
// attribute, which has the wrapped type, and setting through this operation, which takes the
// wrapped type and returns void.
ValueType::SetValueOperationDefinition::SetValueOperationDefinition(Type* valueType)
    : BuiltinTypeOperationDefinition("value", VoidType::instance())
{
    addParameter("value", valueType);
}

SmartPtr<Expression> ValueType::SetValueOperationDefinition::createExpression(Expression* target)
{
    return SmartPtr<Expression>(new SetValueExpression(target, this));
}

// ---- list types ---------------------------------------------------------

String ListType::toString() const { return String("list<") + mElementType->toString() + ">"; }

// Copies the element type through its own copy method, so a list of lists gets new list types at
// both levels. The temporary pointer lives until the end of the statement, long enough for the new
// list to take its own reference.
SmartPtr<Type> ListType::copy() { return SmartPtr<Type>(new ListType(mElementType->copy().get())); }

bool ListType::equals(const Type* other) const
{
    if (other == this)
        return true;
    const auto* listOther = dynamic_cast<const ListType*>(other);
    return listOther && mElementType->equals(listOther->mElementType.get());
}

bool ListType::isConvertibleTo(const Type* target) const
{
    const auto* listTarget = dynamic_cast<const ListType*>(target);
    // Follows the element types: a list of a subclass converts to a list of its superclass, and
    // not the other way round.
    return listTarget && mElementType->isConvertibleTo(listTarget->mElementType.get());
}

// ---- function types -----------------------------------------------------

FunctionType::FunctionType(std::vector<SmartPtr<Type>> parameterTypes, Type* resultType)
    : mParameterTypes(std::move(parameterTypes)), mResultType(resultType)
{
}

FunctionType::~FunctionType() = default;

// With parameter types named A and B and result type C this gives "(AB) => C"; without parameters
// it gives "() => C".
String FunctionType::toString() const
{
    StringBuilder b("(");
    for (const SmartPtr<Type>& p : mParameterTypes)
        b.append(p->toString());
    b.append(") => ").append(mResultType->toString());
    return String(b);
}

bool FunctionType::equals(const Type* other) const
{
    if (other == this)
        return true;
    const auto* f = dynamic_cast<const FunctionType*>(other);
    // Comparing the counts first keeps the shared index below within both vectors.
    if (!f || f->mParameterTypes.size() != mParameterTypes.size())
        return false;
    for (size_t i = 0; i < mParameterTypes.size(); ++i) {
        // Parameters are compared by address, the result type by equals. Two separate but equal
        // list types as parameters therefore make the function types unequal, while the same pair
        // as result types does not.
        if (mParameterTypes[i].get() != f->mParameterTypes[i].get())
            return false;
    }
    return mResultType->equals(f->mResultType.get());
}

bool FunctionType::isConvertibleTo(const Type* target) const
{
    const auto* f = dynamic_cast<const FunctionType*>(target);
    if (!f || f->mParameterTypes.size() != mParameterTypes.size())
        return false;
    for (size_t i = 0; i < mParameterTypes.size(); ++i) {
        // The direction is reversed for parameters, since callers pass arguments of the target's
        // types. A function that takes a superclass and returns a subclass thus converts to one
        // that takes the subclass and returns the superclass.
        if (!f->mParameterTypes[i]->isConvertibleTo(mParameterTypes[i].get()))
            return false;
    }
    return mResultType->isConvertibleTo(f->mResultType.get());
}

} // namespace ostrel::core
