// The base of every data object of every model.
//
// A model object carries its object id, its owner link (the relationship
// holder that contains it, or null) and its write id; attribute values and
// relationship holders live in the generated subclass and are reached
// through the class definition. Containment: a containing ("strong")
// relationship holds its children by counted reference; a child points back
// only through its owner link. "shared" and "weak" relationships only refer.
//
// Relationship changes are announced before they happen: on the object where
// they happen (its containment bookkeeping, then its listeners in
// registration order) and then on each owner up to the root. Attributes are
// not observable.
//
// Threads: model objects are not thread-safe; a model's objects are used only
// on the thread of its object manager. The process-wide listener table is
// shared by the models of every thread and has a lock of its own; listeners
// are called with it released.
#pragma once

#include "ostrel/core/objects/ModelElement.h"
#include "ostrel/core/objects/ObjectSlab.h"

#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace ostrel::io {
class ObjectOutput;
class SerializationFormat;
} // namespace ostrel::io

namespace ostrel::core {

class Attribute;
class ClassDefinition;
class Member;
class ModelChangeListener;
class ObjectClassDefinition;
class Property;
class ReadOptions;
class Relationship;
class Type;
class WriteOptions;

namespace detail {

// Zeroes N bytes with straight-line 16-byte stores (no loop for a compiler
// to turn back into a string instruction).
template <std::size_t N, std::size_t... I>
inline void zeroChunks(unsigned char* at, std::index_sequence<I...>)
{
    static constexpr unsigned char kZeros[16] = {};
    (std::memcpy(at + 16 * I, kZeros, 16), ...);
    if constexpr (N % 16 != 0)
        std::memcpy(at + N - N % 16, kZeros, N % 16);
}

} // namespace detail

class ModelObject : public ModelElement {
public:
    // The tag of the tree event that the engine broadcasts over a document's
    // root before it drops the document and the shared memory its objects
    // point into.
    static const void* const SHARED_MEMORY_RELEASING;

    // Id 0, no owner link, write id -1, reference count 0. User-provided
    // (not defaulted), so that it zeroes nothing beyond the members.
    ModelObject() {}

    // While a read is under way on the thread, from its slab (ObjectSlab);
    // else from the general heap. Freed one by one either way.
    static void* operator new(std::size_t size) { return ObjectSlab::allocate(size); }
    static void operator delete(void* object) noexcept { ObjectSlab::release(object); }
    static void* operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
    static void operator delete(void* object, std::align_val_t alignment) noexcept
    {
        ::operator delete(object, alignment);
    }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // new E(), the object every class definition makes: value-initialising
    // zeroes it whole first (engine classes' constructors are implicit), which
    // compilers make a slow string instruction of; here wide stores zero it and
    // E is default-initialised over them, the same object with GCC and Clang
    // (they keep stores made before an implicit constructor; tests check it).
    // One from a slab's block parks its last reference while the slab is
    // open (keepLastReference).
    template <typename E>
    static E* make()
    {
        if constexpr (alignof(E) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return new E();
        } else {
            void* const memory = E::operator new(sizeof(E));
            detail::zeroChunks<sizeof(E)>(static_cast<unsigned char*>(memory),
                                          std::make_index_sequence<sizeof(E) / 16>());
            try {
                E* const made = ::new (memory) E;
                // An object of a slab's block stays whole while its slab is
                // open (ObjectSlab::park). Only this class's rooms have the
                // slab's header (some classes allocate from a pool).
                using Allocation = void* (*)(std::size_t);
                if (static_cast<Allocation>(&E::operator new) == static_cast<Allocation>(&ModelObject::operator new) &&
                    ObjectSlab::isFromSlab(memory))
                    static_cast<ModelObject*>(made)->allowKeepingLastReference();
                return made;
            } catch (...) {
                // The deallocation function the new-expression would take.
                if constexpr (requires { E::operator delete(memory); })
                    E::operator delete(memory);
                else
                    E::operator delete(memory, sizeof(E));
                throw;
            }
        }
    }

    // Removes the object's entry from the listener table and drops the weak
    // references to it.
    ~ModelObject() override;

    // For an object that make() took from a slab's block: its last
    // reference, dropped while the slab is open, parks it there whole
    // (ObjectSlab::park), before any hook of the last reference runs; the
    // slab's close drops it again. Once the slab closed, false.
    bool keepLastReference() final { return ObjectSlab::park(dynamic_cast<const void*>(this), this); }

    // Identity.
    bool equals(const ModelElement* other) const override { return other == this; }
    // The class definition.
    Definition* getDefinition() const override;
    // The object that holds the owner link's relationship; null for a root.
    ModelObject* getParent() const override;
    base::core::SmartPtr<ModelPath> getPath(ModelObject* context) const override;
    // The root path without owner link; else the owner's path with the owner
    // link's member, and for an item of a one-to-many relationship its index.
    base::core::SmartPtr<ModelPath> getPath() const override;
    // Asks the class definition to check this object.
    void checkInvariants() override;

    // The generated classes answer their class definition.
    virtual ObjectClassDefinition* getClassDefinition() const = 0;

    // A deep copy: contained objects are copied, references follow the
    // clone rules of the relationships; optional properties take their
    // defaults. Then each copy, children first, hears onCloned.
    void clone(base::core::SmartPtr<ModelObject>& out);
    // Binds each embedded relationship holder to this object and its
    // definition; generated classes override it. Called on every new
    // instance before anything else is set.
    virtual void bindRelationships() {}
    virtual void onCloned(ModelObject* source);
    // Called by the reader once the object's properties have been read.
    virtual void onReadComplete(ReadOptions* options);
    // This object has become a descendant of ancestor.
    virtual void onAttached(ModelObject* ancestor);
    // This object stops being a descendant of ancestor.
    virtual void onDetached(ModelObject* ancestor, bool deleted);
    // Whether onAttached and onDetached calls come for every descendant.
    virtual bool wantsDescendantNotifications() const { return false; }
    virtual bool wantsChildRemovedNotifications() const { return false; }
    virtual void onChildRemoved(ModelObject* child, bool deleted);
    // A weak relationship of this object dropped target (destroyed, or
    // removed from the model as deleted) from index (-1 for a one-to-one),
    // after the drop and without the change notifications. The target may
    // be in its destructor: only its address may be used. Default nothing.
    virtual void onWeakTargetForgotten(Relationship* relationship, ModelObject* target, int64_t index);
    void setOwnerLink(Relationship* link) { mOwnerLink = link; }
    // The direct children, containing relationship by relationship.
    void getContainedObjects(std::vector<ModelObject*>& out) const;
    // All descendants in pre-order, without this object.
    void getAllContainedObjects(std::vector<ModelObject*>& out) const;
    // Lets go of the targets of every "shared" relationship, without
    // notification: objects that nothing else holds may hold one another in
    // a cycle of counted references (data refused or left half-read), which
    // this breaks.
    void releaseSharedTargets();

    // Lookups answer null when no member matches or the member is not of the
    // asked kind. Relationship lookups answer the embedded holder; the others
    // make a new member object.
    base::core::SmartPtr<Property> getProperty(int32_t memberId);
    base::core::SmartPtr<Property> getProperty(const base::core::String& name);
    void getProperties(std::vector<base::core::SmartPtr<Property>>& out);
    base::core::SmartPtr<Attribute> getAttribute(int32_t memberId);
    base::core::SmartPtr<Attribute> getAttribute(const base::core::String& name);
    void getAttributes(std::vector<base::core::SmartPtr<Attribute>>& out);
    base::core::SmartPtr<Member> getMember(int32_t memberId);
    base::core::SmartPtr<Member> getMember(const base::core::String& name);
    void getMembers(std::vector<base::core::SmartPtr<Member>>& out);
    base::core::SmartPtr<Relationship> getRelationship(int32_t memberId);
    base::core::SmartPtr<Relationship> getRelationship(const base::core::String& name);
    void getRelationships(std::vector<base::core::SmartPtr<Relationship>>& out);
    // The class definition's type.
    base::core::SmartPtr<Type> getType() const;

    // The listener table holds raw pointers: whoever adds a listener removes
    // it before the listener goes. The same listener may be added twice and
    // is then called twice. Removing one that is not there does nothing.
    void addChangeListener(ModelChangeListener* listener);
    void removeChangeListener(ModelChangeListener* listener);

    // Called by the holders before a change, and repeated on the parent.
    void fireOneToOneChanging(Relationship* relationship, ModelObject* newTarget, bool deleteOld);
    void fireItemInserting(Relationship* relationship, ModelObject* item, int32_t index);
    void fireItemRemoving(Relationship* relationship, ModelObject* item, int32_t index, bool deleted);
    void fireAllItemsRemoving(Relationship* relationship);
    // Called after a child was attached.
    void fireAttached(ModelObject* child);

    void checkAllInvariants() { checkInvariants(); }
    // False when checkAllInvariants raises InvariantFailedException; other
    // exceptions pass.
    bool isValid();
    virtual void onTreeEvent(const void* tag, bool flag);
    // The object left its object manager.
    virtual void onObjectManagerCleared();

    // The UUID of a unique object; every generated class of unique objects
    // provides both. Here broken contracts.
    virtual void getUUID(base::core::UUID& out) const;
    virtual void setUUID(const base::core::UUID& uuid);

    int32_t getObjectId() const { return mObjectId; }
    void setObjectId(int32_t id) { mObjectId = id; }
    Relationship* getOwnerLink() const { return mOwnerLink; }
    // -1 unless a write is in progress.
    int32_t getWriteId() const { return mWriteId; }
    void setWriteId(int32_t id) { mWriteId = id; }
    // Raised while a movable relationship releases its target for a move.
    bool isMoving() const { return mMoving; }
    void setMoving(bool moving) { mMoving = moving; }

    // The class is the given class or one of its subclasses.
    bool isInstanceOf(const ClassDefinition* cls) const;
    ModelObject* getRoot();
    // The nearest ancestor, this object excluded, that is an instance of the
    // class; null when there is none.
    ModelObject* findAncestorOfClass(const ClassDefinition* cls) const;

    // Writes this object and its graph; every written object has write id
    // -1 again afterwards, also when the output fails.
    void write(io::ObjectOutput* output, WriteOptions* options);
    // Appends the object's form to the bytes (big-endian, UTF-8).
    void writeToBytes(std::vector<uint8_t>& bytes, io::SerializationFormat* format, WriteOptions* options);
    // The same in the compact binary form (the process-wide format).
    void writeToBytes(std::vector<uint8_t>& bytes, WriteOptions* options);

    // Object's text form followed by "path = " and the path's text.
    base::core::String toString() const override;

    // Children first (in getContainedObjects order), then onDetached on this
    // object: the deepest objects hear first.
    void notifyDetached(ModelObject* ancestor, bool deleted);
    void notifyAttached(ModelObject* ancestor);
    // When this object wants descendant notifications, each direct child's
    // notifyDetached with this object.
    void notifyChildrenDetached(bool deleted);
    // For a tree that came into being at once: the children's
    // announceAttachments first, then, when this object wants descendant
    // notifications, each child's notifyAttached with this object.
    void announceAttachments();
    // Children first, then onTreeEvent.
    void broadcastTreeEvent(const void* tag, bool flag);
    // Children first, then onObjectManagerCleared.
    void clearObjectManager();

    // The weak holders that point to this object (one registration per
    // entry). Used by the relationship holders.
    void addWeakReferrer(Relationship* holder);
    void removeWeakReferrer(Relationship* holder);
    // Every weak holder drops its entries of this object.
    void dropWeakReferences();
    // dropWeakReferences on this object and all its descendants.
    void dropWeakReferencesInSubtree();

private:
    int32_t mObjectId = 0;
    // Not owning.
    Relationship* mOwnerLink = nullptr;
    int32_t mWriteId = -1;
    bool mMoving = false;
    // Null while no weak holder points here.
    std::unique_ptr<std::vector<Relationship*>> mWeakReferrers;
};

// A new model object of class T: allocated, held counted and its relationship
// holders bound, before anything else is set. Every model object comes from
// here (or, for a class known by its definition only, from
// ClassDefinition::makeInstance).
template <typename T, typename... Args>
base::core::SmartPtr<T> make(Args&&... args)
{
    base::core::SmartPtr<T> object(new T(std::forward<Args>(args)...));
    object->bindRelationships();
    return object;
}

} // namespace ostrel::core
