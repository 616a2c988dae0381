/*
 * Builds a class definition together with its type object and answers subclass questions by
 * walking the superclass chain.
 */
#include "ostrel/core/ClassDefinition.h"

#include "ostrel/core/CompositeTypes.h"
#include "ostrel/core/MemberDefinition.h"

namespace ostrel::core {

ClassDefinition::ClassDefinition(const base::core::String& name, int32_t classId)
    : DefinitionWithType(name), mClassId(classId), mType(new ClassType(this))
{
    mMembers.reserve(64);
}

// Defined here because the header only forward-declares ClassType and MemberDefinition, which its
// smart pointers refer to.
ClassDefinition::~ClassDefinition() = default;

base::core::SmartPtr<Type> ClassDefinition::getType() const { return mType; }

bool ClassDefinition::isSubclassOf(const ClassDefinition* other) const
{
    // A null other gives false, since the loop ends before comparing null.
    for (const ClassDefinition* c = this; c; c = c->mSuperclass) {
        if (c == other)
            return true;
    }
    return false;
}

} // namespace ostrel::core
