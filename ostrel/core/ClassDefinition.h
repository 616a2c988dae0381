// The definition of one model class.
//
// Only what types, exceptions and member definitions read exists so far: the
// class id, the qualified name, the superclass chain, the member list, the
// module and the class's type. Subclasses (the generated class definitions)
// fill the protected fields. Member registration, the lookup tables, instance
// creation and the reading, writing and cloning drivers come with the model
// registry.
#pragma once

#include "ostrel/core/Definition.h"

#include "base/core/Object.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

class ClassType;
class MemberDefinition;

class ClassDefinition : public DefinitionWithType {
public:
    ClassDefinition(const base::core::String& name, int32_t classId);
    ~ClassDefinition() override;

    ModuleDefinition* getModule() const override { return mModule; }
    base::core::SmartPtr<Type> getType() const override;
    virtual bool isAbstract() const { return false; }

    int32_t getClassId() const { return mClassId; }
    // Null until the class is added to its module.
    const base::core::String& getQualifiedName() const { return mQualifiedName; }
    ClassDefinition* getSuperclass() const { return mSuperclass; }
    const std::vector<base::core::SmartPtr<MemberDefinition>>& getMembers() const { return mMembers; }
    // True when other is this class or one of its superclasses.
    bool isSubclassOf(const ClassDefinition* other) const;

protected:
    int32_t mClassId;
    base::core::String mQualifiedName;
    ClassDefinition* mSuperclass = nullptr;
    std::vector<base::core::SmartPtr<MemberDefinition>> mMembers;
    ModuleDefinition* mModule = nullptr;
    // Points back to this definition without a reference.
    base::core::SmartPtr<ClassType> mType;
};

} // namespace ostrel::core
