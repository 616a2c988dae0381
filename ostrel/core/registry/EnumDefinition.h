// Model enumerations: one EnumDefinition per enumeration, holding one
// EnumValueDefinition per value in the order the values were added.
//
// The generated enumeration class adds its static values in its constructor;
// the module then registers the enumeration. Definitions never change after
// start-up and may be read from any thread.
#pragma once

#include "ostrel/core/registry/Definition.h"
#include "ostrel/core/registry/EnumValue.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

class EnumValueDefinition;

class EnumDefinition : public DefinitionWithType {
public:
    EnumDefinition(const base::core::String& name, int32_t enumId) : DefinitionWithType(name), mEnumId(enumId) {}
    ~EnumDefinition() override;

    ModuleDefinition* getModule() const override { return mModule; }
    base::core::SmartPtr<Type> getType() const override;

    // The module's name, a full stop and the enumeration's name, built on
    // every call; the null String while the enumeration has no module.
    virtual base::core::String getQualifiedName() const;
    virtual int32_t getEnumId() const { return mEnumId; }
    // Called when a module registers the enumeration.
    virtual void setModule(ModuleDefinition* module) { mModule = module; }
    // The type of attributes of this enumeration.
    virtual Type* getValueType() const;
    virtual const std::vector<base::core::SmartPtr<EnumValueDefinition>>& getValueDefinitions() const
    {
        return mValues;
    }
    virtual uint64_t getValueCount() const { return mValues.size(); }
    // The caller keeps the index below getValueCount.
    virtual EnumValueDefinition* getValueDefinition(uint64_t index) const { return mValues[index].get(); }
    // The first value with the id, or null.
    virtual EnumValueDefinition* findValueDefinitionById(int32_t valueId) const;
    // The first value whose name has exactly the same code points, or null.
    virtual EnumValueDefinition* findValueDefinitionByName(base::core::String name) const;
    // Appends a definition for the value, which stays owned by its static
    // holder.
    virtual void addValue(EnumValue* value);

private:
    int32_t mEnumId;
    ModuleDefinition* mModule = nullptr;
    base::core::SmartPtr<Type> mType;
    base::core::SmartPtr<Type> mValueType;
    std::vector<base::core::SmartPtr<EnumValueDefinition>> mValues;
};

// One value of an enumeration, named like the value.
class EnumValueDefinition : public DefinitionWithType {
public:
    EnumValueDefinition(EnumDefinition* enumDefinition, EnumValue* value);
    ~EnumValueDefinition() override;

    base::core::String toString() const override { return mName; }
    ModuleDefinition* getModule() const override;
    base::core::SmartPtr<Type> getType() const override;

    virtual int32_t getValueId() const { return mValue->getValueId(); }
    virtual EnumDefinition* getEnumDefinition() const { return mEnumDefinition; }
    EnumValue* getValue() const { return mValue; }

private:
    // Neither is owned.
    EnumDefinition* mEnumDefinition;
    EnumValue* mValue;
};

} // namespace ostrel::core
