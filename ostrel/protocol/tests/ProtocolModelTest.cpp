// The protocol model: the generated classes against the schema, instance
// creation, the narrow fields, the list operations and the small-object pool.

#include "ostrel_protocolFacts.h"

#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Request.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/ByteProtocolValue.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/Int16ProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/ListProtocolValue.h"
#include "ostrel_protocol/NullProtocolValueClass.h"
#include "ostrel_protocol/OstrelProtocolModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/ItemIndexException.h"
#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ClassDefinition;
using ostrel::core::ModelObject;
using ostrel::protocol::OstrelProtocolModule;
using ostrel::protocol::ProtocolModel;

// Tests reach the protocol module through this accessor, which hands out the same pointer that the
// model's own lookup by module name gives.
OstrelProtocolModule* protocolModule()
{
    // The result is dropped on purpose: the call is made for its effect, so that the model exists
    // before the module is asked for its instance. Swapping the two lines would ask for the module
    // first.
    ProtocolModel::getInstance();
    return OstrelProtocolModule::instance();
}

// Takes the short name without the module prefix, such as "user_info". The result is used
// unchecked by most callers, so a misspelt key shows up as a crash and not as a failed
// expectation.
ClassDefinition* protocolClass(const char* key) { return protocolModule()->findClassByName(key); }

// A new object as the reader makes it, by its class definition.
template <typename T>
SmartPtr<T> make(const char* key)
{
    // makeInstance returns the general object type, so the cast decides whether the class
    // definition really produced a T. If it did not, the pointer is null.
    SmartPtr<T> typed = base::core::dynamicPointerCast<T>(protocolClass(key)->makeInstance());
    // EXPECT is used because the ASSERT macros can't be used in a function that returns a value.
    // After a failure the caller therefore still receives the null pointer and goes on with it.
    EXPECT_NE(typed.get(), nullptr) << key;
    return typed;
}

// Converts to std::string so that gtest can compare and print the text in a failure message.
std::string text(const base::core::String& s) { return s.toStdString(); }

// Eight threads ask for the model at about the same time, and each must get the same pointer. The
// race only means something if no earlier code in the process has already asked for the model, so
// this test is the first in the file.
TEST(ProtocolModel, OneProcessWideModelAlsoWhenThreadsRaceForIt)
{
    // The vector gets its full size before the threads start. Each thread then writes to its own
    // element and nothing reallocates, so no lock is needed.
    std::vector<ProtocolModel*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run; the
    // vector is captured by reference so the results outlive them.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ProtocolModel::getInstance(); });
    // Joining comes before the reads below: it makes the writes of the threads visible here and
    // keeps the captured vector alive until the last one is done.
    for (std::thread& t : threads)
        t.join();
    for (ProtocolModel* model : seen)
        EXPECT_EQ(model, ProtocolModel::getInstance());
    ProtocolModel* model = ProtocolModel::getInstance();
    // The two modules are the core module and the protocol module. The following lines check that
    // the links between model, module and import lead back to the same objects, not to equal
    // copies.
    EXPECT_EQ(model->getModuleCount(), 2u);
    EXPECT_EQ(model->findModule("ostrel_protocol"), OstrelProtocolModule::instance());
    EXPECT_EQ(OstrelProtocolModule::instance()->getModel(), model);
    EXPECT_EQ(OstrelProtocolModule::instance()->getImportedModules().at(0).get(), model->getCoreModule());
}

TEST(ProtocolModel, ClassIdLookups)
{
    // A null key marks an id that the protocol module must not know. Id 10 is in that group
    // because it belongs to the core module, which the last check of this test finds through the
    // model.
    const struct {
        int32_t id;
        const char* key;
    } cases[] = {{16, "user_info"},
                 {121, "login_refused_response"},
                 {45, nullptr},
                 {99, nullptr},
                 {110, nullptr},
                 {117, nullptr},
                 {10, nullptr},
                 {28, "request"},
                 {95, "composite_request"}};
    for (const auto& c : cases) {
        // The module answers for its own classes only, while the model asked further down searches
        // its modules. Id 10 gives null here and core.object there.
        ClassDefinition* cls = protocolModule()->findClassById(c.id);
        if (!c.key) {
            EXPECT_EQ(cls, nullptr) << c.id;
            continue;
        }
        // The check is fatal since the next line dereferences the class.
        ASSERT_NE(cls, nullptr) << c.id;
        EXPECT_EQ(text(cls->getName()), c.key);
        EXPECT_EQ(ProtocolModel::getInstance()->findClassById(c.id), cls);
        // The qualified name is the module name, a dot and the class name, for instance
        // "ostrel_protocol.user_info". It must lead to the same definition object as the lookup by
        // id.
        EXPECT_EQ(ProtocolModel::getInstance()->findClassByQualifiedName(std::string("ostrel_protocol.") + c.key), cls);
    }
    // The model's core module answers the runtime's ids.
    EXPECT_EQ(text(ProtocolModel::getInstance()->findClassById(10)->getQualifiedName()), "core.object");
}

// The kind of a property definition in the words of the schema format.
std::string kindOf(ostrel::core::PropertyDefinition* p)
{
    using namespace ostrel::core;
    // The order of the casts matters: a definition that answers both the movable and the plain
    // one-to-one cast is reported as "movable" because that test comes first.
    if (dynamic_cast<MovableOneToOneRelationshipDefinition*>(p))
        return "movable";
    if (dynamic_cast<OneToOneRelationshipDefinition*>(p))
        return "one";
    if (dynamic_cast<OneToManyRelationshipDefinition*>(p))
        return "many";
    // Enum attributes are sorted out ahead of the table, so a definition that also passed one of
    // the casts there, such as int32, would still be reported as "enum".
    if (dynamic_cast<EnumAttributeDefinition*>(p))
        return "enum";
    // Each row pairs the schema's word with the outcome of one cast. The casts all run while the
    // array is built, and the loop below returns the first row that matched.
    const std::pair<const char*, bool> kinds[] = {
        {"bool", dynamic_cast<BoolAttributeDefinition*>(p) != nullptr},
        {"int32", dynamic_cast<Int32AttributeDefinition*>(p) != nullptr},
        {"int64", dynamic_cast<Int64AttributeDefinition*>(p) != nullptr},
        {"float", dynamic_cast<FloatAttributeDefinition*>(p) != nullptr},
        {"double", dynamic_cast<DoubleAttributeDefinition*>(p) != nullptr},
        {"string", dynamic_cast<StringAttributeDefinition*>(p) != nullptr},
        {"uuid", dynamic_cast<UUIDAttributeDefinition*>(p) != nullptr},
        {"byte_array", dynamic_cast<ByteArrayAttributeDefinition*>(p) != nullptr},
        {"bool_array", dynamic_cast<BoolArrayAttributeDefinition*>(p) != nullptr},
        {"int16_array", dynamic_cast<Int16ArrayAttributeDefinition*>(p) != nullptr},
        {"int32_array", dynamic_cast<Int32ArrayAttributeDefinition*>(p) != nullptr},
        {"int64_array", dynamic_cast<Int64ArrayAttributeDefinition*>(p) != nullptr},
        {"float_array", dynamic_cast<FloatArrayAttributeDefinition*>(p) != nullptr},
        {"double_array", dynamic_cast<DoubleArrayAttributeDefinition*>(p) != nullptr},
        {"string_array", dynamic_cast<StringArrayAttributeDefinition*>(p) != nullptr},
    };
    for (const auto& [name, matches] : kinds)
        if (matches)
            return name;
    // Reached when no cast fits, and also for a null pointer, since dynamic_cast of null gives
    // null. A member that is missing from its class thus yields "?" and fails the comparison
    // without a crash.
    return "?";
}

// Walks the module's classes and the schema facts side by side by position, so a class or member
// registered out of turn fails even when its own data is right. Member order matters because
// records carry their fields in that order without names or ids.
TEST(ProtocolModel, EveryClassMatchesTheSchemaInWireOrder)
{
    OstrelProtocolModule* module = protocolModule();
    const auto& facts = schema_facts::ostrel_protocol::classes();
    // Equal sizes are a precondition of the loop, which indexes the module's list with positions
    // taken from the facts.
    ASSERT_EQ(module->getClasses().size(), facts.size());
    for (size_t position = 0; position < facts.size(); ++position) {
        const schema_facts::ClassFact& fact = facts[position];
        // The trace adds the class name to each failure below, and a second one further down adds
        // the member, so a bare mismatch of two numbers can be placed.
        SCOPED_TRACE(fact.qualifiedName);
        ClassDefinition* cls = module->getClasses()[position].get();
        EXPECT_EQ(text(cls->getQualifiedName()), fact.qualifiedName) << "registration order";
        EXPECT_EQ(cls->getClassId(), fact.id);
        EXPECT_EQ(cls->isAbstract(), fact.abstract);
        ASSERT_NE(cls->getSuperclass(), nullptr);
        EXPECT_EQ(text(cls->getSuperclass()->getQualifiedName()), fact.superclass);
        const auto& subclasses = cls->getSuperclass()->getSubclasses();
        // A count of exactly one catches both a class that its superclass does not know and one
        // that was registered with it twice.
        EXPECT_EQ(std::count(subclasses.begin(), subclasses.end(), cls), 1) << "listed once by its superclass";

        const auto& properties = cls->getProperties();
        // Fatal for the same reason as the class count: the member loop uses one index for both
        // lists.
        ASSERT_EQ(properties.size(), fact.properties.size());
        for (size_t i = 0; i < properties.size(); ++i) {
            const schema_facts::PropertyFact& pf = fact.properties[i];
            ostrel::core::PropertyDefinition* p = properties[i];
            SCOPED_TRACE(pf.key);
            EXPECT_EQ(text(p->getName()), pf.key);
            EXPECT_EQ(p->getMemberId(), pf.id);
            EXPECT_EQ(p->isOptional(), pf.optional);
            EXPECT_EQ(kindOf(p), pf.kind);
            // Inherited members are repeated as separate definitions in each class, so this must
            // be the class at hand and not the one that first declared the member. The declaring
            // class is what getOwnerClass gives.
            EXPECT_EQ(p->getClassDefinition(), cls) << "each class holds its own member definitions";
            EXPECT_EQ(cls->findPropertyById(pf.id), p);
            // Member 14, managed_object_ID, is left out of the range check. For the other int32
            // members the schema's bit width decides the limits, as the wire type alone does not
            // tell a byte from an int32.
            if (auto* numeric = dynamic_cast<ostrel::core::Int32AttributeDefinition*>(p); numeric && pf.id != 14) {
                // With 8 bits the range is -128 to 127 and with 16 bits -32768 to 32767; other
                // widths fall through to the full int32 range. The values are held as int64 to
                // match what longValue is compared with.
                const int64_t lo = pf.bits == 8 ? -128 : pf.bits == 16 ? -32768 : INT32_MIN;
                const int64_t hi = pf.bits == 8 ? 127 : pf.bits == 16 ? 32767 : INT32_MAX;
                ASSERT_NE(numeric->getMinimum(), nullptr);
                EXPECT_EQ(numeric->getMinimum()->longValue(), lo);
                EXPECT_EQ(numeric->getMaximum()->longValue(), hi);
                // Null means that no default was declared, which differs from a default of 0.
                // String members behave the other way round: below they do have a default, and it
                // is empty.
                EXPECT_EQ(numeric->getDefaultValue(), nullptr);
            }
            if (auto* r = dynamic_cast<ostrel::core::RelationshipDefinition*>(p)) {
                EXPECT_EQ(text(r->getTargetClass()->getQualifiedName()), pf.type);
                // The pointer is dereferenced so that the text of the reference kind is compared
                // and not the address.
                EXPECT_EQ(*r->getReferenceKind(), base::core::String(pf.reference));
                EXPECT_EQ(text(r->getSingularName()), pf.singular);
                EXPECT_FALSE(r->isGeneric());
            }
            if (auto* s = dynamic_cast<ostrel::core::StringAttributeDefinition*>(p)) {
                EXPECT_TRUE(s->hasDefaultValue());
                EXPECT_TRUE(s->getDefaultValue().isEmpty());
                // 0x7FFFFFFF is 2147483647, the largest length that still fits a signed 32-bit
                // number. The u suffix keeps the comparison unsigned on both sides.
                EXPECT_EQ(s->getMaximumLength(), 0x7FFFFFFFu);
            }
        }
        // The owner of an inherited member is the class that declares it.
        const ostrel::core::PropertyDefinition* last = properties.back();
        // For a member that the class declares itself the owner is the class, so isSubclassOf has
        // to accept a class as a subclass of itself. The last member is the one taken, and back()
        // requires that the list is not empty.
        EXPECT_TRUE(cls->isSubclassOf(last->getOwnerClass()));
    }
}

// A sync class is a class of its own with the same members under the same ids as its plain
// partner. Only the class id tells the two apart in a record, so a member added to one must be
// added to the other.
TEST(ProtocolModel, SyncVariantsRepeatTheMembersOfTheirPlainClass)
{
    // Collects name and id pairs in registration order; since vectors are compared, a swapped pair
    // of members fails as well as a missing one.
    const auto members = [](const char* key) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (auto* p : protocolClass(key)->getProperties())
            out.emplace_back(text(p->getName()), p->getMemberId());
        return out;
    };
    const std::vector<std::pair<std::string, int32_t>> int32Change{
        {"managed_object_ID", 14}, {"object_id", 29}, {"property_id", 82}, {"value", 63}};
    EXPECT_EQ(members("int32_value_change_request"), int32Change);
    EXPECT_EQ(members("sync_int32_value_change_request"), int32Change);
    EXPECT_EQ(protocolClass("sync_int32_value_change_request")->getClassId(), 18);

    // Member 55: bytes in one class, text in its sibling.
    EXPECT_EQ(kindOf(protocolClass("set_pointer_value_from_data_change_request")->findPropertyById(55)), "byte_array");
    // Member id 55 has no fixed type across classes. Code that handles a member by its id must
    // therefore look it up in the class of the request first.
    EXPECT_EQ(kindOf(protocolClass("set_pointer_value_from_JSON_data_change_request")->findPropertyById(55)), "string");
}

// Creates one object of each concrete class through its definition and compares what the object
// says of itself with the class it came from. It also pins down which classes can be built without
// arguments.
TEST(ProtocolModel, ConcreteClassesMakeTheirOwnHandWrittenObjects)
{
    std::set<std::string> withDefaultConstructor;
    for (const auto& cls : protocolModule()->getClasses()) {
        const std::string key = text(cls->getName());
        // Recorded before abstract classes are skipped, so an abstract class that claimed a
        // default constructor would turn up in the set and fail the comparison.
        if (cls->hasDefaultConstructor())
            withDefaultConstructor.insert(key);
        if (cls->isAbstract())
            continue;
        const SmartPtr<ModelObject> object = cls->makeInstance();
        ASSERT_NE(object.get(), nullptr) << key;
        EXPECT_EQ(object->getClassDefinition(), cls.get()) << key;
        // The smart pointer here is the only holder. A count of 2 would mean that creation kept a
        // reference of its own, and the object would leak.
        EXPECT_EQ(object->getRefCount(), 1) << key;
        // rfind with position 0 can match only at the start of the text, so it is a prefix test:
        // "sync_invoke_operation_request" gives 0, "user_info" gives npos. Requests must agree
        // with it in both directions, and other objects must not carry the prefix.
        if (auto* request = dynamic_cast<ostrel::protocol::Request*>(object.get()))
            EXPECT_EQ(request->isSync(), key.rfind("sync_", 0) == 0) << key;
        else
            EXPECT_EQ(key.rfind("sync_", 0), std::string::npos) << key;
    }
    const std::set<std::string> expected{"null_protocol_value", "void_protocol_value", "error_value",
                                         "list_protocol_value", "composite_request"};
    EXPECT_EQ(withDefaultConstructor, expected);
    // The flag alone proves little, so each listed class is also built through newInstance, the
    // call that needs the default constructor.
    for (const std::string& key : expected) {
        SmartPtr<ModelObject> object;
        protocolClass(key.c_str())->newInstance(object);
        ASSERT_NE(object.get(), nullptr) << key;
        EXPECT_EQ(text(object->getClassDefinition()->getName()), key);
    }
}

// EXPECT_DEATH runs its statement in a child process and matches the error output against the
// pattern. The process running the test goes on unharmed, which is why several refusals fit in one
// test.
TEST(ProtocolModelDeathTest, AbstractClassesAndClassesWithoutDefaultConstructorRefuse)
{
    for (const char* key : {"request", "protocol_value", "server_side_request", "login_response"})
        EXPECT_DEATH(protocolClass(key)->createInstance(),
                     "Illegal state: Cannot allocate an instance of a class that is abstract")
            << key;
    // One pointer serves both calls, because the statements run in the child and leave it null
    // here.
    SmartPtr<ModelObject> out;
    EXPECT_DEATH(protocolClass("bool_protocol_value")->newInstance(out),
                 "Illegal state: ostrel_protocol\\.bool_protocol_value does not have a default constructor");
    // This class is concrete and makeInstance does create it, so the refusal comes from the
    // constructor check and not from the abstract check. The doubled backslash makes the dot in
    // the name a literal dot for the pattern.
    EXPECT_DEATH(protocolClass("sync_invoke_operation_request")->newInstance(out),
                 "Illegal state: ostrel_protocol\\.sync_invoke_operation_request does not have a default constructor");
}

// Shows the difference between the two ways to get an object: createInstance leaves the list
// holder without an owner, while newInstance ties it to the object and to the relationship
// definition.
TEST(ProtocolModel, ListsAreBoundByNewInstanceAndNotByCreateInstance)
{
    auto* cls = protocolModule()->getListProtocolValueClass();
    auto* values = cls->getValuesRelationshipDefinition();
    const SmartPtr<ModelObject> created(cls->createInstance());
    // The holder itself exists already, only its owner is null, so reading the count of an unbound
    // list is allowed and gives 0.
    EXPECT_EQ(values->getHolder(created.get())->getOwner(), nullptr);
    EXPECT_EQ(values->getCount(created.get()), 0u);

    SmartPtr<ModelObject> made;
    cls->newInstance(made);
    EXPECT_EQ(values->getHolder(made.get())->getOwner(), made.get());
    EXPECT_EQ(values->getHolder(made.get())->getDefinition(), values);

    // Despite its name this pointer ends up non-null: it receives an object of the class
    // null_protocol_value.
    SmartPtr<ModelObject> null;
    protocolModule()->getNullProtocolValueClass()->newInstance(null);
    EXPECT_EQ(text(null->getClassDefinition()->getName()), "null_protocol_value");
}

TEST(ProtocolModel, NarrowFieldsKeepTheLowBitsAndSignExtend)
{
    auto* byteValue = protocolModule()->getByteProtocolValueClass()->getValueAttributeDefinition();
    auto* int16Value = protocolModule()->getInt16ProtocolValueClass()->getValueAttributeDefinition();
    const SmartPtr<ostrel::protocol::ByteProtocolValue> b =
        make<ostrel::protocol::ByteProtocolValue>("byte_protocol_value");
    const SmartPtr<ostrel::protocol::Int16ProtocolValue> s =
        make<ostrel::protocol::Int16ProtocolValue>("int16_protocol_value");
    // Each row stores a number through the definition and names the one expected back. Rows for
    // the same object overwrite each other, so the stored value must not depend on what was there
    // before.
    const struct {
        ostrel::core::Int32AttributeDefinition* definition;
        ModelObject* object;
        int32_t stored;
        int32_t read;
    } cases[] = {
        {byteValue, b.get(), 200, -56},         {byteValue, b.get(), -1, -1},         {byteValue, b.get(), 127, 127},
        {byteValue, b.get(), 256 + 5, 5},       {int16Value, s.get(), 40000, -25536}, {int16Value, s.get(), -2, -2},
        {int16Value, s.get(), 0x12345, 0x2345},
    };
    for (const auto& c : cases) {
        // The raw setter does not refuse a number outside the range; it cuts it. 200 is 0xC8, its
        // top bit is set and it reads as 200 - 256 = -56. 40000 reads as 40000 - 65536 = -25536,
        // and 0x12345 loses its leading 1 and stays positive.
        c.definition->setRaw(c.object, c.stored);
        EXPECT_EQ(c.definition->getRaw(c.object), c.read) << c.stored;
    }
    // The typed setter of the class must cut in the same way as the definition, or the result
    // would depend on the path taken.
    b->setValueRaw(200);
    EXPECT_EQ(b->getValue(), -56);
    EXPECT_EQ(byteValue->getMinimum()->longValue(), -128);
    EXPECT_EQ(int16Value->getMaximum()->longValue(), 32767);
}

// The counterpart of the raw setter: a record has four bytes for a narrow field, so it can hold
// 200, and the reader must throw where the setter would turn it into -56.
TEST(ProtocolModel, ReadingEnforcesTheRangeOfANarrowField)
{
    auto* cls = protocolModule()->getByteProtocolValueClass();
    SmartPtr<ModelObject> object;
    // class id 41, value 200
    const std::vector<uint8_t> tooLarge{0, 0, 0, 41, 0, 0, 0, 200};
    try {
        cls->readObjectFromBytes(object, tooLarge, ostrel::core::ReadOptions::DEFAULT);
        ADD_FAILURE() << "200 read into a byte value";
    } catch (const ostrel::core::ValueOutOfRangeException&) {
    }
    // Four FF bytes are -1 as an int32, which lies inside -128 to 127. This shows that the reader
    // checks the signed number and does not object to the high bytes being set.
    const std::vector<uint8_t> minusOne{0, 0, 0, 41, 0xFF, 0xFF, 0xFF, 0xFF};
    cls->readObjectFromBytes(object, minusOne, ostrel::core::ReadOptions::DEFAULT);
    EXPECT_EQ(static_cast<ostrel::protocol::ByteProtocolValue*>(object.get())->getValue(), -1);
}

// Counts the removal of all items, as the list announces it.
class RemovalCounter final : public ostrel::core::ModelChangeListener {
public:
    // The other announcements are accepted and ignored, so the count moves for a removal of the
    // whole list and not for single inserts or removals.
    void oneToOneChanging(ostrel::core::Relationship*, ModelObject*, bool) override {}
    void itemInserting(ostrel::core::Relationship*, ModelObject*, int32_t) override {}
    void itemRemoving(ostrel::core::Relationship*, ModelObject*, int32_t, bool) override {}
    void allItemsRemoving(ostrel::core::Relationship*) override { ++mCount; }
    int mCount = 0;
};

using ostrel::protocol::Int32ProtocolValue;
using ostrel::protocol::ListProtocolValue;

// Copies the numbers out so that a whole list can be compared in one expectation. The cast is
// unchecked, so the list may hold only Int32ProtocolValue items.
std::vector<int32_t> contents(const ListProtocolValue* list)
{
    std::vector<int32_t> out;
    for (uint64_t i = 0; i < list->getValueCount(); ++i)
        out.push_back(static_cast<Int32ProtocolValue*>(list->getValue(i))->getValue());
    return out;
}

SmartPtr<Int32ProtocolValue> int32Value(int32_t v)
{
    SmartPtr<Int32ProtocolValue> value = make<Int32ProtocolValue>("int32_protocol_value");
    value->setValueRaw(v);
    return value;
}

// Follows one list through insert, search, remove and clear, and uses the reference counts of the
// items to see when the list holds them.
TEST(ProtocolModel, ListOperations)
{
    const SmartPtr<ListProtocolValue> list = ListProtocolValue::create();
    const SmartPtr<Int32ProtocolValue> a = int32Value(1), b = int32Value(2), c = int32Value(3), d = int32Value(4);
    // The current count is a valid insert index and means append, so the three items end up in the
    // order 1, 2, 3.
    for (Int32ProtocolValue* v : {a.get(), b.get(), c.get()})
        list->insertValue(v, list->getValueCount());
    EXPECT_EQ(contents(list.get()), (std::vector<int32_t>{1, 2, 3}));
    // One reference belongs to the local pointer and one to the list.
    EXPECT_EQ(a->getRefCount(), 2) << "the list holds a reference";
    EXPECT_EQ(list->indexOfValue(b.get()), 1u);
    // There is no special "not found" value. The result 3 is past the last item, so a caller must
    // compare it with the count before using it as an item index.
    EXPECT_EQ(list->indexOfValue(d.get()), 3u) << "absent: the count";
    EXPECT_EQ(a->getOwnerLink(), nullptr) << "items are shared, not contained";

    // Inserting at 1 moves the items from that place on one step back: 1, 2, 3 becomes 1, 4, 2, 3.
    list->insertValue(d.get(), 1);
    EXPECT_EQ(contents(list.get()), (std::vector<int32_t>{1, 4, 2, 3}));
    list->removeValue(a.get(), 0, false);
    EXPECT_EQ(contents(list.get()), (std::vector<int32_t>{4, 2, 3}));
    EXPECT_EQ(a->getRefCount(), 1) << "removal drops the list's reference";

    RemovalCounter counter;
    // The list is given a plain pointer. The listener is declared after the list and is destroyed
    // before it, so it has to be taken off again before the test ends.
    list->addChangeListener(&counter);
    list->removeAllValues();
    // Three items go, but there is one announcement for the whole list.
    EXPECT_EQ(counter.mCount, 1);
    EXPECT_EQ(list->getValueCount(), 0u);
    list->removeAllValues();
    EXPECT_EQ(counter.mCount, 1) << "an empty list announces nothing";
    list->removeChangeListener(&counter);
    EXPECT_EQ(b->getRefCount(), 1);
}

TEST(ProtocolModel, ListOperationsRefuseAnIndexOutsideTheList)
{
    const SmartPtr<ListProtocolValue> list = ListProtocolValue::create();
    const SmartPtr<Int32ProtocolValue> a = int32Value(1), b = int32Value(2);
    list->insertValue(a.get(), 0);
    list->insertValue(b.get(), 1);
    auto* values = protocolModule()->getListProtocolValueClass()->getValuesRelationshipDefinition();
    // An index from a peer is an int32 and may be negative.
    const uint64_t negative = static_cast<uint64_t>(static_cast<int64_t>(-1));
    // The list has two items, so 0 and 1 can be read or removed, and 2 is allowed for an insert
    // only. That is why the insert is tried with 3 and the others with 2. As a uint64, -1 becomes
    // 18446744073709551615, so a single comparison with the count refuses it too.
    const std::vector<std::function<void()>> edits{
        [&] { list->getValue(2); },
        [&] { list->insertValue(a.get(), 3); },
        [&] { list->removeValue(a.get(), 2, false); },
        [&] { values->insertItem(list.get(), a.get(), negative); },
        [&] { values->removeItem(list.get(), nullptr, negative, true); },
        [&] { values->removeItem(list.get(), nullptr, 2, false); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        try {
            edits[i]();
            ADD_FAILURE() << "edit " << i << " was accepted";
        } catch (const ostrel::core::ItemIndexOutOfRangeException& e) {
            EXPECT_EQ(text(e.getRelationship()), "values");
            EXPECT_EQ(e.getCount(), 2u);
        }
        // The index must be checked before anything moves. Each edit also relies on this, as the
        // count of 2 has to hold for the next one.
        EXPECT_EQ(contents(list.get()), (std::vector<int32_t>{1, 2})) << "edit " << i << " changed the list";
    }
    try {
        list->getValue(7);
    } catch (const ostrel::core::ItemIndexOutOfRangeException& e) {
        EXPECT_EQ(text(e.getMessage()), "Index 7 is out of range for values (2 items)");
    }
    // Through the definition, as an incoming change applies it.
    values->insertItem(list.get(), b.get(), 2);
    // From 1, 2 the insert makes 1, 2, 2 and the removal at 0 leaves 2, 2. The removal passes null
    // for the item, so the index alone decides what goes, and the same object may stand in a list
    // twice.
    values->removeItem(list.get(), nullptr, 0, false);
    EXPECT_EQ(contents(list.get()), (std::vector<int32_t>{2, 2}));
    // An item of another class is refused before the list is touched.
    const SmartPtr<ModelObject> request = make<ModelObject>("remove_all_items_change_request");
    // The index 0 would be valid here, so it is the class of the item that is refused.
    EXPECT_THROW(values->insertItem(list.get(), request.get(), 0), ostrel::core::UnexpectedObjectTypeException);
    EXPECT_EQ(list->getValueCount(), 2u);
}

// Objects of six classes take their memory from fixed-size pools. The test finds out by address
// and by the pool's use counter, which must go up by one on creation and back on release.
TEST(ProtocolModel, SixClassesLiveInTheSmallObjectPool)
{
    // Has to come before the first getPoolForSize, since the checks below need the pools to be
    // there.
    base::core::initPoolAllocator();
    const auto inPool = [](ModelObject* object, size_t size) {
        base::core::SmallObjectPool* pool = base::core::getPoolForSize(size);
        if (!pool)
            return false;
        // The subtraction is unsigned, so an address below the pool's memory wraps to a huge
        // offset. One comparison with the size of the pool then covers both ends.
        const auto offset = reinterpret_cast<uintptr_t>(object) - reinterpret_cast<uintptr_t>(pool->mMemory);
        return offset < pool->mSlotSize * static_cast<uint64_t>(pool->mSlotCount);
    };
    const std::set<std::string> pooled{"bool_protocol_value",         "double_protocol_value",
                                       "double_value_change_request", "sync_double_value_change_request",
                                       "invoke_operation_request",    "sync_invoke_operation_request"};
    // Two classes that use the pool and two that do not. The latter also have a pool for their
    // size, as the assertion below demands, so it is the class and not the size that decides.
    const std::map<std::string, size_t> sizes{
        {"bool_protocol_value", sizeof(ostrel::protocol::BoolProtocolValue)},
        {"double_value_change_request", sizeof(ostrel::protocol::DoubleValueChangeRequest)},
        {"int32_protocol_value", sizeof(Int32ProtocolValue)},
        {"list_protocol_value", sizeof(ListProtocolValue)},
    };
    for (const auto& [key, size] : sizes) {
        base::core::SmallObjectPool* pool = base::core::getPoolForSize(size);
        ASSERT_NE(pool, nullptr) << key;
        // Taken anew for each class and compared as a difference, because other live objects may
        // already occupy slots.
        const int32_t used = pool->mUsed.load();
        {
            // The inner block ends the life of the object, so the count after it shows whether the
            // slot was returned.
            const SmartPtr<ModelObject> object(protocolClass(key.c_str())->createInstance());
            EXPECT_EQ(inPool(object.get(), size), pooled.count(key) == 1) << key;
            EXPECT_EQ(pool->mUsed.load(), used + (pooled.count(key) ? 1 : 0)) << key;
        }
        EXPECT_EQ(pool->mUsed.load(), used) << key << ": the block goes back";
    }
    const SmartPtr<ostrel::protocol::DoubleValueChangeRequest> request =
        ostrel::protocol::DoubleValueChangeRequest::create(7, 120, 0.25);
    EXPECT_TRUE(inPool(request.get(), sizeof(ostrel::protocol::DoubleValueChangeRequest)));
    EXPECT_EQ(request->getObjectIdAttribute(), 7);
    EXPECT_EQ(request->getPropertyId(), 120);
    EXPECT_EQ(request->getValue(), 0.25);
    // getObjectIdAttribute gives the target named in the request, 7 here, while getObjectId gives
    // the id of the request object itself, which is still 0. Mixing them up compiles without
    // complaint.
    EXPECT_EQ(request->getObjectId(), 0) << "the model object's own id stays apart from object_id";
}

TEST(ProtocolModel, CreationFunctions)
{
    const SmartPtr<ostrel::protocol::EnumValueProtocolValue> value =
        ostrel::protocol::EnumValueProtocolValue::create("zorva_core.accent_rate", -4);
    EXPECT_EQ(text(value->getEnumName()), "zorva_core.accent_rate");
    EXPECT_EQ(value->getEnumValueId(), -4);

    const SmartPtr<ostrel::protocol::CompositeRequest> composite = ostrel::protocol::CompositeRequest::create();
    EXPECT_EQ(composite->getRequestCount(), 0u);
    // An error_value is accepted although composite requests are read through getRequest: the
    // relationship takes model objects in general.
    const SmartPtr<ModelObject> item = make<ModelObject>("error_value");
    composite->insertRequest(item.get(), 0);
    EXPECT_EQ(composite->getRequest(0), item.get());
    EXPECT_FALSE(composite->isSync());
}

} // namespace
