// The definitions of classes of model objects: "object", whose objects carry
// the optional id attribute managed_object_ID (member id 14), and
// "unique_object", whose objects also carry the UUID attribute (member id 15).
// Every generated class definition derives from one of them.
//
// The contract of a generated class definition (class FooClass for the
// model class foo): its constructor passes the class's key and id; a
// concrete class answers isAbstract false and overrides createInstance;
// initializeSuperclass sets the superclass with setSuperclass;
// initializeMembers runs the superclass's initializeMembers on the same
// object and then each own member builder, storing and registering (with
// addMember) each built definition. A module runs initializeSuperclass,
// initializeMembers and finishInitialization over all its classes, each pass
// in turn, once it was added to its Model.
#pragma once

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"

namespace ostrel::core {

class ObjectClassDefinition : public ClassDefinition {
public:
    class IDAttributeDefinition;

    ObjectClassDefinition(const base::core::String& name, int32_t classId);
    ~ObjectClassDefinition() override;

    bool isAbstract() const override { return true; }

    virtual void initializeSuperclass() {}
    // Builds and registers the id attribute.
    virtual void initializeMembers();
    virtual void finishInitialization() {}
    virtual IDAttributeDefinition* getIdAttributeDefinition() const;

protected:
    base::core::SmartPtr<IDAttributeDefinition> mIdAttributeDefinition;
};

// "managed_object_ID": the model object's id; optional, no default or limits.
class ObjectClassDefinition::IDAttributeDefinition final : public Int32AttributeDefinition {
public:
    IDAttributeDefinition();

    // The core module's "object" class: the root of the registering class's
    // chain.
    ClassDefinition* getOwnerClass() const override;
    void createMember(base::core::SmartPtr<Member>& out, ModelObject* object) override;
    int32_t getRaw(ModelObject* object) const override;
    void setRaw(ModelObject* object, int32_t value) override;
    // Stores 0.
    void setToDefault(ModelObject* object) override;
};

class UniqueObjectClassDefinition : public ObjectClassDefinition {
public:
    class UUIDAttributeDefinition;

    UniqueObjectClassDefinition(const base::core::String& name, int32_t classId);
    ~UniqueObjectClassDefinition() override;

    // The core module's "object" class.
    void initializeSuperclass() override;
    // The id attribute, then the UUID attribute.
    void initializeMembers() override;
    virtual UUIDAttributeDefinition* getUUIDAttributeDefinition() const;

protected:
    base::core::SmartPtr<UUIDAttributeDefinition> mUUIDAttributeDefinition;
};

// "UUID": read and written through the object's UUID accessors; required.
class UniqueObjectClassDefinition::UUIDAttributeDefinition final : public core::UUIDAttributeDefinition {
public:
    UUIDAttributeDefinition();

    // The core module's "unique_object" class in the registering class's
    // chain.
    ClassDefinition* getOwnerClass() const override;
    void createMember(base::core::SmartPtr<Member>& out, ModelObject* object) override;
    void getRaw(base::core::UUID& out, ModelObject* object) const override;
    void setRaw(ModelObject* object, const base::core::UUID& value) override;
};

} // namespace ostrel::core
