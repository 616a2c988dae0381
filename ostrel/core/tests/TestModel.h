// Small stand-ins for tests that need a definition or an object but no
// schema: hand-built classes registered in a module, an int32 property whose
// value lives in the stand-in object, a relationship that is never followed,
// and an object whose class is whatever the test gives it.
#pragma once

#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/Member.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/ModuleDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/Type.h"

#include "base/core/object/Boxed.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

namespace ostrel::core::testing {

using base::core::SmartPtr;
using base::core::String;

class TestObject : public ModelObject {
public:
    explicit TestObject(int value = 0, ObjectClassDefinition* cls = nullptr) : mValue(value), mClass(cls) {}
    ObjectClassDefinition* getClassDefinition() const override { return mClass; }

    int mValue;
    ObjectClassDefinition* mClass;
};

// A class registered in a module, with an optional superclass.
class TestClass : public ObjectClassDefinition {
public:
    TestClass(ModuleDefinition* module, const String& name, int32_t classId, ClassDefinition* superclass = nullptr,
              bool isAbstractClass = false)
        : ObjectClassDefinition(name, classId), mAbstract(isAbstractClass)
    {
        module->addClass(this);
        setSuperclass(superclass);
    }

    bool isAbstract() const override { return mAbstract; }

    void addTestMember(MemberDefinition* member) { addMember(member); }

private:
    bool mAbstract;
};

// An int32 property stored in TestObject::mValue; with a default, the
// default is 0.
class TestProperty : public Int32AttributeDefinition {
public:
    TestProperty(const String& name, int32_t memberId, bool optional, bool hasDefault = false, Type* type = nullptr)
        : Int32AttributeDefinition(name, memberId, optional), mType(type)
    {
        if (hasDefault)
            mDefaultValue.reset(new base::core::Int32(0));
    }

    SmartPtr<Type> getType() const override { return mType ? mType : Int32AttributeDefinition::getType(); }
    ClassDefinition* getOwnerClass() const override { return getClassDefinition(); }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out.reset(new Int32Attribute(object, this));
    }
    int32_t getRaw(ModelObject* object) const override { return static_cast<TestObject*>(object)->mValue; }
    void setRaw(ModelObject* object, int32_t value) override { static_cast<TestObject*>(object)->mValue = value; }

private:
    SmartPtr<Type> mType;
};

// A weak one-to-many relationship of a stand-in class; its objects hold no
// list, so nothing may follow it.
class TestRelationship : public OneToManyRelationshipDefinition {
public:
    TestRelationship(const String& name, int32_t memberId, bool optional)
        : OneToManyRelationshipDefinition(name, memberId, optional, ReferenceKind::weak(), name)
    {
    }

    ClassDefinition* getOwnerClass() const override { return getClassDefinition(); }
    ClassDefinition* getTargetClass() const override { return getClassDefinition(); }
    OneToManyRelationship* getHolder(ModelObject*) const override { return nullptr; }
};

} // namespace ostrel::core::testing
