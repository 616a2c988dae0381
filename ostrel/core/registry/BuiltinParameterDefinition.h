// A parameter of a built-in operation of a type: a name and a type.
#pragma once

#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/types/Type.h"

namespace ostrel::core {

class BuiltinParameterDefinition : public ParameterDefinition {
public:
    BuiltinParameterDefinition(const base::core::String& name, Type* type);
    ~BuiltinParameterDefinition() override;
    base::core::SmartPtr<Type> getType() const override;

private:
    base::core::SmartPtr<Type> mType;
};

} // namespace ostrel::core
