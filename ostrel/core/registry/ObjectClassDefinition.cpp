/*
 * Gives each object class its id attribute, and each unique class also a UUID attribute, both of
 * which read and write through the model object's own accessors instead of keeping a value. Every
 * class definition that runs initializeMembers gets its own instances, so an inherited attribute
 * finds its owner class by walking up the superclass chain. That walk gives the right answer only
 * once the superclasses are set.
 */
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::UUID;

// ---- object ---------------------------------------------------------------

ObjectClassDefinition::ObjectClassDefinition(const String& name, int32_t classId) : ClassDefinition(name, classId) {}

ObjectClassDefinition::~ObjectClassDefinition() = default;

void ObjectClassDefinition::initializeMembers()
{
    // The field takes its reference before addMember gets the bare pointer.
    mIdAttributeDefinition.reset(new IDAttributeDefinition());
    addMember(mIdAttributeDefinition.get());
}

ObjectClassDefinition::IDAttributeDefinition* ObjectClassDefinition::getIdAttributeDefinition() const
{
    return mIdAttributeDefinition.get();
}

ObjectClassDefinition::IDAttributeDefinition::IDAttributeDefinition()
    : Int32AttributeDefinition("managed_object_ID", 14, true)
{
}

ClassDefinition* ObjectClassDefinition::IDAttributeDefinition::getOwnerClass() const
{
    // For a chain foo, unique_object, object the loop ends at object, which has no superclass.
    // Without a registering class the result is null.
    ClassDefinition* cls = getClassDefinition();
    while (cls && cls->getSuperclass())
        cls = cls->getSuperclass();
    return cls;
}

void ObjectClassDefinition::IDAttributeDefinition::createMember(SmartPtr<Member>& out, ModelObject* object)
{
    out.reset(new Int32Attribute(object, this));
}

int32_t ObjectClassDefinition::IDAttributeDefinition::getRaw(ModelObject* object) const
{
    return object->getObjectId();
}

void ObjectClassDefinition::IDAttributeDefinition::setRaw(ModelObject* object, int32_t value)
{
    object->setObjectId(value);
}

void ObjectClassDefinition::IDAttributeDefinition::setToDefault(ModelObject* object) { object->setObjectId(0); }

// ---- unique object --------------------------------------------------------

UniqueObjectClassDefinition::UniqueObjectClassDefinition(const String& name, int32_t classId)
    : ObjectClassDefinition(name, classId)
{
}

UniqueObjectClassDefinition::~UniqueObjectClassDefinition() = default;

void UniqueObjectClassDefinition::initializeSuperclass()
{
    // The cast is unchecked, so mModule must already be set and be the core module; a class of
    // another module has to override this.
    setSuperclass(static_cast<CoreModuleDefinition*>(mModule)->getObjectClass());
}

void UniqueObjectClassDefinition::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mUUIDAttributeDefinition.reset(new UUIDAttributeDefinition());
    addMember(mUUIDAttributeDefinition.get());
}

UniqueObjectClassDefinition::UUIDAttributeDefinition* UniqueObjectClassDefinition::getUUIDAttributeDefinition() const
{
    return mUUIDAttributeDefinition.get();
}

UniqueObjectClassDefinition::UUIDAttributeDefinition::UUIDAttributeDefinition()
    : core::UUIDAttributeDefinition("UUID", 15, false)
{
}

ClassDefinition* UniqueObjectClassDefinition::UUIDAttributeDefinition::getOwnerClass() const
{
    for (ClassDefinition* cls = getClassDefinition(); cls; cls = cls->getSuperclass()) {
        // Both tests are needed: every class below unique_object passes the second cast, but only
        // a class of the core module passes the first. The nearest class that passes both wins.
        if (dynamic_cast<CoreModuleDefinition*>(cls->getModule()) && dynamic_cast<UniqueObjectClassDefinition*>(cls))
            return cls;
    }
    return nullptr;
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::createMember(SmartPtr<Member>& out, ModelObject* object)
{
    out.reset(new UUIDAttribute(object, this));
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::getRaw(UUID& out, ModelObject* object) const
{
    object->getUUID(out);
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::setRaw(ModelObject* object, const UUID& value)
{
    object->setUUID(value);
}

} // namespace ostrel::core
