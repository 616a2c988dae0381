// Relationship definitions: properties whose value is one model object
// (one-to-one) or an ordered list of them (one-to-many).
//
// The reference kind (ReferenceKind.h) fixes how the owner holds its
// targets; "strong" is containment. The objects hold their relationships in
// embedded holders (Relationship.h); a generated definition answers the
// holder of an object with getHolder, and everything else here works through
// it. Reading and copying store targets without notifications (the objects
// are not attached yet); edits of a live model go through the holders'
// notifying operations.
//
// Definitions are immutable after start-up; the value operations run on the
// model's thread.
#pragma once

#include "ostrel/core/registry/PropertyDefinition.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ostrel::core {

class OneToManyRelationship;
class OneToOneRelationship;

class RelationshipDefinition : public PropertyDefinition {
public:
    // For a one-to-many relationship the name is the plural key and the
    // singular name the element key; for a one-to-one relationship both are
    // the key.
    RelationshipDefinition(const base::core::String& name, int32_t memberId, bool optional,
                           const base::core::String* referenceKind, const base::core::String& singularName);

    virtual ClassDefinition* getTargetClass() const = 0;
    // getTargetClass, asked once it answers a class (a definition's target
    // class does not change once its module is built): the reads' hot path.
    ClassDefinition* targetClass() const
    {
        ClassDefinition* known = mTargetClass.load(std::memory_order_relaxed);
        if (!known) {
            known = getTargetClass();
            mTargetClass.store(known, std::memory_order_relaxed);
        }
        return known;
    }
    virtual uint64_t getMinimumCount() const = 0;
    virtual bool hasMaximumCount() const = 0;
    virtual uint64_t getMaximumCount() const = 0;
    // One of the three process-wide Strings of ReferenceKind.
    virtual const base::core::String* getReferenceKind() const { return mReferenceKind; }
    virtual base::core::String getSingularName() const { return mSingularName; }
    virtual uint64_t getCount(ModelObject* object) const = 0;
    virtual ModelObject* getItem(ModelObject* object, uint64_t index) const = 0;
    // Appends the current targets (one-to-many: the entries, nulls included).
    virtual void appendItemsTo(ModelObject* object, std::vector<ModelObject*>& out) const = 0;
    // True in the kind classes, false in every generated definition.
    virtual bool isGeneric() const { return true; }
    virtual bool isSettable() const = 0;
    // Whether the applied path exists (a one-to-one's applyChange, a
    // one-to-many's list edits): false in the kind classes, true in a
    // generated definition of an applied relationship.
    virtual bool acceptsChanges() const { return false; }
    // Broken contracts: relationships are observed through the object's
    // change listeners.
    virtual void addObserver(ModelObject* object, base::core::Object* listener);
    virtual void removeObserver(ModelObject* object, base::core::Object* listener);
    // An empty relationship is the state of a new object: nothing to do.
    void setToDefault(ModelObject*) override {}

    bool isContainment() const { return mContainment; }
    // The reference kind is "shared".
    bool isSharing() const { return mSharing; }
    // isOneToOne without the virtual call.
    bool holdsOne() const { return mHoldsOne; }
    // Raises UnexpectedObjectTypeException unless the target is null or an
    // instance of the target class. Generated setters that take a target
    // from outside call it before they cast.
    void checkTarget(ModelObject* target) const;

protected:
    // Reads one object slot of the kind that type names: null (out stays
    // null), an inline object, an external reference or a back reference.
    // Raises the relationship's read exceptions; stores nothing.
    void readTarget(base::core::SmartPtr<ModelObject>& out, io::ObjectInput* input, ReadOptions* options,
                    ReadInfo* info, const io::TypeIdentifier* type, ModelObject* owner,
                    const std::vector<base::core::SmartPtr<ModelObject>>* pending);
    // readTarget through an input of type Input: io::ObjectInput, or
    // CompactBinaryObjectInput, read without virtual calls.
    template <typename Input>
    void readTargetIn(base::core::SmartPtr<ModelObject>& out, Input* input, ReadOptions* options, ReadInfo* info,
                      const io::TypeIdentifier* type, ModelObject* owner,
                      const std::vector<base::core::SmartPtr<ModelObject>>* pending);

private:
    // readTargetIn's external and back references.
    template <typename Input>
    void readReferenceIn(base::core::SmartPtr<ModelObject>& out, Input* input, ReadOptions* options, ReadInfo* info,
                         const io::TypeIdentifier* type, ModelObject* owner,
                         const std::vector<base::core::SmartPtr<ModelObject>>* pending);

protected:
    // The end of readReferenceIn for back reference n, already read.
    template <typename Input>
    void resolveBackReferenceIn(base::core::SmartPtr<ModelObject>& out, Input* input, ReadInfo* info, int32_t n,
                                ModelObject* owner, const std::vector<base::core::SmartPtr<ModelObject>>* pending);
    // Whether a found target may be taken; a wrong class is a value fault
    // the input may keep (then false).
    template <typename Input>
    bool fitsReadTarget(Input* input, ModelObject* found);

    // A null, an external reference, a back reference or the object in full.
    void writeReference(ModelObject* target, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info);
    // A copy of the target made with the clone's bookkeeping.
    static void cloneTarget(base::core::SmartPtr<ModelObject>& out, ModelObject* target, CloneInformation* info,
                            ModelObject* context);

    const base::core::String* mReferenceKind;
    base::core::String mSingularName;
    // The reference kind is "strong", or "shared".
    bool mContainment;
    bool mSharing;
    // Set by the one-to-one definition.
    bool mHoldsOne = false;
    mutable std::atomic<ClassDefinition*> mTargetClass{nullptr};
};

class OneToOneRelationshipDefinition : public RelationshipDefinition {
public:
    OneToOneRelationshipDefinition(const base::core::String& name, int32_t memberId, bool optional,
                                   const base::core::String* referenceKind, bool nullable);
    // A one-to-one whose singular name is not its key: a plural key that
    // holds one container of items.
    OneToOneRelationshipDefinition(const base::core::String& name, int32_t memberId, bool optional,
                                   const base::core::String* referenceKind, bool nullable,
                                   const base::core::String& singularName);

    bool isOneToOne() const override { return true; }
    // A new value type over the target class's type.
    base::core::SmartPtr<Type> getType() const override;
    // Unsupported: reports a failed assertion and answers null.
    const io::TypeIdentifier* getTypeIdentifier() const override;
    // The target.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    // Neither optional nor nullable: an optional member may be left out of
    // the data even where null is refused.
    bool isRequired() const override { return !isOptional() && !mNullable; }
    bool hasDefaultValue() const override { return mNullable; }
    // The object has no target.
    bool isDefault(ModelObject* object) const override;
    uint64_t getMinimumCount() const override { return mNullable ? 0 : 1; }
    bool hasMaximumCount() const override { return true; }
    uint64_t getMaximumCount() const override { return 1; }
    // 1 when not nullable, else whether there is a target.
    uint64_t getCount(ModelObject* object) const override;
    // The target whatever the index.
    ModelObject* getItem(ModelObject* object, uint64_t index) const override;
    void appendItemsTo(ModelObject* object, std::vector<ModelObject*>& out) const override;
    bool isSettable() const override { return true; }
    // The object's embedded holder.
    void createMember(base::core::SmartPtr<Member>& out, ModelObject* object) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) final;
    // readValue through an input of type Input (see readTargetIn).
    template <typename Input>
    void readValueIn(Input* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                     ModelObject* object);
    // An empty optional target that may not be null is left out where the
    // encoding can leave a property out, since null would not read back.
    void write(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void addObserver(ModelObject* object, base::core::Object* listener) override;
    void removeObserver(ModelObject* object, base::core::Object* listener) override;

    bool isNullable() const { return mNullable; }
    ModelObject* getTarget(ModelObject* object) const;
    // The holder embedded in the object (generated).
    virtual OneToOneRelationship* getHolder(ModelObject* object) const = 0;
    // The recorded path (engine code sets the target) and the applied path
    // (the user interface sets it). Here broken contracts: "<key> is not
    // settable".
    virtual void setAndRecord(ModelObject* object, ModelObject* target);
    virtual void applyChange(ModelObject* object, ModelObject* target);

protected:
    bool mNullable;
};

// A one-to-one relationship whose target can be taken out and moved
// elsewhere without being deleted.
class MovableOneToOneRelationshipDefinition : public OneToOneRelationshipDefinition {
public:
    using OneToOneRelationshipDefinition::OneToOneRelationshipDefinition;

    // Generated: when there is a target, raise the object's moving flag, set
    // the relationship to null through the typed setter, lower the flag.
    virtual void releaseForMove(ModelObject* object) = 0;
};

class OneToManyRelationshipDefinition : public RelationshipDefinition {
public:
    OneToManyRelationshipDefinition(const base::core::String& name, int32_t memberId, bool optional,
                                    const base::core::String* referenceKind, const base::core::String& singularName);

    // A new value type over a list type of the target class's type.
    base::core::SmartPtr<Type> getType() const override;
    const io::TypeIdentifier* getTypeIdentifier() const override;
    // A new Vector of the items in order.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    bool isRequired() const override { return mMinimumCount > 0; }
    bool hasDefaultValue() const override { return mMinimumCount == 0; }
    // The object has no items.
    bool isDefault(ModelObject* object) const override;
    uint64_t getMinimumCount() const override { return mMinimumCount; }
    bool hasMaximumCount() const override { return mHasMaximumCount; }
    uint64_t getMaximumCount() const override { return mMaximumCount; }
    uint64_t getCount(ModelObject* object) const override;
    ModelObject* getItem(ModelObject* object, uint64_t index) const override;
    void appendItemsTo(ModelObject* object, std::vector<ModelObject*>& out) const override;
    bool isSettable() const override { return false; }
    // The object's embedded holder.
    void createMember(base::core::SmartPtr<Member>& out, ModelObject* object) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    // Items are collected first and appended only when the whole value was
    // read and its count is within the limits; a failed read leaves the list
    // as it was.
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) final;
    // readValue through an input of type Input (see readTargetIn).
    template <typename Input>
    void readValueIn(Input* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                     ModelObject* object);
    // readValueIn of a value of the list type.
    template <typename Input>
    void readListIn(Input* input, ReadOptions* options, ReadInfo* info, ModelObject* object)
    {
        input->beginList();
        // An empty list (most are) needs no room and changes nothing.
        if (input->isAtEndOfList()) {
            input->endList();
            if (mMinimumCount > 0)
                refuseCount(input, 0);
            return;
        }
        readItemsIn(input, options, info, nullptr, object);
    }
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void addObserver(ModelObject* object, base::core::Object* listener) override;
    void removeObserver(ModelObject* object, base::core::Object* listener) override;

    // The holder embedded in the object (generated).
    virtual OneToManyRelationship* getHolder(ModelObject* object) const = 0;
    // The position of the first equal entry, or the count when absent.
    virtual uint64_t indexOf(ModelObject* object, ModelObject* item) const;
    // The edits of the list through the model class's generated list
    // operations. Here broken contracts: "Cannot edit items".
    virtual void insertItem(ModelObject* object, ModelObject* item, uint64_t index);
    virtual void unsupportedEdit(ModelObject* object);
    virtual void removeItem(ModelObject* object, ModelObject* item, uint64_t index, bool deleteItem);
    virtual void removeAllItems(ModelObject* object, bool deleteItems);

protected:
    // The rest of readValueIn: a list's items, its first one not read yet
    // (single null), or a value of type single; checked and appended.
    template <typename Input>
    void readItemsIn(Input* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* single,
                     ModelObject* object);
    // Raises, unless input keeps it, the fault of a list of count items.
    void refuseCount(io::ObjectInput* input, uint64_t count);

    uint64_t mMinimumCount = 0;
    uint64_t mMaximumCount = 0;
    bool mHasMaximumCount = false;
};

} // namespace ostrel::core
