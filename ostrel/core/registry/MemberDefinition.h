// The definition of one member of a model class: a property (attribute or
// relationship) or an operation.
#pragma once

#include "ostrel/core/registry/Definition.h"

#include <cstdint>

namespace ostrel::core {

class ClassDefinition;
class Member;
class ModelObject;

class MemberDefinition : public DefinitionWithType {
public:
    // A member id of 0 means that the member is found by name only.
    MemberDefinition(const base::core::String& name, int32_t memberId) : DefinitionWithType(name), mMemberId(memberId)
    {
    }

    // The module of the class that registered the member; null before that.
    ModuleDefinition* getModule() const override;

    virtual int32_t getMemberId() const { return mMemberId; }
    // The class definition that registered this member (for an inherited
    // member the subclass's definition, since each class holds its own copies).
    virtual ClassDefinition* getClassDefinition() const { return mClassDefinition; }
    // The class that declares the member.
    virtual ClassDefinition* getOwnerClass() const = 0;
    // The per-object wrapper of this member.
    virtual void createMember(base::core::SmartPtr<Member>& out, ModelObject* object) = 0;

    // Called when a class registers the member.
    void setClassDefinition(ClassDefinition* cls) { mClassDefinition = cls; }

protected:
    ClassDefinition* mClassDefinition = nullptr;
    int32_t mMemberId;
};

} // namespace ostrel::core
