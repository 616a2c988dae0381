#include "ostrel/core/types/Type.h"

#include "ostrel/core/registry/BuiltinParameterDefinition.h"
#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/Expression.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "base/core/object/Assert.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

SmartPtr<Type> Type::copy() { return SmartPtr<Type>(this); }

bool Type::isConvertibleTo(const Type* target) const { return target == this; }

bool Type::isAssignableFrom(const Type* source) const { return source->isConvertibleTo(this); }

bool Type::isInstantiable() const { return true; }

bool Type::equals(const Type* other) const { return other == this; }

void Type::getMembers(TypeMemberList& out)
{
    if (isConvertibleToString())
        out.emplace_back(new StringAttributeDefinition(this));
}

bool Type::isConvertibleToString() const { return true; }

SmartPtr<Expression> Type::createConvertToStringExpression(Expression*, TypeMemberDefinition*)
{
    BASE_ILLEGAL_STATE(toString() + " should override createConvertToStringExpression");
}

SmartPtr<TypeMemberDefinition> Type::findMember(const String& name)
{
    TypeMemberList members;
    getMembers(members);
    for (SmartPtr<TypeMemberDefinition>& member : members) {
        if (member->getName().equals(name))
            return member;
    }
    return nullptr;
}

SmartPtr<Expression> Type::createTypeConversion(Expression*, Type* target)
{
    BASE_ILLEGAL_STATE(toString() + " needs to override createTypeConversion to convert to " + target->toString());
}

// ---- built-in members ---------------------------------------------------

BuiltinParameterDefinition::BuiltinParameterDefinition(const String& name, Type* type)
    : ParameterDefinition(name), mType(type)
{
}

BuiltinParameterDefinition::~BuiltinParameterDefinition() = default;

SmartPtr<Type> BuiltinParameterDefinition::getType() const { return mType; }

BuiltinTypeOperationDefinition::BuiltinTypeOperationDefinition(const String& name, Type* resultType)
    : BuiltinTypeMemberDefinition(name), mResultType(resultType)
{
}

BuiltinTypeOperationDefinition::~BuiltinTypeOperationDefinition() = default;

SmartPtr<Type> BuiltinTypeOperationDefinition::getType() const
{
    std::vector<SmartPtr<Type>> parameterTypes;
    parameterTypes.reserve(mParameters.size());
    for (const SmartPtr<BuiltinParameterDefinition>& p : mParameters)
        parameterTypes.push_back(p->getType());
    return SmartPtr<Type>(new FunctionType(std::move(parameterTypes), mResultType.get()));
}

void BuiltinTypeOperationDefinition::addParameter(const String& name, Type* type)
{
    mParameters.emplace_back(new BuiltinParameterDefinition(name, type));
}

String BuiltinTypeOperationDefinition::toString() const
{
    StringBuilder b;
    if (mResultType)
        b.append(mResultType->toString());
    b.append(U' ').append(mName).append(U'(');
    for (size_t i = 0; i < mParameters.size(); ++i) {
        if (i > 0)
            b.append(", ");
        const SmartPtr<Type> type = mParameters[i]->getType();
        b.append(type ? type->toString() : String("null"));
        b.append(U' ').append(mParameters[i]->getName());
    }
    b.append(U')');
    return String(b);
}

Type::StringAttributeDefinition::StringAttributeDefinition(Type* owningType)
    : BuiltinTypeAttributeDefinition("string"), mOwningType(owningType)
{
}

Type::StringAttributeDefinition::~StringAttributeDefinition() = default;

SmartPtr<Type> Type::StringAttributeDefinition::getType() const { return SmartPtr<Type>(StringType::instance()); }

SmartPtr<Expression> Type::StringAttributeDefinition::createExpression(Expression* target)
{
    return mOwningType->createConvertToStringExpression(target, this);
}

} // namespace ostrel::core
