/*
 * Reads, writes and clones the links from one model object to others, either a single target or a
 * list, on top of holders that store the targets. Reading runs from readValue to readTargetIn,
 * which tells null, inline object and reference apart, and only then hands the result to the
 * holder. Containment is stricter than the other kinds throughout, because an object may have one
 * container at most: references to contained objects are refused on reading, and contained targets
 * are always cloned. The reading steps are templates over the input, so that the compact binary
 * input gets its own direct path.
 */
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/ObjectOutput.h"
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/object/Assert.h"

#include <algorithm>
#include <type_traits>

namespace ostrel::core {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using io::ObjectInput;
using io::TypeIdentifier;

namespace {

// The process-wide identifiers that the readers compare with, looked up once
// (the look-ups are calls of their own).
const TypeIdentifier* const kNullType = io::NullObjectTypeIdentifier::instance();
const TypeIdentifier* const kObjectType = io::ObjectTypeIdentifier::instance();
const TypeIdentifier* const kExternalType = io::ExternalObjectReferenceTypeIdentifier::instance();
const TypeIdentifier* const kReferenceType = io::ObjectReferenceTypeIdentifier::instance();
const TypeIdentifier* const kListType = io::ObjectListTypeIdentifier::instance();

// Target is a proper ancestor of context.
bool isAbove(const ModelObject* target, const ModelObject* context)
{
    // The walk starts at the parent, so an object is not above itself. If A contains B and B
    // contains C, A is above C, but neither C nor B's other children are.
    for (const ModelObject* o = context->getParent(); o; o = o->getParent()) {
        if (o == target)
            return true;
    }
    return false;
}

// Item is context or one of its descendants.
bool isAtOrBelow(const ModelObject* item, const ModelObject* context)
{
    if (item == context)
        return true;
    // The arguments change places: item lies below context exactly when context is a proper
    // ancestor of item.
    return isAbove(context, item);
}

} // namespace

// ---- relationships --------------------------------------------------------

RelationshipDefinition::RelationshipDefinition(const String& name, int32_t memberId, bool optional,
                                               const String* referenceKind, const String& singularName)
    : PropertyDefinition(name, memberId, optional),
      mReferenceKind(referenceKind),
      mSingularName(singularName),
      mContainment(referenceKind == ReferenceKind::strong()),
      mSharing(referenceKind == ReferenceKind::shared())
{
}

void RelationshipDefinition::addObserver(ModelObject*, Object*) { BASE_ILLEGAL_STATE(mName + " is not observable"); }

void RelationshipDefinition::removeObserver(ModelObject*, Object*) { BASE_ILLEGAL_STATE(mName + " is not observable"); }

void RelationshipDefinition::checkTarget(ModelObject* target) const
{
    // Null passes, since this checks the class alone; whether a target may be missing is decided
    // by the readers.
    ClassDefinition* targetClass = getTargetClass();
    if (target && !target->isInstanceOf(targetClass))
        throw UnexpectedObjectTypeException(targetClass, target->getClassDefinition());
}

void RelationshipDefinition::readTarget(SmartPtr<ModelObject>& out, ObjectInput* input, ReadOptions* options,
                                        ReadInfo* info, const TypeIdentifier* type, ModelObject* owner,
                                        const std::vector<SmartPtr<ModelObject>>* pending)
{
    readTargetIn(out, input, options, info, type, owner, pending);
}

// The pending list holds the items that a list read has gathered but not yet given to its holder;
// it is null for a single target. The result is cleared first, so that null and every refused
// reference leave it null without further work. An inline object is read by the target class and
// does not go through fitsReadTarget, which serves references only.
template <typename Input>
void RelationshipDefinition::readTargetIn(SmartPtr<ModelObject>& out, Input* input, ReadOptions* options,
                                          ReadInfo* info, const TypeIdentifier* type, ModelObject* owner,
                                          const std::vector<SmartPtr<ModelObject>>* pending)
{
    out = nullptr;
    if (type == kNullType)
        return;
    if (type == kObjectType) {
        targetClass()->readInlineObjectIn(out, input, options, info);
        return;
    }
    readReferenceIn(out, input, options, info, type, owner, pending);
}

// Gives false only if the input keeps the class mismatch as a value fault; otherwise the same
// exception goes on to the caller. A caller that gets false must leave its target null.
template <typename Input>
bool RelationshipDefinition::fitsReadTarget(Input* input, ModelObject* found)
{
    // An object of the target class itself fits (checkTarget's first
    // question).
    if (found->getClassDefinition() == targetClass())
        return true;
    try {
        checkTarget(found);
    } catch (const UnexpectedObjectTypeException& e) {
        if (!input->keepValueFault(e))
            throw;
        return false;
    }
    return true;
}

// A reference that does not resolve, or resolves to what the relationship
// may not take, is a value fault: the reference itself was read in full
// (ObjectInput::keepValueFault), and the target stays null.
template <typename Input>
void RelationshipDefinition::readReferenceIn(SmartPtr<ModelObject>& out, Input* input, ReadOptions* options,
                                             ReadInfo* info, const TypeIdentifier* type, ModelObject* owner,
                                             const std::vector<SmartPtr<ModelObject>>* pending)
{
    if (type == kExternalType) {
        // The reference is taken from the input before anything is resolved, so the input stands
        // behind it even when the target is refused.
        const String reference = type->readExternalObjectReference(*input);
        ModelObject* found = options->resolveExternalReference(this, reference);
        // A container takes no object that another container already holds.
        if (!found || (isContainment() && (found->getOwnerLink() || found == owner || info->isOpen(found)))) {
            input->refuseValue(InvalidExternalReferenceException(this, reference));
            return;
        }
        if (fitsReadTarget(input, found)) {
            // Only containment reports the outside object to the read, because only then does an
            // object that was not read here come to hang in the tree being read. A weak or shared
            // target keeps whatever container it has.
            out.reset(found);
            if (isContainment())
                info->noteOutsideObjectContained();
        }
        return;
    }
    int32_t n;
    // The back-reference type reads the input's back reference.
    if constexpr (std::is_same_v<Input, CompactBinaryObjectInput>)
        n = type == kReferenceType ? input->readObjectReference() : type->readObjectReference(*input);
    else
        n = type->readObjectReference(*input);
    resolveBackReferenceIn(out, input, info, n, owner, pending);
}

template <typename Input>
void RelationshipDefinition::resolveBackReferenceIn(SmartPtr<ModelObject>& out, Input* input, ReadInfo* info, int32_t n,
                                                    ModelObject* owner,
                                                    const std::vector<SmartPtr<ModelObject>>* pending)
{
    // The owner link alone does not show every taken object, as the pending items have not reached
    // the holder yet. If a containment list has an inline object and then a back reference to it,
    // the object is found in pending and the reference is refused; otherwise one object would
    // stand in the list twice. For weak and shared relationships none of this is asked, and the
    // same object may be referred to repeatedly.
    ModelObject* found = info->findReadObject(n);
    // A container may only take an object that no container holds yet and
    // that does not contain the owner: anything else would corrupt the tree.
    const bool contained =
        found && isContainment() &&
        (found->getOwnerLink() || found == owner || info->isOpen(found) ||
         (pending && std::any_of(pending->begin(), pending->end(),
                                 [found](const SmartPtr<ModelObject>& p) { return p.get() == found; })));
    if (!found || contained) {
        // The call may come back after keeping the fault, so the return is needed to keep the
        // refused object out of the result.
        input->refuseValue(BadObjectReferenceException(this, n));
        return;
    }
    if (fitsReadTarget(input, found))
        out.reset(found);
}

// The template bodies are visible in this file only, so calls from other files link to these two
// instantiations. A further input type needs its own line here and beside the other explicit
// instantiations below.
template void RelationshipDefinition::readTargetIn(SmartPtr<ModelObject>&, ObjectInput*, ReadOptions*, ReadInfo*,
                                                   const TypeIdentifier*, ModelObject*,
                                                   const std::vector<SmartPtr<ModelObject>>*);
template void RelationshipDefinition::readTargetIn(SmartPtr<ModelObject>&, CompactBinaryObjectInput*, ReadOptions*,
                                                   ReadInfo*, const TypeIdentifier*, ModelObject*,
                                                   const std::vector<SmartPtr<ModelObject>>*);

// The order of the tests decides the form. An external object is written as an external reference
// even if it has a write id; next, a write id other than -1 means that a back reference is enough;
// what remains is written in full on the spot, whatever the reference kind. A weak target can
// therefore appear inline where it is first met, and the reader accepts an inline object for each
// kind.
void RelationshipDefinition::writeReference(ModelObject* target, WriteOptions* options, io::ObjectOutput* output,
                                            WriteInfo* info)
{
    if (!target) {
        output->writeNull();
        return;
    }
    if (options->isObjectExternal(target, info->getRoot(), output)) {
        output->writeExternalObjectReference(options->getExternalReference(target, info->getRoot()));
        return;
    }
    if (target->getWriteId() != -1) {
        output->writeObjectReference(target->getWriteId());
        return;
    }
    target->getClassDefinition()->writeObject(target, options, output, info);
}

// The target's own class does the cloning, so that an object of a subclass is not cut down to the
// relationship's target class. The target must not be null; both copyValue methods test that
// first.
void RelationshipDefinition::cloneTarget(SmartPtr<ModelObject>& out, ModelObject* target, CloneInformation* info,
                                         ModelObject* context)
{
    target->getClassDefinition()->cloneObject(out, target, info, context);
}

// ---- one-to-one -----------------------------------------------------------

OneToOneRelationshipDefinition::OneToOneRelationshipDefinition(const String& name, int32_t memberId, bool optional,
                                                               const String* referenceKind, bool nullable)
    : RelationshipDefinition(name, memberId, optional, referenceKind, name), mNullable(nullable)
{
    mHoldsOne = true;
}

OneToOneRelationshipDefinition::OneToOneRelationshipDefinition(const String& name, int32_t memberId, bool optional,
                                                               const String* referenceKind, bool nullable,
                                                               const String& singularName)
    : RelationshipDefinition(name, memberId, optional, referenceKind, singularName), mNullable(nullable)
{
    mHoldsOne = true;
}

SmartPtr<Type> OneToOneRelationshipDefinition::getType() const
{
    return SmartPtr<Type>(new ValueType(getTargetClass()->getType().get()));
}

const TypeIdentifier* OneToOneRelationshipDefinition::getTypeIdentifier() const
{
    // A single target has no fixed type identifier: writeReference may produce null, an external
    // reference, a back reference or an inline object.
    BASE_ASSERT_MSG(false, String("Unsupported operation"));
    return nullptr;
}

SmartPtr<Object> OneToOneRelationshipDefinition::getValueAsObject(ModelObject* object) const
{
    return SmartPtr<Object>(getTarget(object));
}

ModelObject* OneToOneRelationshipDefinition::getTarget(ModelObject* object) const
{
    // Where mHolderField is set, it is a pointer to the member that is the holder, and the call of
    // getHolder is saved. Both ways must lead to the same holder, as other methods here use
    // getHolder alone.
    return (mHolderField ? &(object->*mHolderField) : getHolder(object))->getTarget();
}

bool OneToOneRelationshipDefinition::isDefault(ModelObject* object) const { return getTarget(object) == nullptr; }

uint64_t OneToOneRelationshipDefinition::getCount(ModelObject* object) const
{
    // A relationship that is not nullable counts as one without a look at its target. While the
    // target is unset, getCount gives 1 and getItem gives null, so a caller that goes by the count
    // must still test the item; appendItemsTo skips the null.
    if (!mNullable)
        return 1;
    return getTarget(object) ? 1 : 0;
}

ModelObject* OneToOneRelationshipDefinition::getItem(ModelObject* object, uint64_t) const { return getTarget(object); }

void OneToOneRelationshipDefinition::appendItemsTo(ModelObject* object, std::vector<ModelObject*>& out) const
{
    if (ModelObject* target = getTarget(object))
        out.push_back(target);
}

void OneToOneRelationshipDefinition::createMember(SmartPtr<Member>& out, ModelObject* object)
{
    // The holder is itself the member, so no wrapper is made, unlike for attributes and
    // operations.
    out.reset(getHolder(object));
}

void OneToOneRelationshipDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation* info,
                                               ModelObject* context)
{
    // An empty source leaves the target's holder as it is and does not clear it, so the target
    // should start out empty.
    ModelObject* t = getTarget(source);
    if (!t)
        return;
    OneToOneRelationship* holder = getHolder(target);
    // A contained target is always cloned, as the copy needs a child of its own. For the other
    // kinds an existing clone comes first, so that links inside the copied tree lead to copies: if
    // A and B are both copied and A refers to B, the copy of A gets the copy of B once that
    // exists. With no clone yet, and no place above the tree, the target goes to cloneTarget like
    // a contained one.
    if (!isContainment()) {
        if (ModelObject* copy = info->findClone(t)) {
            holder->storeTarget(copy);
            return;
        }
        // A reference to an object above the copied tree stays empty.
        if (isAbove(t, context))
            return;
    }
    SmartPtr<ModelObject> copy;
    cloneTarget(copy, t, info, context);
    holder->storeTarget(copy.get());
}

void OneToOneRelationshipDefinition::readValue(ObjectInput* input, ReadOptions* options, ReadInfo* info,
                                               const TypeIdentifier* type, ModelObject* object)
{
    readValueIn(input, options, info, type, object);
}

template <typename Input>
void OneToOneRelationshipDefinition::readValueIn(Input* input, ReadOptions* options, ReadInfo* info,
                                                 const TypeIdentifier* type, ModelObject* object)
{
    // Null never reaches the holder, which keeps what it had. It is accepted for a nullable
    // relationship on every input, and for one that is optional but not nullable only on a
    // positional input; in the remaining cases it is refused as a value fault.
    if (type == kNullType) {
        // Where the encoding cannot leave a property out, null stands for an
        // optional target left out.
        if (!mNullable && !(isOptional() && input->isPositional()))
            input->refuseValue(NullValueNotAllowedException(this));
        return;
    }
    OneToOneRelationship* const holder = mHolderField ? &(object->*mHolderField) : getHolder(object);
    if constexpr (std::is_same_v<Input, CompactBinaryObjectInput>) {
        // The common back reference: a shared or weak target of the target
        // class itself. A shared one's counted reference comes from the
        // read's batch for the target (ReadInfo::takeCountedReference).
        if (type == kReferenceType && !isContainment()) {
            // The number can be taken from the input only once, so the slower way below gets n
            // instead of reading again. Containment stays out of this branch because it needs the
            // ownership tests.
            const int32_t n = input->readObjectReference();
            ModelObject* found = info->findReadObject(n);
            if (found && found->getClassDefinition() == targetClass()) {
                // A sharing holder takes over a reference that is already counted, hence adopt,
                // which must not count it again. A weak holder gets the plain pointer and no count
                // is taken; taking one from the batch here would leave it without an owner.
                if (isSharing())
                    holder->storeTarget(SmartPtr<ModelObject>::adopt(info->takeCountedReference(found)));
                else
                    holder->storeTarget(found);
                return;
            }
            // Reached when nothing was found or the class is not exactly the target class. An
            // object of a subclass can still pass checkTarget there; an unknown number is refused.
            SmartPtr<ModelObject> target;
            resolveBackReferenceIn(target, input, info, n, object, nullptr);
            holder->storeTarget(std::move(target));
            return;
        }
    }
    SmartPtr<ModelObject> target;
    readTargetIn(target, input, options, info, type, object, nullptr);
    holder->storeTarget(std::move(target));
}

template void OneToOneRelationshipDefinition::readValueIn(ObjectInput*, ReadOptions*, ReadInfo*, const TypeIdentifier*,
                                                          ModelObject*);
template void OneToOneRelationshipDefinition::readValueIn(CompactBinaryObjectInput*, ReadOptions*, ReadInfo*,
                                                          const TypeIdentifier*, ModelObject*);

void OneToOneRelationshipDefinition::write(ModelObject* object, WriteOptions* options, io::ObjectOutput* output,
                                           WriteInfo* info)
{
    // The property is left out only if it is optional, not nullable and empty, and the output
    // allows gaps. A positional output gets an explicit null instead, which readValueIn accepts by
    // the same rule. A nullable relationship writes its null on every output.
    if (!mNullable && isOptional() && !getTarget(object) && !output->isPositional())
        return;
    RelationshipDefinition::write(object, options, output, info);
}

void OneToOneRelationshipDefinition::writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output,
                                                WriteInfo* info)
{
    writeReference(getTarget(object), options, output, info);
}

void OneToOneRelationshipDefinition::addObserver(ModelObject*, Object*)
{
    BASE_ILLEGAL_STATE(mName + " is not observable");
}

void OneToOneRelationshipDefinition::removeObserver(ModelObject*, Object*)
{
    BASE_ILLEGAL_STATE(mName + " is not observable");
}

void OneToOneRelationshipDefinition::setAndRecord(ModelObject*, ModelObject*)
{
    BASE_ILLEGAL_STATE(mName + " is not settable");
}

void OneToOneRelationshipDefinition::applyChange(ModelObject*, ModelObject*)
{
    BASE_ILLEGAL_STATE(mName + " is not settable");
}

// ---- one-to-many ----------------------------------------------------------

OneToManyRelationshipDefinition::OneToManyRelationshipDefinition(const String& name, int32_t memberId, bool optional,
                                                                 const String* referenceKind,
                                                                 const String& singularName)
    : RelationshipDefinition(name, memberId, optional, referenceKind, singularName)
{
}

SmartPtr<Type> OneToManyRelationshipDefinition::getType() const
{
    // The named pointer keeps the list type alive while the value type is built around it.
    const SmartPtr<Type> list(new ListType(getTargetClass()->getType().get()));
    return SmartPtr<Type>(new ValueType(list.get()));
}

const TypeIdentifier* OneToManyRelationshipDefinition::getTypeIdentifier() const
{
    return io::ObjectListTypeIdentifier::instance();
}

SmartPtr<Object> OneToManyRelationshipDefinition::getValueAsObject(ModelObject* object) const
{
    // The result is a new vector with counted references, so later changes to the relationship do
    // not show in it and its objects stay alive as long as it does.
    const std::vector<ModelObject*>& items = getHolder(object)->getItems();
    return SmartPtr<Object>(
        new base::core::Vector<SmartPtr<ModelObject>>(std::vector<SmartPtr<ModelObject>>(items.begin(), items.end())));
}

bool OneToManyRelationshipDefinition::isDefault(ModelObject* object) const { return getCount(object) == 0; }

uint64_t OneToManyRelationshipDefinition::getCount(ModelObject* object) const { return getHolder(object)->getCount(); }

ModelObject* OneToManyRelationshipDefinition::getItem(ModelObject* object, uint64_t index) const
{
    const OneToManyRelationship* holder = getHolder(object);
    // An index past the end gives null instead of reaching the holder. Since a list may also hold
    // null entries, null alone does not prove that the end was passed.
    return index < holder->getCount() ? holder->getItem(index) : nullptr;
}

void OneToManyRelationshipDefinition::appendItemsTo(ModelObject* object, std::vector<ModelObject*>& out) const
{
    const std::vector<ModelObject*>& items = getHolder(object)->getItems();
    out.insert(out.end(), items.begin(), items.end());
}

void OneToManyRelationshipDefinition::createMember(SmartPtr<Member>& out, ModelObject* object)
{
    out.reset(getHolder(object));
}

uint64_t OneToManyRelationshipDefinition::indexOf(ModelObject* object, ModelObject* item) const
{
    return getHolder(object)->indexOf(item);
}

void OneToManyRelationshipDefinition::insertItem(ModelObject*, ModelObject*, uint64_t)
{
    BASE_ILLEGAL_STATE("Cannot edit items");
}

void OneToManyRelationshipDefinition::unsupportedEdit(ModelObject*) { BASE_ILLEGAL_STATE("Cannot edit items"); }

void OneToManyRelationshipDefinition::removeItem(ModelObject*, ModelObject*, uint64_t, bool)
{
    BASE_ILLEGAL_STATE("Cannot edit items");
}

void OneToManyRelationshipDefinition::removeAllItems(ModelObject*, bool) { BASE_ILLEGAL_STATE("Cannot edit items"); }

void OneToManyRelationshipDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation* info,
                                                ModelObject* context)
{
    // Copies are appended, so entries that the target already has stay in front of them.
    OneToManyRelationship* to = getHolder(target);
    // The source is not changed by copying; a copy of its entries is not needed.
    for (ModelObject* item : getHolder(source)->getItems()) {
        // Null entries are kept, so that the items after them do not move up.
        if (!item) {
            to->appendItem(nullptr);
            continue;
        }
        // Existing clones are looked up only for items inside the copied tree. Unlike with a
        // single target, an item above the context is not dropped but goes to cloneTarget, as does
        // an item inside the tree that has no clone yet.
        if (!isContainment() && isAtOrBelow(item, context)) {
            if (ModelObject* copy = info->findClone(item)) {
                to->appendItem(copy);
                continue;
            }
        }
        SmartPtr<ModelObject> copy;
        cloneTarget(copy, item, info, context);
        to->appendItem(copy.get());
    }
}

void OneToManyRelationshipDefinition::readValue(ObjectInput* input, ReadOptions* options, ReadInfo* info,
                                                const TypeIdentifier* type, ModelObject* object)
{
    readValueIn(input, options, info, type, object);
}

template <typename Input>
void OneToManyRelationshipDefinition::readValueIn(Input* input, ReadOptions* options, ReadInfo* info,
                                                  const TypeIdentifier* type, ModelObject* object)
{
    // Anything but the list type is taken as a lone item or null, so a single value can stand for
    // a list of one.
    if (type == kListType)
        readListIn(input, options, info, object);
    else
        readItemsIn(input, options, info, type, object);
}

void OneToManyRelationshipDefinition::refuseCount(ObjectInput* input, uint64_t count)
{
    input->refuseValue(InvalidNumberOfObjectsInOneToManyRelationshipException(this, static_cast<int32_t>(count)));
}

template <typename Input>
void OneToManyRelationshipDefinition::readItemsIn(Input* input, ReadOptions* options, ReadInfo* info,
                                                  const TypeIdentifier* single, ModelObject* object)
{
    // The items are gathered here first and reach the holder only after the count is checked, so a
    // refused count leaves the object's list untouched.
    std::vector<SmartPtr<ModelObject>>& items = info->itemRoom();
    // Empty again on every way out; what it still holds is let go.
    struct Emptied {
        std::vector<SmartPtr<ModelObject>>& items;
        ~Emptied() { items.clear(); }
    } emptied{items};
    // A null pointer and kNullType mean different things here. The pointer is null when a list
    // with at least one item is open on the input; kNullType is a value that was read and gives an
    // empty list; any other type describes exactly one item.
    if (!single) {
        // The list has an item: its end was asked for.
        do {
            // Each item brings its own type, so inline objects, references and nulls can be mixed
            // in one list. An item that was null or refused is still pushed as null and counts
            // towards the limits below.
            const TypeIdentifier* itemType = input->readListItemTypeIdentifier();
            SmartPtr<ModelObject> item;
            readTargetIn(item, input, options, info, itemType, object, &items);
            items.push_back(std::move(item));
        } while (!input->isAtEndOfList());
        input->endList();
    } else if (single != kNullType) {
        SmartPtr<ModelObject> item;
        readTargetIn(item, input, options, info, single, object, &items);
        items.push_back(std::move(item));
    }
    const uint64_t count = items.size();
    // Both limits are inclusive. With a minimum of 1 and a maximum of 3, counts of 0 and 4 are
    // refused and 1 to 3 pass; without mHasMaximumCount there is no upper limit. The items have
    // been read from the input by now, so it stands behind them even when the count is refused.
    if (count < mMinimumCount || (mHasMaximumCount && count > mMaximumCount)) {
        refuseCount(input, count);
        return;
    }
    OneToManyRelationship* holder = getHolder(object);
    // Room is made for old and new entries together, as reading appends: with 2 items held and 3
    // read, 5 are reserved.
    holder->reserveItems(holder->getCount() + count);
    // Moving passes each gathered reference on to the holder, so the clearing at the end releases
    // nothing that was stored.
    for (SmartPtr<ModelObject>& item : items)
        holder->appendItem(std::move(item));
}

template void OneToManyRelationshipDefinition::readItemsIn(ObjectInput*, ReadOptions*, ReadInfo*, const TypeIdentifier*,
                                                           ModelObject*);
template void OneToManyRelationshipDefinition::readItemsIn(CompactBinaryObjectInput*, ReadOptions*, ReadInfo*,
                                                           const TypeIdentifier*, ModelObject*);
template void OneToManyRelationshipDefinition::readValueIn(ObjectInput*, ReadOptions*, ReadInfo*, const TypeIdentifier*,
                                                           ModelObject*);
template void OneToManyRelationshipDefinition::readValueIn(CompactBinaryObjectInput*, ReadOptions*, ReadInfo*,
                                                           const TypeIdentifier*, ModelObject*);

void OneToManyRelationshipDefinition::writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output,
                                                 WriteInfo* info)
{
    output->beginList();
    // An empty relationship still writes the start and end of its list. The count is taken once,
    // so the list must not change while its items are written; a null entry goes out as null and
    // keeps its place.
    const uint64_t count = getCount(object);
    for (uint64_t i = 0; i < count; ++i)
        writeReference(getItem(object, i), options, output, info);
    output->endList();
}

void OneToManyRelationshipDefinition::addObserver(ModelObject*, Object*)
{
    BASE_ILLEGAL_STATE(mName + " is not observable");
}

void OneToManyRelationshipDefinition::removeObserver(ModelObject*, Object*)
{
    BASE_ILLEGAL_STATE(mName + " is not observable");
}

} // namespace ostrel::core
