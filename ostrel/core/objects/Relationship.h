// The relationship holders: the member objects of relationships, embedded in
// their owner object and holding its targets.
//
// A holder is bound once, right after its object is built, to the object and
// the relationship definition (the generated bindRelationships). It holds its
// targets by the definition's reference kind: "weak" a plain pointer,
// "shared" a counted reference, "strong" a counted reference and the
// target's owner link. A weak entry whose target is destroyed, or removed
// from the model as deleted, is dropped from its holder without the change
// notifications, so that a weak holder never keeps a dangling pointer; the
// holder's owner hears of it afterwards (ModelObject::onWeakTargetForgotten).
//
// Two families of operations:
// - storing (storeTarget, appendItem): reading and copying fill objects that
//   are not attached yet; no notification;
// - editing (replaceTarget, insertItem, removeItemAt, removeAllItems): the
//   generated typed setters and list operations of a live model; each
//   change is announced to the owner before it is made (ModelObject's fire
//   operations), and an attached target is announced after.
// Holders are used on the model's thread.
#pragma once

#include "ostrel/core/objects/Member.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace ostrel::core {

class Relationship : public Property {
public:
    RelationshipDefinition* getRelationshipDefinition() const
    {
        return static_cast<RelationshipDefinition*>(mDefinition);
    }
    // The object that holds this relationship.
    ModelObject* getOwner() const { return mObject; }
    bool isContainment() const { return mKind == Kind::Strong; }

    // Another relationship member of the same definition and object.
    bool isSameProperty(const Property* other) const override;
    bool isGeneric() const override;
    bool isSettable() const override;
    void addObserver(base::core::Object* listener) override;
    void removeObserver(base::core::Object* listener) override;
    // The holder lives in its object: a dropped reference never frees it.
    bool onLastReferenceReleased() override { return false; }

    // Called by a weak target that is destroyed or deleted: drops every
    // entry that holds it, without notification.
    virtual void forgetWeakTarget(ModelObject* target) = 0;

protected:
    enum class Kind : uint8_t { Weak, Shared, Strong };

    Relationship() = default;
    void bindRelationship(ModelObject* owner, RelationshipDefinition* definition)
    {
        bindEmbedded(owner, definition);
        mKind = definition->isContainment() ? Kind::Strong : definition->isSharing() ? Kind::Shared : Kind::Weak;
    }
    // Takes what the kind holds of a new target, and gives it back.
    void hold(ModelObject* target)
    {
        if (!target)
            return;
        if (mKind == Kind::Weak)
            target->addWeakReferrer(this);
        else
            target->incrementRefCount();
    }
    void unhold(ModelObject* target);
    // As hold, taking over the reference that target has for the counted
    // kinds; answers the target.
    ModelObject* adopt(base::core::SmartPtr<ModelObject>&& target)
    {
        if (!target || mKind == Kind::Weak) {
            hold(target.get());
            return target.get();
        }
        return target.release();
    }

    Kind mKind = Kind::Weak;
};

class OneToOneRelationship final : public Relationship {
public:
    OneToOneRelationship() = default;
    // Gives up the target (a strong target loses its owner link).
    ~OneToOneRelationship() override;

    void bind(ModelObject* owner, OneToOneRelationshipDefinition* definition) { bindRelationship(owner, definition); }
    OneToOneRelationshipDefinition* getOneToOneDefinition() const
    {
        return static_cast<OneToOneRelationshipDefinition*>(mDefinition);
    }

    bool hasValue() const { return mTarget != nullptr; }
    ModelObject* getTarget() const { return mTarget; }
    ModelObject* getItem(uint64_t) const { return mTarget; }
    // The definition's recorded path.
    void set(ModelObject* target);
    void setValueFromObject(base::core::Object* value) override;
    // A OneToOneRelationshipPath over the owner's path.
    base::core::SmartPtr<ModelPath> getPath(ModelObject* context) const override;
    base::core::SmartPtr<ModelPath> getPath() const override;

    // Stores the target by the kind's rules, without notification.
    void storeTarget(ModelObject* target)
    {
        if (target == mTarget)
            return;
        hold(target);
        placeHeld(target);
    }
    // The same, taking over target's reference where the kind counts one.
    void storeTarget(base::core::SmartPtr<ModelObject>&& target)
    {
        if (target.get() == mTarget)
            return;
        placeHeld(adopt(std::move(target)));
    }
    // Sets the target of a live model: nothing when it is the current one;
    // otherwise the owner's fireOneToOneChanging, then (strong) the old
    // target loses its owner link, the new one is stored, gains its owner
    // link and is announced with fireAttached; a deleted old subtree loses
    // the weak references to it; the old target is released last. The old
    // target of a strong relationship counts as deleted unless the owner is
    // moving.
    void replaceTarget(ModelObject* newTarget);
    void replaceTarget(ModelObject* newTarget, bool deleteOld);
    void forgetWeakTarget(ModelObject* target) override;

private:
    // Stores a target already held; the old one is given up.
    void placeHeld(ModelObject* target)
    {
        ModelObject* old = mTarget;
        mTarget = target;
        if (mKind == Kind::Strong && target)
            target->setOwnerLink(this);
        if (old)
            giveUpOld(old);
    }
    // The end of placeHeld for a replaced target.
    void giveUpOld(ModelObject* old);

    ModelObject* mTarget = nullptr;
};

class OneToManyRelationship final : public Relationship {
public:
    OneToManyRelationship() = default;
    // Gives up every item (strong items lose their owner links).
    ~OneToManyRelationship() override;

    void bind(ModelObject* owner, OneToManyRelationshipDefinition* definition) { bindRelationship(owner, definition); }
    OneToManyRelationshipDefinition* getOneToManyDefinition() const
    {
        return static_cast<OneToManyRelationshipDefinition*>(mDefinition);
    }

    uint64_t getCount() const { return mItems.size(); }
    // The caller keeps the index below getCount.
    ModelObject* getItem(uint64_t index) const { return mItems[index]; }
    // The position of the first equal entry, or the count when absent.
    uint64_t indexOf(const ModelObject* item) const;
    bool isRequired() const;
    const std::vector<ModelObject*>& getItems() const { return mItems; }

    // Broken contracts of a list.
    void addValueListener(base::core::Object* listener);
    void removeValueListener(base::core::Object* listener);
    void setValueFromObject(base::core::Object* value) override;

    // Appends by the kind's rules, without notification.
    void appendItem(ModelObject* item);
    // The same, taking over item's reference where the kind counts one.
    void appendItem(base::core::SmartPtr<ModelObject>&& item)
    {
        mItems.push_back(item.get());
        ModelObject* held = adopt(std::move(item));
        if (held && mKind == Kind::Strong)
            held->setOwnerLink(this);
    }
    // Room for count items in all.
    void reserveItems(uint64_t count) { mItems.reserve(count); }
    // Gives up every item without notification (strong items lose their
    // owner links), as the destructor does.
    void releaseItems();
    // fireItemInserting, insert, (strong) set the owner link and fireAttached.
    void insertItem(ModelObject* item, uint64_t index);
    // fireItemRemoving, erase, (strong) clear the owner link, a deleted
    // subtree loses the weak references to it, release. A list that does
    // not own its items never deletes one: its listeners hear deleted false.
    void removeItemAt(uint64_t index, bool deleted);
    // Nothing when empty; else fireAllItemsRemoving, then every item is
    // removed as deleted.
    void removeAllItems();
    void forgetWeakTarget(ModelObject* target) override;

private:
    std::vector<ModelObject*> mItems;
};

} // namespace ostrel::core
