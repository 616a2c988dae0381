// The protocol values that carry the engine's model values: one per kind of
// value, lists of objects in order, objects by reference or as bytes,
// enumeration values by name, and the end of the process for a value that
// the link cannot carry.

#include "ostrel/client/ProtocolValues.h"
#include "ostrel/client/Client.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/ByteProtocolValue.h"
#include "ostrel/protocol/values/DoubleArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/FloatArrayProtocolValue.h"
#include "ostrel/protocol/values/FloatProtocolValue.h"
#include "ostrel/protocol/values/Int16ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int16ProtocolValue.h"
#include "ostrel/protocol/values/Int32ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/Int64ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/ListProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/ObjectProtocolValue.h"
#include "ostrel/protocol/values/PointerProtocolValue.h"
#include "ostrel/protocol/values/StringArrayProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel/protocol/values/UUIDProtocolValue.h"

#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/EnumValue.h"
#include "ostrel/core/registry/Model.h"

#include "link_test/LinkTestModule.h"
#include "link_test/TestDocument.h"

#include "base/core/object/Boxed.h"
#include "base/core/system/UUID.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using ostrel::client::Client;
using ostrel::client::toProtocolValue;
using namespace ostrel::protocol;

ostrel::core::Model* model() { return ostrel::core::modelOfModule<linktest::LinkTestModule>(); }

// The id is what a reference to the document carries. The count gives the document some content
// that matters only when it is written out as bytes.
SmartPtr<linktest::TestDocument> document(int32_t id, int32_t count = 0)
{
    // Called for its effect before the first document is made; the returned pointer is not needed
    // here.
    model();
    const SmartPtr<linktest::TestDocument> d = ostrel::core::make<linktest::TestDocument>();
    d->setObjectId(id);
    d->setCountRaw(count);
    return d;
}

// A link that is never opened: conversions need only the client.
class UnopenedConnection final : public ostrel::client::RemoteServerConnection {
public:
    // There is no socket behind it, so it serves only as the constructor argument a client asks
    // for. A test that started the client would have nothing to talk to.
    UnopenedConnection() : RemoteServerConnection(nullptr) {}
    // Nothing was opened, so there is nothing to close.
    void close() override {}
};

// Makes the choice between reference and bytes a switch of the test: the conversion asks the
// client how a model object should travel, and the answer here depends on the flag alone, not on
// the object.
class ConvertingClient final : public Client {
public:
    ConvertingClient() : Client(SmartPtr<UnopenedConnection>(new UnopenedConnection()).get(), "", "", model()) {}
    bool sendsObjectsByReference(ostrel::core::ModelObject*) override { return mByReference; }
    // True at the start, so a test that does not touch it gets pointers; the list test clears it
    // half-way to get bytes.
    bool mByReference = true;
};

// An enumeration value of no generated enumeration.
class Shade final : public ostrel::core::EnumValue {
public:
    using EnumValue::EnumValue;
    String getEnumQualifiedName() const override { return "link_test.shade"; }
    // The conversion test looks for the qualified name and the id of the value, 3; this number is
    // not among the things it checks.
    int32_t getEnumId() const override { return 900; }

    // Kept for the whole process, as generated values are.
    static Shade* dark()
    {
        static Shade* const value = new Shade("dark", 3);
        return value;
    }
};

// Runs a table of boxed values through the same conversion. A new kind of value needs one more row
// with a check for both the resulting class and its content.
TEST(ProtocolValues, EveryModelValueKindGivesItsProtocolValue)
{
    using namespace base::core;
    const SmartPtr<ConvertingClient> client(new ConvertingClient());
    const UUID uuid = UUID::fromString("00112233-4455-6677-8899-aabbccddeeff");
    // The check receives the base type and casts it first, so a value of the wrong class gives
    // null and a failed row with its name, not a crash.
    struct Case {
        const char* name;
        SmartPtr<Object> value;
        std::function<bool(ProtocolValue*)> expected;
    };
    // The rows put in values that show a narrowing or a lost sign: 1 << 50 and 1LL << 40 do not
    // fit 32 bits, and the signed rows have negative numbers. The fractions, such as 0.5 and
    // -0.25, are exact in binary, so comparing them with == is sound.
    const std::vector<Case> cases{
        {"null", nullptr, [](ProtocolValue* v) { return dynamic_cast<NullProtocolValue*>(v) != nullptr; }},
        {"bool", SmartPtr<Object>(BoolObject::trueObject()),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<BoolProtocolValue*>(v);
             return p && p->getValue();
         }},
        {"byte 0xC8", SmartPtr<Object>(new Int8(static_cast<int8_t>(0xC8))),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<ByteProtocolValue*>(v);
             // The byte travels signed: 0xC8 is 200, and 200 - 256 = -56.
             return p && p->getValue() == -56;
         }},
        {"int16", SmartPtr<Object>(new Int16(-2)),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<Int16ProtocolValue*>(v);
             return p && p->getValue() == -2;
         }},
        {"int32", SmartPtr<Object>(new Int32(-7)),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<Int32ProtocolValue*>(v);
             return p && p->getValue() == -7;
         }},
        {"int64", SmartPtr<Object>(new Int64(int64_t{1} << 50)),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<Int64ProtocolValue*>(v);
             return p && p->getValue() == int64_t{1} << 50;
         }},
        {"float", SmartPtr<Object>(new Float(0.5f)),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<FloatProtocolValue*>(v);
             return p && p->getValue() == 0.5f;
         }},
        {"double", SmartPtr<Object>(new Double(-0.25)),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<DoubleProtocolValue*>(v);
             return p && p->getValue() == -0.25;
         }},
        {"string", SmartPtr<Object>(new Value<String>("s")),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<StringProtocolValue*>(v);
             return p && p->getValue() == String("s");
         }},
        {"UUID", SmartPtr<Object>(new Value<UUID>(uuid)),
         [&](ProtocolValue* v) {
             auto* p = dynamic_cast<UUIDProtocolValue*>(v);
             return p && p->getValue() == uuid;
         }},
        {"bytes", SmartPtr<Object>(new Vector<unsigned char>(std::vector<unsigned char>{0xC8, 1})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<ByteArrayProtocolValue*>(v);
             // The boxed bytes are unsigned and the protocol's are signed, so 0xC8 becomes -56
             // while 1 stays 1.
             return p && p->getValue() == std::vector<int8_t>{-56, 1};
         }},
        {"shorts", SmartPtr<Object>(new Vector<short>(std::vector<short>{-3, 4})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<Int16ArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<int16_t>{-3, 4};
         }},
        {"ints", SmartPtr<Object>(new Vector<int>(std::vector<int>{5})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<Int32ArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<int32_t>{5};
         }},
        {"long longs", SmartPtr<Object>(new Vector<long long>(std::vector<long long>{-1, 1LL << 40})),
         [](ProtocolValue* v) {
             // long long and int64_t are distinct C++ types on platforms where int64_t is long,
             // which makes their vectors distinct as well. Both rows must end in the same protocol
             // class.
             auto* p = dynamic_cast<Int64ArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<int64_t>{-1, int64_t{1} << 40};
         }},
        {"int64s", SmartPtr<Object>(new Vector<int64_t>(std::vector<int64_t>{7})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<Int64ArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<int64_t>{7};
         }},
        {"strings", SmartPtr<Object>(new Vector<String>(std::vector<String>{"a", ""})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<StringArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<String>{"a", ""};
         }},
        {"floats", SmartPtr<Object>(new Vector<float>(std::vector<float>{0.5f})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<FloatArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<float>{0.5f};
         }},
        {"doubles", SmartPtr<Object>(new Vector<double>(std::vector<double>{1.5, -2})),
         [](ProtocolValue* v) {
             auto* p = dynamic_cast<DoubleArrayProtocolValue*>(v);
             return p && p->getValue() == std::vector<double>{1.5, -2};
         }},
        {"model object", SmartPtr<Object>(document(42).get()),
         [](ProtocolValue* v) {
             // A reference, because the client's flag is still true: only the document's id, 42,
             // is carried.
             auto* p = dynamic_cast<PointerProtocolValue*>(v);
             return p && p->getPointerId() == 42;
         }},
        {"enumeration value", SmartPtr<Object>(Shade::dark()),
         [](ProtocolValue* v) {
             // The value goes by the qualified name of its enumeration and its own id, so an
             // enumeration that no generator produced converts as well.
             auto* p = dynamic_cast<EnumValueProtocolValue*>(v);
             return p && p->getEnumName() == String("link_test.shade") && p->getEnumValueId() == 3;
         }},
    };
    for (const Case& c : cases) {
        // The smart pointer keeps the converted value alive while the check works on the raw one.
        // For the first row get() gives null, and even that must yield a value object.
        const SmartPtr<ProtocolValue> converted = toProtocolValue(c.value.get(), client.get());
        // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
        EXPECT_TRUE(c.expected(converted.get())) << c.name;
    }
}

// Covers the two ways a model object can travel: as a reference, shown with a list, and as its
// written bytes, shown with a single document.
TEST(ProtocolValues, ModelObjectsGoAsListsInOrderOrAsBytes)
{
    const SmartPtr<ConvertingClient> client(new ConvertingClient());
    // The ids 3, 1, 2 are out of order on purpose of the check below: a conversion that sorted its
    // elements would give 1, 2, 3.
    const SmartPtr<linktest::TestDocument> a = document(3), b = document(1), c = document(2, 17);
    const SmartPtr<base::core::Vector<SmartPtr<ostrel::core::ModelObject>>> objects(
        new base::core::Vector<SmartPtr<ostrel::core::ModelObject>>(
            {SmartPtr<ostrel::core::ModelObject>(a.get()), SmartPtr<ostrel::core::ModelObject>(b.get()), nullptr,
             SmartPtr<ostrel::core::ModelObject>(c.get())}));
    const SmartPtr<ProtocolValue> converted = toProtocolValue(objects.get(), client.get());
    auto* list = dynamic_cast<ListProtocolValue*>(converted.get());
    ASSERT_NE(list, nullptr);
    // Three documents and one null: dropping the null would give 3 and move the last document to
    // index 2.
    ASSERT_EQ(list->getValueCount(), 4u);
    std::vector<int32_t> ids;
    // Index 2 is left out because the null sits there; it has its own check after the loop.
    for (uint64_t i : {0u, 1u, 3u}) {
        auto* pointer = dynamic_cast<PointerProtocolValue*>(list->getValue(i));
        ASSERT_NE(pointer, nullptr) << i;
        ids.push_back(pointer->getPointerId());
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_NE(dynamic_cast<NullProtocolValue*>(list->getValue(2)), nullptr) << "a null element stays in its place";

    // The same client from here on answers that objects are not sent by reference, so the document
    // converted next must come out whole.
    client->mByReference = false;
    const SmartPtr<ProtocolValue> asBytes = toProtocolValue(c.get(), client.get());
    auto* data = dynamic_cast<ObjectProtocolValue*>(asBytes.get());
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> expected;
    // Written with the client's own options, since bytes written with other options need not match
    // what the conversion produces.
    c->writeToBytes(expected, client->getWriteOptions());
    // Built from the iterators to turn each unsigned byte into the signed type of the protocol
    // value without changing its bits.
    EXPECT_EQ(data->getObjectData(), std::vector<int8_t>(expected.begin(), expected.end()));
}

// The ending of the suite's name makes GoogleTest run it ahead of the ordinary suites. Each
// EXPECT_DEATH runs its statement in a child process, so the test itself survives the first death
// and can check a second.
TEST(ProtocolValuesDeathTest, AValueTheLinkCannotCarryEndsTheProcess)
{
    // In this style the child starts the test program anew instead of carrying on from a fork,
    // which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SmartPtr<ConvertingClient> client(new ConvertingClient());
    // The table of convertible values has vectors of numbers, bytes and strings, but a vector of
    // bool has no counterpart there.
    const SmartPtr<Object> bools(new base::core::Vector<bool>(std::vector<bool>{true}));
    EXPECT_DEATH(toProtocolValue(bools.get(), client.get()), "Cannot create a value object for an object of type ");
    // The box decides, not the number in it: an Int32 converts, while a Value<int> with the same
    // kind of content ends the process. The pattern stops before the type's name, so it fits both
    // cases.
    const SmartPtr<Object> other(new base::core::Value<int>(1));
    EXPECT_DEATH(toProtocolValue(other.get(), client.get()), "Cannot create a value object for an object of type ");
}

// The queue-capacity semaphore names: the prefix and 36 characters whose
// third character of the third group is the version mark 4 and of the fourth
// group a variant mark; the other characters stay random (every hexadecimal
// digit turns up in the first place of the third group over many names).
TEST(QueueSemaphoreNames, CarryTheMarksInBytesSevenAndNine)
{
    const SmartPtr<ConvertingClient> client(new ConvertingClient());
    std::set<char> firstOfThirdGroup;
    std::set<std::string> names;
    // With evenly random digits, the chance that one of the sixteen is missing after 400 names is
    // about 16 * (15/16)^400, or one in ten billion, so the check for all sixteen is practically
    // stable.
    for (int i = 0; i < 400; ++i) {
        const std::string name = client->makeQueueSemaphoreName().toStdString();
        // 22 characters of prefix and 36 of identifier.
        ASSERT_EQ(name.size(), 58u);
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // prefix.
        ASSERT_EQ(name.rfind("ostrel-queue-capacity-", 0), 0u);
        const std::string id = name.substr(22);
        // The groups of 8, 4, 4, 4 and 12 characters start at 0, 9, 14, 19 and 24. Counting bytes
        // from zero, byte 7 begins at character 16 and byte 9 at character 21, which are the two
        // places checked here.
        EXPECT_EQ(id[16], '4') << id;
        // These four digits are the ones whose top two bits are 10; the lower two bits are free.
        // Capital letters would not match.
        EXPECT_NE(std::string("89ab").find(id[21]), std::string::npos) << id;
        firstOfThirdGroup.insert(id[14]);
        names.insert(name);
    }
    EXPECT_EQ(firstOfThirdGroup.size(), 16u);
    // The set drops duplicates, so a repeated name would make it smaller than the number of
    // rounds.
    EXPECT_EQ(names.size(), 400u);
}

} // namespace
