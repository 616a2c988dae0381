// Small stand-ins for the definitions and objects that the tests need: a
// module, classes, properties, relationships and objects, all built by hand.
#pragma once

#include "ostrel/core/ClassDefinition.h"
#include "ostrel/core/Member.h"
#include "ostrel/core/ModelObject.h"
#include "ostrel/core/ModuleDefinition.h"
#include "ostrel/core/PropertyDefinition.h"
#include "ostrel/core/RelationshipDefinition.h"
#include "ostrel/core/Type.h"

#include "base/core/Object.h"
#include "base/core/String.h"

namespace ostrel::core::testing {

using base::core::SmartPtr;
using base::core::String;

class TestObject : public ModelObject {
public:
    explicit TestObject(int value = 0) : mValue(value) {}
    int mValue;
};

// A class registered in a module, with an optional superclass.
class TestClass : public ClassDefinition {
public:
    TestClass(ModuleDefinition* module, const String& name, int32_t classId, ClassDefinition* superclass = nullptr,
              bool isAbstractClass = false)
        : ClassDefinition(name, classId), mAbstract(isAbstractClass)
    {
        mModule = module;
        mQualifiedName = module->getName() + "." + name;
        mSuperclass = superclass;
    }

    bool isAbstract() const override { return mAbstract; }

    void addTestMember(MemberDefinition* member)
    {
        member->setClassDefinition(this);
        mMembers.emplace_back(member);
    }

private:
    bool mAbstract;
};

// A property whose object holds its default when the object's value is 0.
template <typename Base>
class TestPropertyOf : public Base {
public:
    TestPropertyOf(const String& name, int32_t memberId, bool optional, bool hasDefault = false,
                   Type* type = nullptr)
        : Base(name, memberId, optional), mHasDefault(hasDefault), mType(type)
    {
    }

    SmartPtr<Type> getType() const override { return mType; }
    ClassDefinition* getOwnerClass() const override { return this->getClassDefinition(); }
    void createMember(SmartPtr<Member>& out, ModelObject*) override { out = nullptr; }
    bool hasDefaultValue() const override { return mHasDefault; }
    bool isDefault(ModelObject* object) const override { return static_cast<TestObject*>(object)->mValue == 0; }

private:
    bool mHasDefault;
    SmartPtr<Type> mType;
};

using TestProperty = TestPropertyOf<PropertyDefinition>;
using TestRelationship = TestPropertyOf<RelationshipDefinition>;

} // namespace ostrel::core::testing
