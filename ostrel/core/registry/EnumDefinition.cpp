#include "ostrel/core/registry/EnumDefinition.h"

#include "ostrel/core/registry/ModuleDefinition.h"
#include "ostrel/core/types/Type.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

EnumDefinition::~EnumDefinition() = default;

SmartPtr<Type> EnumDefinition::getType() const { return mType; }

String EnumDefinition::getQualifiedName() const
{
    if (!mModule)
        return String();
    StringBuilder b(mModule->getName());
    b.append(U'.').append(mName);
    return String(b);
}

Type* EnumDefinition::getValueType() const { return mValueType.get(); }

EnumValueDefinition* EnumDefinition::findValueDefinitionById(int32_t valueId) const
{
    for (const SmartPtr<EnumValueDefinition>& d : mValues) {
        if (d->getValueId() == valueId)
            return d.get();
    }
    return nullptr;
}

EnumValueDefinition* EnumDefinition::findValueDefinitionByName(String name) const
{
    for (const SmartPtr<EnumValueDefinition>& d : mValues) {
        if (d->getName().equals(name))
            return d.get();
    }
    return nullptr;
}

void EnumDefinition::addValue(EnumValue* value) { mValues.emplace_back(new EnumValueDefinition(this, value)); }

EnumValueDefinition::EnumValueDefinition(EnumDefinition* enumDefinition, EnumValue* value)
    : DefinitionWithType(value->getName()), mEnumDefinition(enumDefinition), mValue(value)
{
}

EnumValueDefinition::~EnumValueDefinition() { mEnumDefinition = nullptr; }

ModuleDefinition* EnumValueDefinition::getModule() const
{
    return mEnumDefinition ? mEnumDefinition->getModule() : nullptr;
}

SmartPtr<Type> EnumValueDefinition::getType() const
{
    return mEnumDefinition ? mEnumDefinition->getType() : SmartPtr<Type>();
}

} // namespace ostrel::core
