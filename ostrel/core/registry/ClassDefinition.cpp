#include "ostrel/core/registry/ClassDefinition.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/ObjectOutput.h"
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/SerializationFormat.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/io/compact/CompactBinaryObjectOutput.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/ObjectSlab.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/Expression.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/system/FileSystem.h"
#include "base/core/threads/PublishOnce.h"

#include <algorithm>
#include <bit>
#include <type_traits>
#include <unordered_set>

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using io::ObjectInput;
using io::TypeIdentifier;

ClassDefinition::ClassDefinition(const String& name, int32_t classId)
    : DefinitionWithType(name), mClassId(classId), mType(new ClassType(this)), mKey{classId, name}
{
    mMembers.reserve(64);
}

ClassDefinition::~ClassDefinition()
{
    for (const std::atomic<const CompactWritePlan*>& plan : mCompactWritePlans)
        delete plan.load(std::memory_order_acquire);
    delete mCompactReadPlan.load(std::memory_order_acquire);
}

SmartPtr<Type> ClassDefinition::getType() const { return mType; }

void ClassDefinition::newInstance(SmartPtr<ModelObject>&)
{
    BASE_ILLEGAL_STATE(mQualifiedName + " does not have a default constructor");
}

ModelObject* ClassDefinition::createInstance()
{
    BASE_ILLEGAL_STATE("Cannot allocate an instance of a class that is abstract");
}

namespace {

// makeInstance, inline for the read. The object is new and known to this
// thread alone: its first reference is counted without the atomic step.
inline SmartPtr<ModelObject> madeInstance(ClassDefinition* cls)
{
    ModelObject* const made = cls->createInstance();
    made->incrementUnsharedRefCount();
    SmartPtr<ModelObject> object = SmartPtr<ModelObject>::adopt(made);
    object->bindRelationships();
    return object;
}

} // namespace

SmartPtr<ModelObject> ClassDefinition::makeInstance() { return madeInstance(this); }

void ClassDefinition::lookUp(String) { BASE_ASSERT_MSG(false, String("Not implemented")); }

void ClassDefinition::setModule(ModuleDefinition* module, const String& qualifiedName)
{
    mModule = module;
    mQualifiedName = qualifiedName;
}

void ClassDefinition::setSuperclass(ClassDefinition* superclass)
{
    mSuperclass = superclass;
    if (superclass)
        superclass->mSubclasses.push_back(this);
}

// ---- members --------------------------------------------------------------

void ClassDefinition::addMember(MemberDefinition* member)
{
    const String name = member->getName();
    member->setClassDefinition(this);
    mMembers.emplace_back(member);
    mMembersByName[name] = member;
    auto* property = dynamic_cast<PropertyDefinition*>(member);
    if (property)
        mPropertiesByName[name] = property;
    else
        mPropertiesByName.erase(name);
    if (member->getMemberId() != 0) {
        mMembersById[member->getMemberId()] = member;
        if (property)
            mPropertiesById[member->getMemberId()] = property;
        else
            mPropertiesById.erase(member->getMemberId());
    }
    if (property)
        mProperties.push_back(property);
    if (auto* attribute = dynamic_cast<AttributeDefinition*>(member)) {
        mAttributes.push_back(attribute);
    } else if (auto* relationship = dynamic_cast<RelationshipDefinition*>(member)) {
        mRelationships.push_back(relationship);
        if (relationship->getReferenceKind() == ReferenceKind::strong())
            mContainmentRelationships.push_back(relationship);
    } else if (auto* operation = dynamic_cast<OperationDefinition*>(member)) {
        mOperations.push_back(operation);
    }
}

MemberDefinition* ClassDefinition::findMember(const String& name) const
{
    const auto it = mMembersByName.find(name);
    return it == mMembersByName.end() ? nullptr : it->second;
}

MemberDefinition* ClassDefinition::findMemberById(int32_t memberId) const
{
    const auto it = mMembersById.find(memberId);
    return it == mMembersById.end() ? nullptr : it->second;
}

PropertyDefinition* ClassDefinition::findPropertyById(int32_t memberId) const
{
    const auto it = mPropertiesById.find(memberId);
    return it == mPropertiesById.end() ? nullptr : it->second;
}

PropertyDefinition* ClassDefinition::findProperty(const String& name) const
{
    const auto it = mPropertiesByName.find(name);
    return it == mPropertiesByName.end() ? nullptr : it->second;
}

bool ClassDefinition::isSubclassOf(const ClassDefinition* other) const
{
    for (const ClassDefinition* c = this; c; c = c->mSuperclass) {
        if (c == other)
            return true;
    }
    return false;
}

// ---- reading --------------------------------------------------------------
//
// Where a compact read's time goes (10,000 objects, bench/bench_compact.cpp,
// instructions counted and time sampled): looking each value's property up
// through a dynamic_cast was 40% (now a table filled when the member is
// added); copying and searching every property list per object, the
// reader's filter calls per property and its class look-up per object were
// a fifth of the rest (now the reader lists each class's selected
// properties once, and this loop keeps only the properties it passed over).
// Later: the allocator's search per object (and its page faults after a
// graph was freed) gave way to a slab of blocks for the read's objects; the
// holders stopped counting their definitions; the attachment walk stops at
// leaves; a reader of a fixed property order hands an object's properties
// over at once (about a fifth fewer instructions in all); short ASCII texts
// are read straight from a byte vector (500 instructions a track name
// through the stream, 1% of a read). Then the compact reader of a byte
// vector was read through without virtual calls: the read templates below
// instantiated for it, its hot calls inline, the kind of each property told
// by its plan (readDirect), empty lists read inline and the taken object's
// bookkeeping cut to its depth and open objects (1,513 instructions an
// object became about 1,170; with the faster making and binding of objects,
// and the plans of small class ids kept by id, about 985; then 950, objects
// zeroed without a string instruction by ModelObject::make). What is left is
// spread thin: making and binding each object, the calls per value into the
// definitions and holders, the relationship checks, the attachment walk, and
// the read's counted references to every object (needed: a dropped object
// must stay valid for later back references). A tree in which no object
// wants descendant notifications no longer walks itself after the read (8%
// of a read of such a tree). The read's counted references are now the
// largest share (its own reference to each object, and each shared target's
// hold: atomic steps, a sixth of the read). Then the read stopped counting
// its own reference to the objects of its slab's blocks: one dropped during
// the read stays whole because its slab parks it until the read is over
// (ObjectSlab::park), so the end of the read touches no object for them
// (about a tenth of a read).
//
// Every object met in the data takes the next back-reference number, also an
// object that no property takes (it is read and dropped, or skipped with an
// empty entry when the model does not know its class id), so that the
// numbers stay those of the writer.

namespace {

// After a failed read: the objects read so far may hold one another through
// "shared" relationships (a device pointing back to its track), cycles of
// counted references that would keep them alive. They give up their shared
// targets without notification; nothing outside the read holds them.
void releaseSharedTargets(const ReadInfo& info)
{
    for (ModelObject* object : info.getReadObjects())
        if (object)
            object->releaseSharedTargets();
}

// After a read: the trees of skipped values are dropped, and give up their
// shared targets for the same reason, unless the result still reaches them:
// a later back reference may have taken a skipped object into the result,
// through a containing or a shared relationship. What the result reaches
// (contained objects, shared targets, and the parents of both) keeps its
// targets; since the walk goes up to a reached object's head, a skipped
// tree is either kept whole or released whole. Only a read that skipped
// objects walks the result.
void releaseSkippedTrees(const std::vector<ModelObject*>& skipped, ModelObject* result)
{
    if (skipped.empty())
        return;
    std::unordered_set<ModelObject*> reached;
    std::vector<ModelObject*> open;
    if (result)
        open.push_back(result);
    while (!open.empty()) {
        ModelObject* const object = open.back();
        open.pop_back();
        if (!object || !reached.insert(object).second)
            continue;
        if (ModelObject* const parent = object->getParent())
            open.push_back(parent);
        for (RelationshipDefinition* relationship : object->getClassDefinition()->getRelationships()) {
            if (relationship->getReferenceKind() != ReferenceKind::weak())
                relationship->appendItemsTo(object, open);
        }
    }
    std::vector<ModelObject*> tree;
    for (ModelObject* head : skipped) {
        if (reached.contains(head))
            continue;
        tree.assign(1, head);
        head->getAllContainedObjects(tree);
        for (ModelObject* object : tree)
            object->releaseSharedTargets();
    }
}

// Whether the definitions read through Input without virtual calls.
template <typename Input>
constexpr bool kDirect = std::is_same_v<Input, CompactBinaryObjectInput>;

// A property's value through the compact reader of a byte vector: what
// readValue does, with the kind's reading called directly (the reader's
// plan checked that the kind's readValue is the property's, see
// CompactBinaryObjectInput::ValueStep).
inline void readDirect(const CompactBinaryObjectInput::ValueStep& step, CompactBinaryObjectInput* input,
                       ReadOptions* options, ReadInfo* info, ModelObject* object)
{
    using Step = CompactBinaryObjectInput::ValueStep;
    PropertyDefinition* const property = step.property;
    switch (step.kind) {
    case Step::OBJECT_ID: object->setObjectId(input->readInt32()); return;
    case Step::INT32:
        static_cast<Int32AttributeDefinition*>(property)->storeReadValue(input, object, input->readInt32());
        return;
    case Step::INT64:
        static_cast<Int64AttributeDefinition*>(property)->storeReadValue(input, object, input->readInt64());
        return;
    case Step::FLOAT:
        static_cast<FloatAttributeDefinition*>(property)->storeReadValue(input, object, input->readFloat());
        return;
    case Step::DOUBLE:
        static_cast<DoubleAttributeDefinition*>(property)->storeReadValue(input, object, input->readDouble());
        return;
    case Step::BOOL: static_cast<BoolAttributeDefinition*>(property)->storeRaw(object, input->readBool()); return;
    case Step::STRING:
        static_cast<StringAttributeDefinition*>(property)->storeReadValue(input, object, input->readString());
        return;
    case Step::ENUM: {
        auto* const attribute = static_cast<EnumAttributeDefinition*>(property);
        const int32_t valueId = input->readInt32();
        EnumValue* const value = static_cast<uint32_t>(valueId) < step.enumCount ? step.enumValues[valueId] : nullptr;
        if (value)
            attribute->setRaw(object, value);
        else
            attribute->storeReadValue(input, object, valueId);
        return;
    }
    case Step::ONE_TO_ONE:
        static_cast<OneToOneRelationshipDefinition*>(property)->readValueIn(input, options, info,
                                                                            input->readTypeIdentifier(), object);
        return;
    case Step::ONE_TO_MANY:
        // The plan's type: the list type.
        static_cast<OneToManyRelationshipDefinition*>(property)->readListIn(input, options, info, object);
        return;
    default: property->readValue(input, options, info, step.type ? step.type : input->readTypeIdentifier(), object);
    }
}

} // namespace

void ClassDefinition::readObject(SmartPtr<ModelObject>& out, ObjectInput* input, ReadOptions* options)
{
    // The read's objects lie side by side in the slab's blocks, and those
    // dropped during the read stay parked there until the slab closes, after
    // the read's list of them (info) went.
    const ObjectSlab slab;
    const SmartPtr<ReadInfo> info(new ReadInfo());
    try {
        readInlineObject(out, input, options, info.get());
    } catch (...) {
        info->giveBackAhead();
        releaseSharedTargets(*info);
        throw;
    }
    info->giveBackAhead();
    releaseSkippedTrees(info->mSkippedObjects, out.get());
    // Null only when the input kept the fault of an object of a wrong class.
    // A tree in which no object wants descendant notifications announces
    // nothing: no walk over it.
    if (out && info->mayAnnounce())
        out->announceAttachments();
}

void ClassDefinition::readObjectFromBytes(SmartPtr<ModelObject>& out, const std::vector<uint8_t>& bytes,
                                          io::SerializationFormat* format, ReadOptions* options)
{
    const SmartPtr<base::core::VectorInputStream> stream(
        new base::core::VectorInputStream(bytes, &base::core::TextEncoding::utf8()));
    const SmartPtr<ObjectInput> input = format->createObjectInput(stream.get());
    readObject(out, input.get(), options);
}

void ClassDefinition::readObjectFromFile(SmartPtr<ModelObject>& out, const String& path,
                                         io::SerializationFormat* format, ReadOptions* options)
{
    const SmartPtr<base::core::AbstractInputStream> stream =
        base::core::LocalFileSystem::getInstance().createInputStream(path, nullptr);
    const SmartPtr<ObjectInput> input = format->createObjectInput(stream.get());
    try {
        readObject(out, input.get(), options);
    } catch (...) {
        input->close();
        throw;
    }
    input->close();
}

void ClassDefinition::readInlineObject(SmartPtr<ModelObject>& out, ObjectInput* input, ReadOptions* options,
                                       ReadInfo* info)
{
    if (CompactBinaryObjectInput* direct = input->asVectorReader())
        readInlineObjectIn(out, direct, options, info);
    else
        readInlineObjectIn(out, input, options, info);
}

template <typename Input>
void ClassDefinition::readInlineObjectIn(SmartPtr<ModelObject>& out, Input* input, ReadOptions* options, ReadInfo* info)
{
    out = nullptr;
    ClassDefinition* cls;
    bool abstract;
    if constexpr (kDirect<Input>) {
        const CompactBinaryObjectInput::ClassPlan* plan = input->openObject();
        cls = input->openedClassFor(plan, this);
        if (cls) {
            abstract = plan->mAbstract;
        } else {
            cls = getModel()->findClass(input->openedKey());
            abstract = cls->isAbstract();
        }
    } else {
        const ClassKey key = input->beginObject();
        cls = input->getOpenedClass(getModel());
        if (!cls)
            cls = getModel()->findClass(key);
        abstract = cls->isAbstract();
    }
    const bool fits = cls == this || cls->isSubclassOf(this);
    if (!fits)
        input->refuseValue(UnexpectedObjectTypeException(this, cls));
    if (abstract)
        throw CannotReadAbstractObjectException(cls);
    cls->readBodyIn(out, input, options, info);
    // A kept fault: the object was read to stay in step, and is dropped.
    if (!fits)
        out = nullptr;
}

template void ClassDefinition::readInlineObjectIn(SmartPtr<ModelObject>&, ObjectInput*, ReadOptions*, ReadInfo*);
template void ClassDefinition::readInlineObjectIn(SmartPtr<ModelObject>&, CompactBinaryObjectInput*, ReadOptions*,
                                                  ReadInfo*);

void ClassDefinition::readBody(SmartPtr<ModelObject>& out, ObjectInput* input, ReadOptions* options, ReadInfo* info)
{
    if (CompactBinaryObjectInput* direct = input->asVectorReader())
        readBodyIn(out, direct, options, info);
    else
        readBodyIn(out, input, options, info);
}

template <typename Input>
void ClassDefinition::readBodyIn(SmartPtr<ModelObject>& out, Input* input, ReadOptions* options, ReadInfo* info)
{
    out = madeInstance(this);
    ModelObject* object = out.get();
    // A class may make its superclass's object (its create-instance is the
    // superclass's): the members of its own, which that object lacks, are
    // read past and dropped, and still counted as present.
    ClassDefinition* made = object->getClassDefinition();
    const auto holds = [this, made](const PropertyDefinition* property) {
        if (made == this)
            return true;
        const ClassDefinition* owner = property->getOwnerClass();
        return made == owner || made->isSubclassOf(owner);
    };
    const auto finish = [&](PropertyDefinition* property) {
        if (!property)
            return;
        if (property->isRequired() && options->shouldReadProperty(property))
            input->refuseValue(MissingPropertyException(property));
        if (holds(property))
            property->setToDefault(object);
    };

    // What the input selects with these options' filter needs no second look.
    const bool preselected = input->getSelectingOptions() == options;

    // A reader of a fixed property order hands the object's properties over
    // at once: the loop below without its per-property questions, and
    // without the list of properties passed over. The compact reader of a
    // byte vector hands over its plan, which tells how to read each.
    ObjectInput::FixedProperties fixed;
    [[maybe_unused]] const CompactBinaryObjectInput::ValueStep* steps = nullptr;
    bool taken = false;
    if (preselected && made == this) {
        if constexpr (kDirect<Input>) {
            if (const CompactBinaryObjectInput::ClassPlan* plan = input->takePlan(this)) {
                fixed.count = plan->mSteps.size();
                fixed.leftOut = plan->mLeftOut.data();
                fixed.leftOutKinds = plan->mLeftOutKinds.data();
                fixed.leftOutCount = plan->mLeftOut.size();
                steps = plan->mSteps.data();
                taken = true;
            }
        } else {
            taken = input->takeFixedProperties(this, fixed);
        }
    }
    if (taken) {
        ++info->mDepth;
        info->addNewReadObject(object);
        info->mOpenObjects.push_back(object);
        try {
            // Every selected property follows in property order and the
            // others are left out: nothing to cross out.
            for (size_t i = 0; i < fixed.count; ++i) {
                if constexpr (kDirect<Input>) {
                    readDirect(steps[i], input, options, info, object);
                } else {
                    const TypeIdentifier* type = fixed.types[i] ? fixed.types[i] : input->readTypeIdentifier();
                    fixed.properties[i]->readValue(input, options, info, type, object);
                }
            }
            input->endObject();
            for (size_t i = 0; i < fixed.leftOutCount; ++i) {
                PropertyDefinition* const property = fixed.leftOut[i];
                if constexpr (kDirect<Input>) {
                    // finish, with the plan's answers; made is this class.
                    using LeftOut = ObjectInput::FixedProperties::LeftOut;
                    const uint8_t kind = fixed.leftOutKinds[i];
                    if (kind == LeftOut::OBJECT_ID) {
                        // The id's setToDefault.
                        object->setObjectId(0);
                        continue;
                    }
                    if (kind == LeftOut::REQUIRED && options->shouldReadProperty(property))
                        input->refuseValue(MissingPropertyException(property));
                    property->setToDefault(object);
                } else {
                    finish(property);
                }
            }
        } catch (...) {
            // The nested reads of this object's value left their own levels.
            info->mOpenObjects.pop_back();
            --info->mDepth;
            out = nullptr;
            throw;
        }
        info->mOpenObjects.pop_back();
        --info->mDepth;
        object->onReadComplete(options);
        info->noteReadComplete(object);
        return;
    }

    const int32_t depth = ++info->mDepth;
    info->addNewReadObject(object);
    if (info->mPendingProperties.size() <= static_cast<size_t>(depth))
        info->mPendingProperties.resize(static_cast<size_t>(depth) + 1);
    info->mOpenObjects.push_back(object);
    // Nested reads may grow the table: index it afresh each time. It lists
    // the properties passed over, in property order; those from `next` on
    // were not met yet. The writers give the properties in property order,
    // so the one read is looked for from `next` first.
    const auto passed = [info, depth]() -> std::vector<PropertyDefinition*>& {
        return info->mPendingProperties[static_cast<size_t>(depth)];
    };
    passed().clear();
    PropertyDefinition* const* const first = mProperties.data();
    PropertyDefinition* const* const last = first + mProperties.size();
    PropertyDefinition* const* next = first;
    const auto crossOut = [&](PropertyDefinition* property) {
        if (next != last && *next == property) {
            ++next;
            return;
        }
        PropertyDefinition* const* found = std::find(next, last, property);
        if (found != last) {
            std::vector<PropertyDefinition*>& list = passed();
            list.insert(list.end(), next, found);
            next = found + 1;
            return;
        }
        std::vector<PropertyDefinition*>& list = passed();
        const auto it = std::find(list.begin(), list.end(), property);
        if (it != list.end())
            *it = nullptr;
    };

    try {
        while (!input->isAtEndOfObject()) {
            PropertyDefinition* property = input->readPropertyOf(this);
            bool selected = property && preselected;
            if (!property) {
                const PropertyKey key = input->readPropertyKey();
                property = key.memberId != 0 ? findPropertyById(key.memberId) : findProperty(key.name);
            }
            const TypeIdentifier* type = input->readTypeIdentifier();
            if (selected || (property && options->shouldReadProperty(property))) {
                if (next != last && *next == property)
                    ++next;
                else
                    crossOut(property);
                if (holds(property))
                    property->readValue(input, options, info, type, object);
                else
                    skipValue(type, input, options, info, getModel());
            } else {
                skipValue(type, input, options, info, getModel());
            }
            input->endProperty();
        }
        input->endObject();

        for (size_t i = 0; i < passed().size(); ++i)
            finish(passed()[i]);
        for (; next != last; ++next)
            finish(*next);
    } catch (...) {
        // The nested reads of this object's value left their own levels.
        passed().clear();
        info->mOpenObjects.pop_back();
        --info->mDepth;
        out = nullptr;
        throw;
    }
    passed().clear();
    info->mOpenObjects.pop_back();
    --info->mDepth;
    object->onReadComplete(options);
    info->noteReadComplete(object);
}

template void ClassDefinition::readBodyIn(SmartPtr<ModelObject>&, ObjectInput*, ReadOptions*, ReadInfo*);
template void ClassDefinition::readBodyIn(SmartPtr<ModelObject>&, CompactBinaryObjectInput*, ReadOptions*, ReadInfo*);

void ClassDefinition::skipValue(const TypeIdentifier* type, ObjectInput* input, ReadOptions* options, ReadInfo* info,
                                Model* model)
{
    if (type == io::ObjectTypeIdentifier::instance()) {
        const ClassKey key = input->beginObject();
        ClassDefinition* cls = input->getOpenedClass(model);
        try {
            if (!cls)
                cls = model->findClass(key);
        } catch (const UnknownClassException&) {
            info->addReadObject(nullptr);
            skipUnknownObject(input, options, info, model);
            return;
        }
        if (cls->isAbstract())
            throw CannotReadAbstractObjectException(cls);
        SmartPtr<ModelObject> dropped;
        cls->readBody(dropped, input, options, info);
        if (dropped)
            info->mSkippedObjects.push_back(dropped.get());
    } else if (type == io::ObjectListTypeIdentifier::instance()) {
        input->beginList();
        while (!input->isAtEndOfList())
            skipValue(input->readListItemTypeIdentifier(), input, options, info, model);
        input->endList();
    } else {
        type->skip(*input);
    }
}

void ClassDefinition::skipUnknownObject(ObjectInput* input, ReadOptions* options, ReadInfo* info, Model* model)
{
    while (!input->isAtEndOfObject()) {
        input->readPropertyKey();
        skipValue(input->readTypeIdentifier(), input, options, info, model);
        input->endProperty();
    }
    input->endObject();
}

// ---- writing and cloning --------------------------------------------------

namespace {

using Plan = CompactBinaryObjectOutput::ClassPlan;

// A class id that stands for the class on the wire (0 is written by name;
// 1 to 4 would read back as markers, which the general way refuses).
inline bool writtenById(int32_t classId) { return classId < 0 || classId > compact_binary::CLASS_BY_NAME_MARKER; }

void writePlanned(ModelObject* object, const Plan& plan, WriteOptions* options, CompactBinaryObjectOutput* out,
                  WriteInfo* info);

// RelationshipDefinition::writeReference of the options that plans serve
// (they write no external references).
inline void writeTargetPlanned(ModelObject* target, const Plan::Entry& entry, WriteOptions* options,
                               CompactBinaryObjectOutput* out, WriteInfo* info)
{
    if (!target) {
        out->put32(compact_binary::NULL_MARKER);
        return;
    }
    if (target->getWriteId() != -1) {
        out->put32(compact_binary::BACK_REFERENCE_MARKER);
        out->put32(target->getWriteId());
        return;
    }
    const ClassDefinition* const cls = entry.onlyTargetClass ? entry.onlyTargetClass : target->getClassDefinition();
    const int32_t classId = cls->getClassId();
    if (const Plan* plan = writtenById(classId) ? out->planFor(cls, classId, options) : nullptr) {
        info->numberObject(target);
        out->put32(classId);
        writePlanned(target, *plan, options, out, info);
        return;
    }
    out->pauseDirect();
    target->getClassDefinition()->writeObject(target, options, out, info);
    out->resumeDirect();
}

// An attribute's value: its field where the definition names it, else its
// getRaw.
template <typename Definition>
inline auto rawOf(const Definition* definition, ModelObject* object)
{
    if (const auto field = definition->getRawField())
        return object->*field;
    return definition->getRaw(object);
}

inline void writeTextPlanned(const String& text, CompactBinaryObjectOutput* out)
{
    if (!out->putAsciiString(text)) {
        out->pauseDirect();
        out->writeString(text);
        out->resumeDirect();
    }
}

// The body of an object whose class marker is written: each planned value
// straight into the vector (the property definitions' writeValue, whose
// kinds fix them).
void writePlanned(ModelObject* object, const Plan& plan, WriteOptions* options, CompactBinaryObjectOutput* out,
                  WriteInfo* info)
{
    using Kind = CompactBinaryObjectOutput::Kind;
    for (const Plan::Entry& entry : plan.entries) {
        PropertyDefinition* const property = entry.property;
        switch (entry.kind) {
        case Kind::INT32: out->put32(rawOf(static_cast<Int32AttributeDefinition*>(property), object)); break;
        case Kind::INT64: out->put64(rawOf(static_cast<Int64AttributeDefinition*>(property), object)); break;
        case Kind::FLOAT:
            out->put32(std::bit_cast<int32_t>(rawOf(static_cast<FloatAttributeDefinition*>(property), object)));
            break;
        case Kind::DOUBLE:
            out->put64(std::bit_cast<int64_t>(rawOf(static_cast<DoubleAttributeDefinition*>(property), object)));
            break;
        case Kind::BOOL: out->put8(rawOf(static_cast<BoolAttributeDefinition*>(property), object) ? 1 : 0); break;
        case Kind::STRING: {
            const auto* definition = static_cast<StringAttributeDefinition*>(property);
            if (const auto field = definition->getRawField()) {
                writeTextPlanned(object->*field, out);
            } else {
                const String text = definition->getRaw(object);
                writeTextPlanned(text, out);
            }
            break;
        }
        case Kind::ENUM: out->put32(static_cast<EnumAttributeDefinition*>(property)->getWrittenValueId(object)); break;
        case Kind::UUID: {
            base::core::UUID value;
            static_cast<UUIDAttributeDefinition*>(property)->getRaw(value, object);
            out->putBytes(value.bytes().data(), value.bytes().size());
            break;
        }
        case Kind::ONE_TO_ONE: {
            const auto* definition = static_cast<OneToOneRelationshipDefinition*>(property);
            const auto field = definition->getHolderField();
            const OneToOneRelationship& holder = field ? object->*field : *definition->getHolder(object);
            writeTargetPlanned(holder.getTarget(), entry, options, out, info);
            break;
        }
        case Kind::ONE_TO_MANY: {
            const auto* definition = static_cast<OneToManyRelationshipDefinition*>(property);
            const auto field = definition->getHolderField();
            const OneToManyRelationship& holder = field ? object->*field : *definition->getHolder(object);
            for (ModelObject* item : holder.getItems())
                writeTargetPlanned(item, entry, options, out, info);
            out->put32(compact_binary::END_OF_LIST_MARKER);
            break;
        }
        case Kind::OTHER:
            out->pauseDirect();
            property->write(object, options, out, info);
            out->resumeDirect();
            break;
        }
    }
}

} // namespace

const CompactReadPlan* ClassDefinition::getCompactReadPlan()
{
    return CompactBinaryObjectInput::sharedPlan(this, mCompactReadPlan);
}

const CompactWritePlan* ClassDefinition::getCompactWritePlan(const WriteOptions* options) const
{
    if (options != WriteOptions::DEFAULT && options != WriteOptions::ALL_PROPERTIES)
        return nullptr;
    return base::core::publishOnce(mCompactWritePlans[options == WriteOptions::DEFAULT ? 0 : 1],
                                   [&] { return CompactBinaryObjectOutput::makePlan(this, options); });
}

void ClassDefinition::writeObject(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info)
{
    // Into a byte vector by the writer's plan of the class: the class id,
    // then the values (a class written by name takes the general way).
    if (CompactBinaryObjectOutput* compact = output->asVectorWriter(); compact && writtenById(mClassId)) {
        if (const Plan* plan = compact->planFor(this, mClassId, options)) {
            info->numberObject(object);
            compact->openDirect();
            try {
                compact->put32(mClassId);
                writePlanned(object, *plan, options, compact, info);
            } catch (...) {
                compact->closeDirect();
                throw;
            }
            compact->closeDirect();
            return;
        }
    }
    info->numberObject(object);
    output->beginObject(mClassId, mQualifiedName);
    for (PropertyDefinition* property : mProperties) {
        if (options->shouldWriteProperty(object, property))
            property->write(object, options, output, info);
    }
    output->endObject();
}

void ClassDefinition::cloneObject(SmartPtr<ModelObject>& out, ModelObject* source, CloneInformation* info,
                                  ModelObject* context)
{
    out = makeInstance();
    ModelObject* clone = out.get();
    info->recordClone(clone, source);
    for (PropertyDefinition* property : mProperties) {
        if (property->isOptional())
            property->setToDefault(clone);
        else
            property->copyValue(clone, source, info, context);
    }
}

// ---- invariants -----------------------------------------------------------

void ClassDefinition::checkInvariants(ModelObject* object)
{
    for (PropertyDefinition* property : mProperties)
        property->checkValue(object);
    if (mInvariants.empty())
        return;
    // This system has no evaluator of its own.
    const SmartPtr<SemanticContext> semantic(new SemanticContext(this));
    const SmartPtr<EvaluationContext> context(new EvaluationContext(object, nullptr, semantic.get()));
    for (const SmartPtr<Expression>& invariant : mInvariants) {
        SmartPtr<base::core::Object> result;
        try {
            result = context->evaluate(invariant.get());
        } catch (const ExpressionEvaluationException&) {
            throw InvariantCouldNotBeEvaluatedException(object, invariant.get());
        }
        const auto* holds = dynamic_cast<base::core::BoolObject*>(result.get());
        if (!holds || !holds->getValue())
            throw InvariantFailedException(object, invariant.get());
    }
}

} // namespace ostrel::core
