// Listener table: process-wide, made on first use (during static
// initialisation, see below) and never destroyed, so that objects destroyed
// by other static destructors at exit still find it. It maps an object's
// address to its listeners; the destructor of a model object removes the
// object's entry, so that an object built later at the same address starts
// without listeners. A model runs on one thread, but models of different
// threads (a test's in-process peer beside the engine's documents) share the
// table, so it is locked; listeners are called with the lock released.
#include "ostrel/core/objects/ModelObject.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/ObjectOutput.h"
#include "ostrel/core/io/SerializationFormat.h"
#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/objects/ModelPath.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

using ListenerList = std::vector<ModelChangeListener*>;
using ListenerTable = std::map<const ModelObject*, ListenerList*>;

ListenerTable& listenerTable()
{
    static ListenerTable* const table = new ListenerTable();
    return *table;
}

std::shared_mutex& listenerTableLock()
{
    static std::shared_mutex* const lock = new std::shared_mutex();
    return *lock;
}

[[maybe_unused]] const bool gListenerTableCreated = (listenerTable(), listenerTableLock(), true);

// Calls f on each listener of the object in registration order. The entry is
// looked up afresh for every listener, so that a listener removed meanwhile
// is never called through a stale list.
template <typename F>
void forEachListener(const ModelObject* object, F&& f)
{
    const ListenerTable& table = listenerTable();
    for (size_t i = 0;; ++i) {
        ModelChangeListener* listener = nullptr;
        {
            const std::shared_lock<std::shared_mutex> guard(listenerTableLock());
            const auto it = table.find(object);
            if (it == table.end() || i >= it->second->size())
                return;
            listener = (*it->second)[i];
        }
        f(listener);
    }
}

const char gSharedMemoryReleasingMarker = 0;

template <typename Wanted, typename F>
SmartPtr<Wanted> memberAs(MemberDefinition* definition, ModelObject* object, F accept)
{
    if (!definition || !accept(definition))
        return nullptr;
    SmartPtr<Member> member;
    definition->createMember(member, object);
    return base::core::dynamicPointerCast<Wanted>(member);
}

bool isProperty(MemberDefinition* d) { return dynamic_cast<PropertyDefinition*>(d) != nullptr; }
bool isAttribute(MemberDefinition* d) { return dynamic_cast<AttributeDefinition*>(d) != nullptr; }
bool isRelationship(MemberDefinition* d) { return dynamic_cast<RelationshipDefinition*>(d) != nullptr; }
bool isAny(MemberDefinition*) { return true; }

void notifyClonedTree(ModelObject* copy, CloneInformation* info)
{
    std::vector<ModelObject*> children;
    copy->getContainedObjects(children);
    for (ModelObject* child : children)
        notifyClonedTree(child, info);
    copy->onCloned(info->findSource(copy));
}

} // namespace

const void* const ModelObject::SHARED_MEMORY_RELEASING = &gSharedMemoryReleasingMarker;

ModelObject::~ModelObject()
{
    {
        const std::unique_lock<std::shared_mutex> guard(listenerTableLock());
        ListenerTable& table = listenerTable();
        const auto it = table.find(this);
        if (it != table.end()) {
            delete it->second;
            table.erase(it);
        }
    }
    dropWeakReferences();
}

Definition* ModelObject::getDefinition() const { return getClassDefinition(); }

ModelObject* ModelObject::getParent() const { return mOwnerLink ? mOwnerLink->getOwner() : nullptr; }

// ---- paths ----------------------------------------------------------------

namespace {

SmartPtr<ModelPath> pathUnder(ModelPath* parent, const ModelObject* object, Relationship* link)
{
    RelationshipDefinition* definition = link->getRelationshipDefinition();
    if (auto* list = dynamic_cast<OneToManyRelationship*>(link))
        return SmartPtr<ModelPath>(new IndexedMemberPath(parent, definition, list->indexOf(object)));
    return SmartPtr<ModelPath>(new MemberPath(parent, definition));
}

} // namespace

SmartPtr<ModelPath> ModelObject::getPath(ModelObject* context) const
{
    if (!mOwnerLink)
        return SmartPtr<ModelPath>(RootPath::instance());
    return pathUnder(mOwnerLink->getOwner()->getPath(context).get(), this, mOwnerLink);
}

SmartPtr<ModelPath> ModelObject::getPath() const
{
    if (!mOwnerLink)
        return SmartPtr<ModelPath>(RootPath::instance());
    return pathUnder(mOwnerLink->getOwner()->getPath().get(), this, mOwnerLink);
}

String ModelObject::toString() const { return Object::toString() + "path = " + getPath()->toString(); }

// ---- hooks ----------------------------------------------------------------

void ModelObject::onCloned(ModelObject*) {}
void ModelObject::onReadComplete(ReadOptions*) {}
void ModelObject::onAttached(ModelObject*) {}
void ModelObject::onDetached(ModelObject*, bool) {}
void ModelObject::onChildRemoved(ModelObject*, bool) {}
void ModelObject::onWeakTargetForgotten(Relationship*, ModelObject*, int64_t) {}
void ModelObject::onTreeEvent(const void*, bool) {}
void ModelObject::onObjectManagerCleared() {}

void ModelObject::getUUID(base::core::UUID&) const
{
    BASE_ILLEGAL_STATE(getClassDefinition()->getQualifiedName() + " has no UUID");
}

void ModelObject::setUUID(const base::core::UUID&)
{
    BASE_ILLEGAL_STATE(getClassDefinition()->getQualifiedName() + " has no UUID");
}

// ---- containment ----------------------------------------------------------

namespace {

// Calls f on each direct child of the object, containing relationship by
// relationship: the order of getContainedObjects. Inline, so that the walks
// over a whole tree pay no call for the many objects without children.
template <typename F>
inline void forEachChild(ModelObject* self, F&& f)
{
    for (RelationshipDefinition* relationship : self->getClassDefinition()->getContainmentRelationships()) {
        if (relationship->holdsOne()) {
            if (ModelObject* target = static_cast<OneToOneRelationshipDefinition*>(relationship)->getTarget(self))
                f(target);
            continue;
        }
        const auto* list = static_cast<OneToManyRelationshipDefinition*>(relationship);
        for (ModelObject* item : list->getHolder(self)->getItems()) {
            if (item)
                f(item);
        }
    }
}

} // namespace

void ModelObject::getContainedObjects(std::vector<ModelObject*>& out) const
{
    forEachChild(const_cast<ModelObject*>(this), [&out](ModelObject* child) { out.push_back(child); });
}

void ModelObject::getAllContainedObjects(std::vector<ModelObject*>& out) const
{
    std::vector<ModelObject*> children;
    getContainedObjects(children);
    for (ModelObject* child : children) {
        out.push_back(child);
        child->getAllContainedObjects(out);
    }
}

void ModelObject::releaseSharedTargets()
{
    for (RelationshipDefinition* relationship : getClassDefinition()->getRelationships()) {
        if (relationship->getReferenceKind() != ReferenceKind::shared())
            continue;
        if (auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(relationship))
            one->getHolder(this)->storeTarget(nullptr);
        else if (auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(relationship))
            many->getHolder(this)->releaseItems();
    }
}

bool ModelObject::isInstanceOf(const ClassDefinition* cls) const { return getClassDefinition()->isSubclassOf(cls); }

ModelObject* ModelObject::getRoot()
{
    ModelObject* root = this;
    while (ModelObject* parent = root->getParent())
        root = parent;
    return root;
}

ModelObject* ModelObject::findAncestorOfClass(const ClassDefinition* cls) const
{
    for (ModelObject* o = getParent(); o; o = o->getParent()) {
        if (o->isInstanceOf(cls))
            return o;
    }
    return nullptr;
}

// ---- member lookup --------------------------------------------------------

SmartPtr<Property> ModelObject::getProperty(int32_t memberId)
{
    return memberAs<Property>(getClassDefinition()->findMemberById(memberId), this, isProperty);
}

SmartPtr<Property> ModelObject::getProperty(const String& name)
{
    return memberAs<Property>(getClassDefinition()->findMember(name), this, isProperty);
}

void ModelObject::getProperties(std::vector<SmartPtr<Property>>& out)
{
    for (PropertyDefinition* d : getClassDefinition()->getProperties())
        out.push_back(memberAs<Property>(d, this, isAny));
}

SmartPtr<Attribute> ModelObject::getAttribute(int32_t memberId)
{
    return memberAs<Attribute>(getClassDefinition()->findMemberById(memberId), this, isAttribute);
}

SmartPtr<Attribute> ModelObject::getAttribute(const String& name)
{
    return memberAs<Attribute>(getClassDefinition()->findMember(name), this, isAttribute);
}

void ModelObject::getAttributes(std::vector<SmartPtr<Attribute>>& out)
{
    for (AttributeDefinition* d : getClassDefinition()->getAttributes())
        out.push_back(memberAs<Attribute>(d, this, isAny));
}

SmartPtr<Member> ModelObject::getMember(int32_t memberId)
{
    return memberAs<Member>(getClassDefinition()->findMemberById(memberId), this, isAny);
}

SmartPtr<Member> ModelObject::getMember(const String& name)
{
    return memberAs<Member>(getClassDefinition()->findMember(name), this, isAny);
}

void ModelObject::getMembers(std::vector<SmartPtr<Member>>& out)
{
    for (const SmartPtr<MemberDefinition>& d : getClassDefinition()->getMembers())
        out.push_back(memberAs<Member>(d.get(), this, isAny));
}

SmartPtr<Relationship> ModelObject::getRelationship(int32_t memberId)
{
    return memberAs<Relationship>(getClassDefinition()->findMemberById(memberId), this, isRelationship);
}

SmartPtr<Relationship> ModelObject::getRelationship(const String& name)
{
    return memberAs<Relationship>(getClassDefinition()->findMember(name), this, isRelationship);
}

void ModelObject::getRelationships(std::vector<SmartPtr<Relationship>>& out)
{
    for (RelationshipDefinition* d : getClassDefinition()->getRelationships())
        out.push_back(memberAs<Relationship>(d, this, isAny));
}

SmartPtr<Type> ModelObject::getType() const { return getClassDefinition()->getType(); }

// ---- listeners and notifications ------------------------------------------

void ModelObject::addChangeListener(ModelChangeListener* listener)
{
    const std::unique_lock<std::shared_mutex> guard(listenerTableLock());
    ListenerList*& list = listenerTable()[this];
    if (!list)
        list = new ListenerList();
    list->push_back(listener);
}

void ModelObject::removeChangeListener(ModelChangeListener* listener)
{
    const std::unique_lock<std::shared_mutex> guard(listenerTableLock());
    ListenerTable& table = listenerTable();
    const auto it = table.find(this);
    if (it == table.end())
        return;
    ListenerList* list = it->second;
    const auto found = std::find(list->begin(), list->end(), listener);
    if (found == list->end())
        return;
    list->erase(found);
    if (list->empty()) {
        delete list;
        table.erase(it);
    }
}

void ModelObject::fireOneToOneChanging(Relationship* relationship, ModelObject* newTarget, bool deleteOld)
{
    if (relationship->isContainment()) {
        const bool childRemoved = wantsChildRemovedNotifications();
        const bool descendants = wantsDescendantNotifications();
        if (childRemoved || descendants) {
            auto* holder = dynamic_cast<OneToOneRelationship*>(relationship);
            if (ModelObject* oldTarget = holder ? holder->getTarget() : nullptr) {
                if (childRemoved)
                    onChildRemoved(oldTarget, deleteOld);
                if (descendants)
                    oldTarget->notifyDetached(this, deleteOld);
            }
        }
    }
    forEachListener(this, [&](ModelChangeListener* l) { l->oneToOneChanging(relationship, newTarget, deleteOld); });
    if (ModelObject* parent = getParent())
        parent->fireOneToOneChanging(relationship, newTarget, deleteOld);
}

void ModelObject::fireItemInserting(Relationship* relationship, ModelObject* item, int32_t index)
{
    forEachListener(this, [&](ModelChangeListener* l) { l->itemInserting(relationship, item, index); });
    if (ModelObject* parent = getParent())
        parent->fireItemInserting(relationship, item, index);
}

void ModelObject::fireItemRemoving(Relationship* relationship, ModelObject* item, int32_t index, bool deleted)
{
    if (relationship->isContainment() && item) {
        const bool descendants = wantsDescendantNotifications();
        if (descendants)
            item->notifyChildrenDetached(true);
        if (wantsChildRemovedNotifications())
            onChildRemoved(item, deleted);
        if (descendants)
            item->notifyDetached(this, deleted);
    }
    forEachListener(this, [&](ModelChangeListener* l) { l->itemRemoving(relationship, item, index, deleted); });
    if (ModelObject* parent = getParent())
        parent->fireItemRemoving(relationship, item, index, deleted);
}

void ModelObject::fireAllItemsRemoving(Relationship* relationship)
{
    if (relationship->isContainment()) {
        const bool childRemoved = wantsChildRemovedNotifications();
        const bool descendants = wantsDescendantNotifications();
        auto* holder = dynamic_cast<OneToManyRelationship*>(relationship);
        if ((childRemoved || descendants) && holder) {
            for (uint64_t i = 0; i < holder->getCount(); ++i) {
                ModelObject* item = holder->getItem(i);
                if (!item)
                    continue;
                if (childRemoved)
                    onChildRemoved(item, true);
                if (descendants)
                    item->notifyDetached(this, true);
            }
        }
    }
    forEachListener(this, [&](ModelChangeListener* l) { l->allItemsRemoving(relationship); });
    if (ModelObject* parent = getParent())
        parent->fireAllItemsRemoving(relationship);
}

void ModelObject::fireAttached(ModelObject* child)
{
    if (wantsDescendantNotifications())
        child->notifyAttached(this);
    if (ModelObject* parent = getParent())
        parent->fireAttached(child);
}

// ---- walks ----------------------------------------------------------------

void ModelObject::notifyDetached(ModelObject* ancestor, bool deleted)
{
    std::vector<ModelObject*> children;
    getContainedObjects(children);
    for (ModelObject* child : children)
        child->notifyDetached(ancestor, deleted);
    onDetached(ancestor, deleted);
}

void ModelObject::notifyAttached(ModelObject* ancestor)
{
    std::vector<ModelObject*> children;
    getContainedObjects(children);
    for (ModelObject* child : children)
        child->notifyAttached(ancestor);
    onAttached(ancestor);
}

void ModelObject::notifyChildrenDetached(bool deleted)
{
    if (!wantsDescendantNotifications())
        return;
    std::vector<ModelObject*> children;
    getContainedObjects(children);
    for (ModelObject* child : children)
        child->notifyDetached(this, deleted);
}

// One walk over the whole tree, with a stack of its own instead of a call per
// object: each object's children lie in `children` after those of the objects
// above it, and are taken off again once the object is done (its children
// announced, then their attachment to it). The bottom level holds this
// object alone and announces nothing of its own. Indexes, not iterators:
// deeper levels may move the vectors.
void ModelObject::announceAttachments()
{
    // A leaf announces nothing: no stack for it (a small read's result).
    bool leaf = true;
    forEachChild(this, [&leaf](ModelObject*) { leaf = false; });
    if (leaf)
        return;
    struct Level {
        ModelObject* object;
        size_t begin;
        size_t end;
        size_t next;
    };
    std::vector<ModelObject*> children;
    children.reserve(256);
    children.push_back(this);
    std::vector<Level> levels;
    levels.reserve(16);
    levels.push_back({nullptr, 0, 1, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.end) {
            ModelObject* object = children[level.next++];
            const size_t begin = children.size();
            forEachChild(object, [&children](ModelObject* child) { children.push_back(child); });
            // Most objects of a document are leaves: nothing to announce.
            if (children.size() != begin)
                levels.push_back({object, begin, children.size(), begin});
            continue;
        }
        const Level done = level;
        levels.pop_back();
        if (done.object && done.object->wantsDescendantNotifications()) {
            for (size_t i = done.begin; i < done.end; ++i)
                children[i]->notifyAttached(done.object);
        }
        children.resize(done.begin);
    }
}

void ModelObject::broadcastTreeEvent(const void* tag, bool flag)
{
    std::vector<ModelObject*> children;
    getContainedObjects(children);
    for (ModelObject* child : children)
        child->broadcastTreeEvent(tag, flag);
    onTreeEvent(tag, flag);
}

void ModelObject::clearObjectManager()
{
    std::vector<ModelObject*> children;
    getContainedObjects(children);
    for (ModelObject* child : children)
        child->clearObjectManager();
    onObjectManagerCleared();
}

// ---- weak referrers -------------------------------------------------------

void ModelObject::addWeakReferrer(Relationship* holder)
{
    if (!mWeakReferrers)
        mWeakReferrers = std::make_unique<std::vector<Relationship*>>();
    mWeakReferrers->push_back(holder);
}

void ModelObject::removeWeakReferrer(Relationship* holder)
{
    if (!mWeakReferrers)
        return;
    const auto found = std::find(mWeakReferrers->begin(), mWeakReferrers->end(), holder);
    if (found != mWeakReferrers->end())
        mWeakReferrers->erase(found);
    if (mWeakReferrers->empty())
        mWeakReferrers.reset();
}

void ModelObject::dropWeakReferences()
{
    if (!mWeakReferrers)
        return;
    const std::unique_ptr<std::vector<Relationship*>> referrers = std::move(mWeakReferrers);
    for (Relationship* holder : *referrers)
        holder->forgetWeakTarget(this);
}

void ModelObject::dropWeakReferencesInSubtree()
{
    dropWeakReferences();
    std::vector<ModelObject*> descendants;
    getAllContainedObjects(descendants);
    for (ModelObject* o : descendants)
        o->dropWeakReferences();
}

// ---- clone, write, check --------------------------------------------------

void ModelObject::clone(SmartPtr<ModelObject>& out)
{
    const SmartPtr<CloneInformation> info(new CloneInformation());
    try {
        getClassDefinition()->cloneObject(out, this, info.get(), this);
    } catch (...) {
        out = nullptr;
        throw;
    }
    notifyClonedTree(out.get(), info.get());
}

void ModelObject::write(io::ObjectOutput* output, WriteOptions* options)
{
    const SmartPtr<WriteInfo> info(new WriteInfo(this));
    try {
        getClassDefinition()->writeObject(this, options, output, info.get());
    } catch (...) {
        info->resetWriteIds();
        throw;
    }
    info->resetWriteIds();
}

void ModelObject::writeToBytes(std::vector<uint8_t>& bytes, io::SerializationFormat* format, WriteOptions* options)
{
    try {
        const SmartPtr<base::core::VectorOutputStream> stream(
            new base::core::VectorOutputStream(bytes, &base::core::TextEncoding::utf8()));
        const SmartPtr<io::ObjectOutput> output = format->createObjectOutput(stream.get());
        write(output.get(), options);
        output->flush();
    } catch (const base::core::IOException& e) {
        BASE_ILLEGAL_STATE(e.getMessage());
    }
}

void ModelObject::checkInvariants() { getClassDefinition()->checkInvariants(this); }

bool ModelObject::isValid()
{
    try {
        checkAllInvariants();
    } catch (const InvariantFailedException&) {
        return false;
    }
    return true;
}

} // namespace ostrel::core
