#include "ostrel/core/objects/Member.h"

#include "ostrel/core/objects/ModelPath.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"

namespace ostrel::core {

using base::core::Object;
using base::core::SmartPtr;

Member::Member(ModelObject* object, MemberDefinition* definition)
    : mObject(object),
      mDefinition(definition),
      mCountsObject(object != nullptr),
      mCountsDefinition(definition != nullptr)
{
    if (mCountsObject)
        mObject->incrementRefCount();
    if (mCountsDefinition)
        mDefinition->incrementRefCount();
}

Member::~Member()
{
    if (mCountsDefinition)
        mDefinition->decrementRefCount();
    if (mCountsObject)
        mObject->decrementRefCount();
}

bool Member::equals(const ModelElement* other) const
{
    if (other == this)
        return true;
    const auto* member = dynamic_cast<const Member*>(other);
    if (!member || member->mObject != mObject)
        return false;
    const MemberDefinition* mine = mDefinition;
    const MemberDefinition* theirs = member->mDefinition;
    if (mine == theirs)
        return true;
    const ClassDefinition* myClass = mine->getClassDefinition();
    const ClassDefinition* theirClass = theirs->getClassDefinition();
    if (!myClass || !theirClass || !(myClass->isSubclassOf(theirClass) || theirClass->isSubclassOf(myClass)))
        return false;
    if (mine->getMemberId() != 0)
        return mine->getMemberId() == theirs->getMemberId();
    return mine->getName().equals(theirs->getName());
}

SmartPtr<ModelPath> Member::getPath(ModelObject* context) const
{
    return SmartPtr<ModelPath>(new MemberPath(mObject->getPath(context).get(), mDefinition));
}

SmartPtr<ModelPath> Member::getPath() const
{
    return SmartPtr<ModelPath>(new MemberPath(mObject->getPath().get(), mDefinition));
}

PropertyDefinition* Property::getPropertyDefinition() const { return static_cast<PropertyDefinition*>(mDefinition); }

bool Property::isOptional() const { return getPropertyDefinition()->isOptional(); }

bool Property::hasDefaultValue() const { return getPropertyDefinition()->hasDefaultValue(); }

bool Property::isDefault() const { return getPropertyDefinition()->isDefault(mObject); }

SmartPtr<Type> Property::getType() const { return mDefinition->getType(); }

SmartPtr<Object> Property::getValueAsObject() const { return getPropertyDefinition()->getValueAsObject(mObject); }

} // namespace ostrel::core
