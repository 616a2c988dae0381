#include "ostrel/core/objects/Relationship.h"

#include "ostrel/core/objects/ModelPath.h"
#include "ostrel/core/registry/ReferenceKind.h"

#include "base/core/object/Assert.h"

#include <algorithm>

namespace ostrel::core {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;

// ---- common ---------------------------------------------------------------

void Relationship::unhold(ModelObject* target)
{
    if (!target)
        return;
    if (mKind == Kind::Weak)
        target->removeWeakReferrer(this);
    else
        target->decrementRefCount();
}

bool Relationship::isSameProperty(const Property* other) const
{
    const auto* relationship = dynamic_cast<const Relationship*>(other);
    return relationship && relationship->mDefinition == mDefinition && relationship->mObject == mObject;
}

bool Relationship::isGeneric() const { return getRelationshipDefinition()->isGeneric(); }

bool Relationship::isSettable() const { return getRelationshipDefinition()->isSettable(); }

void Relationship::addObserver(Object* listener) { getRelationshipDefinition()->addObserver(mObject, listener); }

void Relationship::removeObserver(Object* listener) { getRelationshipDefinition()->removeObserver(mObject, listener); }

// ---- one-to-one -----------------------------------------------------------

OneToOneRelationship::~OneToOneRelationship()
{
    ModelObject* target = std::exchange(mTarget, nullptr);
    if (!target)
        return;
    if (mKind == Kind::Strong && target->getOwnerLink() == this)
        target->setOwnerLink(nullptr);
    unhold(target);
}

void OneToOneRelationship::set(ModelObject* target) { getOneToOneDefinition()->setAndRecord(mObject, target); }

void OneToOneRelationship::setValueFromObject(Object* value)
{
    auto* target = dynamic_cast<ModelObject*>(value);
    if (value && !target)
        BASE_ILLEGAL_STATE(String("Wrong value type for the ") + getName() + " relationship");
    set(target);
}

SmartPtr<ModelPath> OneToOneRelationship::getPath(ModelObject* context) const
{
    return SmartPtr<ModelPath>(new OneToOneRelationshipPath(mObject->getPath(context).get(), getOneToOneDefinition()));
}

SmartPtr<ModelPath> OneToOneRelationship::getPath() const
{
    return SmartPtr<ModelPath>(new OneToOneRelationshipPath(mObject->getPath().get(), getOneToOneDefinition()));
}

void OneToOneRelationship::giveUpOld(ModelObject* old)
{
    if (mKind == Kind::Strong && old->getOwnerLink() == this)
        old->setOwnerLink(nullptr);
    unhold(old);
}

void OneToOneRelationship::replaceTarget(ModelObject* newTarget) { replaceTarget(newTarget, !mObject->isMoving()); }

void OneToOneRelationship::replaceTarget(ModelObject* newTarget, bool deleteOld)
{
    if (newTarget == mTarget)
        return;
    ModelObject* old = mTarget;
    if (mKind != Kind::Strong) {
        mObject->fireOneToOneChanging(this, newTarget, false);
        hold(newTarget);
        mTarget = newTarget;
        unhold(old);
        return;
    }
    mObject->fireOneToOneChanging(this, newTarget, deleteOld);
    if (old && old->getOwnerLink() == this)
        old->setOwnerLink(nullptr);
    hold(newTarget);
    mTarget = newTarget;
    // The old target goes last, also when an attach notification throws.
    const auto releaseOld = [this, old, deleteOld] {
        if (!old)
            return;
        if (deleteOld)
            old->dropWeakReferencesInSubtree();
        unhold(old);
    };
    if (newTarget) {
        newTarget->setOwnerLink(this);
        try {
            mObject->fireAttached(newTarget);
        } catch (...) {
            releaseOld();
            throw;
        }
    }
    releaseOld();
}

void OneToOneRelationship::forgetWeakTarget(ModelObject* target)
{
    if (mKind != Kind::Weak || mTarget != target)
        return;
    mTarget = nullptr;
    mObject->onWeakTargetForgotten(this, target, -1);
}

// ---- one-to-many ----------------------------------------------------------

OneToManyRelationship::~OneToManyRelationship() { releaseItems(); }

void OneToManyRelationship::releaseItems()
{
    std::vector<ModelObject*> items;
    items.swap(mItems);
    for (ModelObject* item : items) {
        if (item && mKind == Kind::Strong && item->getOwnerLink() == this)
            item->setOwnerLink(nullptr);
        unhold(item);
    }
}

uint64_t OneToManyRelationship::indexOf(const ModelObject* item) const
{
    return static_cast<uint64_t>(std::find(mItems.begin(), mItems.end(), item) - mItems.begin());
}

bool OneToManyRelationship::isRequired() const { return getOneToManyDefinition()->isRequired(); }

void OneToManyRelationship::addValueListener(Object*)
{
    BASE_ILLEGAL_STATE("Cannot add value listener to 1-many relationship");
}

void OneToManyRelationship::removeValueListener(Object*)
{
    BASE_ILLEGAL_STATE("Cannot add or remove value lister from 1-many relationship");
}

void OneToManyRelationship::setValueFromObject(Object*)
{
    BASE_ILLEGAL_STATE("Cannot set value of a 1-many relationship");
}

void OneToManyRelationship::appendItem(ModelObject* item)
{
    mItems.push_back(item);
    hold(item);
    if (item && mKind == Kind::Strong)
        item->setOwnerLink(this);
}

void OneToManyRelationship::insertItem(ModelObject* item, uint64_t index)
{
    if (index > mItems.size())
        BASE_ILLEGAL_STATE(String("Index out of range for inserting into ") + getName());
    mObject->fireItemInserting(this, item, static_cast<int32_t>(index));
    mItems.insert(mItems.begin() + static_cast<std::ptrdiff_t>(index), item);
    hold(item);
    if (item && mKind == Kind::Strong) {
        item->setOwnerLink(this);
        mObject->fireAttached(item);
    }
}

void OneToManyRelationship::removeItemAt(uint64_t index, bool deleted)
{
    if (index >= mItems.size())
        BASE_ILLEGAL_STATE(String("Index out of range for removing from ") + getName());
    ModelObject* item = mItems[static_cast<size_t>(index)];
    deleted = deleted && mKind == Kind::Strong;
    mObject->fireItemRemoving(this, item, static_cast<int32_t>(index), deleted);
    mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(index));
    if (item && mKind == Kind::Strong) {
        if (item->getOwnerLink() == this)
            item->setOwnerLink(nullptr);
        if (deleted)
            item->dropWeakReferencesInSubtree();
    }
    unhold(item);
}

void OneToManyRelationship::removeAllItems()
{
    if (mItems.empty())
        return;
    mObject->fireAllItemsRemoving(this);
    std::vector<ModelObject*> items;
    items.swap(mItems);
    if (mKind == Kind::Strong) {
        for (ModelObject* item : items) {
            if (!item)
                continue;
            if (item->getOwnerLink() == this)
                item->setOwnerLink(nullptr);
            item->dropWeakReferencesInSubtree();
        }
    }
    for (ModelObject* item : items)
        unhold(item);
}

void OneToManyRelationship::forgetWeakTarget(ModelObject* target)
{
    if (mKind != Kind::Weak)
        return;
    // From the back, so that each index the owner hears is still the one of
    // the entries in front of it.
    for (size_t i = mItems.size(); i-- > 0;) {
        if (mItems[i] != target)
            continue;
        mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(i));
        mObject->onWeakTargetForgotten(this, target, static_cast<int64_t>(i));
    }
}

} // namespace ostrel::core
