/*
 * Keeps an operation's parameters in call order and derives its function type from them;
 * addParameter makes the link through which a parameter finds its module.
 */
#include "ostrel/core/registry/OperationDefinition.h"

#include "ostrel/core/objects/Operation.h"
#include "ostrel/core/types/CompositeTypes.h"

namespace ostrel::core {

using base::core::SmartPtr;

ModuleDefinition* ParameterDefinition::getModule() const { return mOperation ? mOperation->getModule() : nullptr; }

OperationDefinition::~OperationDefinition() = default;

SmartPtr<Type> OperationDefinition::getType() const
{
    std::vector<SmartPtr<Type>> parameterTypes;
    parameterTypes.reserve(mParameters.size());
    for (const SmartPtr<ParameterDefinition>& p : mParameters)
        parameterTypes.push_back(p->getType());
    return SmartPtr<Type>(new FunctionType(std::move(parameterTypes), getReturnType()));
}

void OperationDefinition::createMember(SmartPtr<Member>& out, ModelObject* object)
{
    out.reset(new Operation(object, this));
}

void OperationDefinition::addParameter(ParameterDefinition* parameter)
{
    // The list holds a counted reference while the link back is a plain pointer, so the two do not
    // keep each other alive.
    mParameters.emplace_back(parameter);
    parameter->mOperation = this;
}

} // namespace ostrel::core
