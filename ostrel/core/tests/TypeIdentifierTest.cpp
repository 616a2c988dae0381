#include "ostrel/core/types/TypeIdentifier.h"

#include "ScriptedInput.h"

#include "ostrel/core/io/SerializationExceptions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace ostrel::io {
namespace {

using base::core::String;
using base::core::UUID;
using testing::ScriptedInput;
using testing::Step;

const UUID kUuid = UUID::fromString("01234567-89ab-cdef-0123-456789abcdef");

std::string text(int64_t v) { return std::to_string(v); }
std::string text(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string text(float v) { return text(static_cast<double>(v)); }
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(const String& v) { return "\"" + v.toStdString() + "\""; }
template <typename T>
std::string text(const std::vector<T>& values)
{
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            s += ",";
        if constexpr (std::is_same_v<T, bool>)
            s += text(static_cast<bool>(values[i]));
        else if constexpr (std::is_integral_v<T>)
            s += text(static_cast<int64_t>(values[i]));
        else
            s += text(values[i]);
    }
    return s + "]";
}

// One read operation of a type identifier: its name, the identifier of the
// type it asks for, and a run that renders the value read.
struct Read {
    const char* name;
    const TypeIdentifier* target;
    std::function<std::string(const TypeIdentifier&, ObjectInput&)> run;
};

template <typename T, void (TypeIdentifier::*Method)(ObjectInput&, std::vector<T>&) const>
std::string readArray(const TypeIdentifier& t, ObjectInput& in)
{
    std::vector<T> out;
    (t.*Method)(in, out);
    return text(out);
}

const std::vector<Read>& reads()
{
    static const std::vector<Read> all = {
        {"int32", Int32TypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(int64_t{t.readInt32(in)}); }},
        {"int64", Int64TypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(t.readInt64(in)); }},
        {"float", FloatTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(t.readFloat(in)); }},
        {"double", DoubleTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(t.readDouble(in)); }},
        {"string", StringTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(t.readString(in)); }},
        {"object_ref", ObjectReferenceTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(int64_t{t.readObjectReference(in)}); }},
        {"ext_object_ref", ExternalObjectReferenceTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(t.readExternalObjectReference(in)); }},
        {"bool", BoolTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return text(t.readBool(in)); }},
        {"bool[]", BoolArrayTypeIdentifier::instance(), readArray<bool, &TypeIdentifier::readBoolArray>},
        {"byte[]", ByteArrayTypeIdentifier::instance(), readArray<int8_t, &TypeIdentifier::readByteArray>},
        {"int16[]", Int16ArrayTypeIdentifier::instance(), readArray<int16_t, &TypeIdentifier::readInt16Array>},
        {"int32[]", Int32ArrayTypeIdentifier::instance(), readArray<int32_t, &TypeIdentifier::readInt32Array>},
        {"int64[]", Int64ArrayTypeIdentifier::instance(), readArray<int64_t, &TypeIdentifier::readInt64Array>},
        {"float[]", FloatArrayTypeIdentifier::instance(), readArray<float, &TypeIdentifier::readFloatArray>},
        {"double[]", DoubleArrayTypeIdentifier::instance(), readArray<double, &TypeIdentifier::readDoubleArray>},
        {"string[]", StringArrayTypeIdentifier::instance(), readArray<String, &TypeIdentifier::readStringArray>},
        {"UUID", UUIDTypeIdentifier::instance(),
         [](const TypeIdentifier& t, ObjectInput& in) { return t.readUUID(in).toString().toStdString(); }},
    };
    return all;
}

// One stored value: its identifier, the reader call that delivers it, and
// what each supported read renders. Every read not listed must refuse.
struct Source {
    const TypeIdentifier* type;
    std::vector<Step> stored;
    std::map<std::string, std::string> results;
};

const std::vector<Source>& sources()
{
    static const std::vector<Source> all = {
        {ByteTypeIdentifier::instance(),
         {{"readByte", int8_t(-1)}},
         {{"int32", "-1"}, {"int64", "-1"}, {"float", "-1"}, {"double", "-1"}}},
        {Int16TypeIdentifier::instance(),
         {{"readInt16", int16_t(-300)}},
         {{"int32", "-300"}, {"int64", "-300"}, {"float", "-300"}, {"double", "-300"}}},
        {Int32TypeIdentifier::instance(),
         {{"readInt32", int32_t(16777217)}},
         {{"int32", "16777217"}, {"int64", "16777217"}, {"float", "16777216"}, {"double", "16777217"}}},
        {Int64TypeIdentifier::instance(),
         {{"readInt64", int64_t(-5)}},
         {{"int32", "-5"}, {"int64", "-5"}, {"float", "-5"}, {"double", "-5"}}},
        {BoolTypeIdentifier::instance(),
         {{"readBool", true}},
         {{"bool", "true"}, {"int32", "1"}, {"int64", "1"}, {"float", "1"}, {"double", "1"}, {"string", "\"true\""}}},
        {FloatTypeIdentifier::instance(),
         {{"readFloat", 0.1f}},
         {{"float", "0.10000000149011612"}, {"double", "0.10000000149011612"}, {"string", "\"0.1\""}}},
        {DoubleTypeIdentifier::instance(),
         {{"readDouble", 0.1}},
         {{"double", "0.10000000000000001"}, {"float", "0.10000000149011612"}, {"string", "\"0.1\""}}},
        {StringTypeIdentifier::instance(),
         {{"readString", String("01234567-89ab-cdef-0123-456789abcdef")}},
         {{"string", "\"01234567-89ab-cdef-0123-456789abcdef\""}, {"UUID", "01234567-89ab-cdef-0123-456789abcdef"}}},
        {UUIDTypeIdentifier::instance(), {{"readUUID", kUuid}}, {{"UUID", "01234567-89ab-cdef-0123-456789abcdef"}}},
        {ObjectTypeIdentifier::instance(), {}, {}},
        {ObjectReferenceTypeIdentifier::instance(), {{"readObjectReference", int32_t(7)}}, {{"object_ref", "7"}}},
        {ExternalObjectReferenceTypeIdentifier::instance(),
         {{"readExternalObjectReference", String("doc:42")}},
         {{"ext_object_ref", "\"doc:42\""}}},
        {NullObjectTypeIdentifier::instance(), {}, {}},
        {ObjectListTypeIdentifier::instance(), {}, {}},
        {ByteArrayTypeIdentifier::instance(), {{"readByteArray", std::vector<int8_t>{1, -2}}}, {{"byte[]", "[1,-2]"}}},
        {Int16ArrayTypeIdentifier::instance(),
         {{"readInt16Array", std::vector<int16_t>{1, -2}}},
         {{"int16[]", "[1,-2]"}}},
        {Int32ArrayTypeIdentifier::instance(),
         {{"readInt32Array", std::vector<int32_t>{1, -2}}},
         {{"int32[]", "[1,-2]"}}},
        {Int64ArrayTypeIdentifier::instance(),
         {{"readInt64Array", std::vector<int64_t>{1, -2}}},
         {{"int64[]", "[1,-2]"}}},
        {FloatArrayTypeIdentifier::instance(),
         {{"readFloatArray", std::vector<float>{0.5f, -2.0f}}},
         {{"float[]", "[0.5,-2]"}}},
        {DoubleArrayTypeIdentifier::instance(),
         {{"readDoubleArray", std::vector<double>{0.5, -2.0}}},
         {{"double[]", "[0.5,-2]"}}},
        {StringArrayTypeIdentifier::instance(),
         {{"readStringArray", std::vector<String>{"a", "b"}}},
         {{"string[]", "[\"a\",\"b\"]"}}},
        {BoolArrayTypeIdentifier::instance(),
         {{"readBoolArray", std::vector<bool>{true, false}}},
         {{"bool[]", "[true,false]"}}},
        {StringToObjectMapTypeIdentifier::instance(), {}, {}},
    };
    return all;
}

TEST(TypeIdentifier, ConversionMatrix)
{
    ASSERT_EQ(sources().size(), 23u);
    for (const Source& source : sources()) {
        const std::string from = source.type->getName().toStdString();
        for (const Read& read : reads()) {
            SCOPED_TRACE(from + " read as " + read.name);
            ScriptedInput in(source.stored);
            const auto expected = source.results.find(read.name);
            if (expected != source.results.end()) {
                EXPECT_EQ(read.run(*source.type, in), expected->second);
                EXPECT_EQ(in.remaining(), 0u) << "the value is read once";
            } else {
                try {
                    read.run(*source.type, in);
                    ADD_FAILURE() << "converted";
                } catch (const CannotConvertTypeException& e) {
                    EXPECT_EQ(e.getFromType(), source.type);
                    EXPECT_EQ(e.getToType(), read.target);
                    EXPECT_EQ(e.getMessage(), String("Cannot convert a value from type ") + from + " to type " +
                                                  read.target->getName() + ".");
                }
                EXPECT_TRUE(in.calls().empty()) << "a refused read reads nothing";
            }
        }
    }
}

TEST(TypeIdentifier, Int64NarrowsToInt32OnlyInsideItsRange)
{
    const struct {
        int64_t value;
        bool fits;
    } cases[] = {
        {2147483647, true},
        {-2147483647 - 1, true},
        {0, true},
        {2147483648, false},
        {-2147483649, false},
        {std::numeric_limits<int64_t>::max(), false},
        {std::numeric_limits<int64_t>::min(), false},
        {int64_t{1} << 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScriptedInput in({{"readInt64", c.value}});
        if (c.fits) {
            EXPECT_EQ(Int64TypeIdentifier::instance()->readInt32(in), c.value);
        } else {
            try {
                Int64TypeIdentifier::instance()->readInt32(in);
                ADD_FAILURE() << "narrowed";
            } catch (const CannotConvertTypeException& e) {
                EXPECT_EQ(e.getMessage(), "Cannot convert a value from type int64 to type int32.");
                EXPECT_EQ(e.getFromType(), Int64TypeIdentifier::instance());
                EXPECT_EQ(e.getToType(), Int32TypeIdentifier::instance());
            }
        }
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(TypeIdentifier, WideValuesConvertToTheNearestReal)
{
    const int64_t big = (int64_t{1} << 53) + 1;
    ScriptedInput in({{"readInt64", big}, {"readInt64", big}});
    EXPECT_EQ(Int64TypeIdentifier::instance()->readDouble(in), 9007199254740992.0);
    EXPECT_EQ(Int64TypeIdentifier::instance()->readFloat(in), 9007199254740992.0f);

    const double fltMax = static_cast<double>(FLT_MAX);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        double value;
        float expected;
    } cases[] = {
        {1e300, inf},
        {-1e300, -inf},
        {std::numeric_limits<double>::infinity(), inf},
        {fltMax, FLT_MAX},
        {fltMax + 0x1p102, FLT_MAX},
        {-(fltMax + 0x1p102), -FLT_MAX},
        {fltMax + 0x1p103, inf},
        {1e-50, 0.0f},
        {0.5, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScriptedInput one({{"readDouble", c.value}});
        EXPECT_EQ(DoubleTypeIdentifier::instance()->readFloat(one), c.expected);
    }
    ScriptedInput nan({{"readDouble", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_TRUE(std::isnan(DoubleTypeIdentifier::instance()->readFloat(nan)));
}

TEST(TypeIdentifier, RealsAndBoolsReadAsText)
{
    const struct {
        const TypeIdentifier* type;
        Step stored;
        const char* expected;
    } cases[] = {
        {FloatTypeIdentifier::instance(), {"readFloat", 1.0f}, "1.0"},
        {FloatTypeIdentifier::instance(), {"readFloat", 0.5f}, "0.5"},
        {FloatTypeIdentifier::instance(), {"readFloat", 1e20f}, "1e+20.0"},
        {DoubleTypeIdentifier::instance(), {"readDouble", 1.0}, "1.0"},
        {DoubleTypeIdentifier::instance(), {"readDouble", 123456789.0}, "1.23457e+08"},
        {DoubleTypeIdentifier::instance(), {"readDouble", -0.25}, "-0.25"},
        {BoolTypeIdentifier::instance(), {"readBool", true}, "true"},
        {BoolTypeIdentifier::instance(), {"readBool", false}, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScriptedInput in({c.stored});
        EXPECT_EQ(c.type->readString(in), c.expected);
    }
    ScriptedInput no({{"readBool", false}});
    EXPECT_EQ(BoolTypeIdentifier::instance()->readDouble(no), 0.0);
}

TEST(TypeIdentifier, TextThatIsNotAUUIDIsRefusedWithTheText)
{
    for (const char* bad :
         {"not-a-uuid", "", "01234567-89ab-cdef-0123-456789abcdeg", "01234567-89ab-cdef-0123-456789abcdef0"}) {
        SCOPED_TRACE(bad);
        ScriptedInput in({{"readString", String(bad)}});
        try {
            StringTypeIdentifier::instance()->readUUID(in);
            ADD_FAILURE() << "parsed";
        } catch (const InvalidUUIDException& e) {
            EXPECT_EQ(e.getText(), bad);
            EXPECT_EQ(e.getMessage(), String("Invalid UUID ") + bad + ".");
            EXPECT_EQ(e.getCause(), nullptr);
            base::core::SmartPtr<base::core::Exception> copy(e.clone());
            auto* typed = dynamic_cast<InvalidUUIDException*>(copy.get());
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->getText(), bad);
        }
    }
}

TEST(TypeIdentifier, ArrayReadsAppend)
{
    ScriptedInput in({{"readInt32Array", std::vector<int32_t>{3, 4, 5}}});
    std::vector<int32_t> values{1, 2};
    Int32ArrayTypeIdentifier::instance()->readInt32Array(in, values);
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(TypeIdentifier, SkipOfAValueReadsItsOwnTypeOnce)
{
    for (const Source& source : sources()) {
        if (source.stored.empty())
            continue;
        SCOPED_TRACE(source.type->getName().toStdString());
        ScriptedInput in(source.stored);
        source.type->skip(in);
        EXPECT_EQ(in.calls(), std::vector<std::string>{source.stored.front().call});
        EXPECT_EQ(in.remaining(), 0u);
    }
    ScriptedInput none;
    NullObjectTypeIdentifier::instance()->skip(none);
    EXPECT_TRUE(none.calls().empty());
}

TEST(TypeIdentifier, SkipWalksObjectsListsAndMaps)
{
    using core::ClassKey;
    using core::PropertyKey;
    const TypeIdentifier* int32 = Int32TypeIdentifier::instance();
    const TypeIdentifier* object = ObjectTypeIdentifier::instance();
    const TypeIdentifier* list = ObjectListTypeIdentifier::instance();
    const TypeIdentifier* map = StringToObjectMapTypeIdentifier::instance();
    const TypeIdentifier* null = NullObjectTypeIdentifier::instance();
    const TypeIdentifier* ref = ObjectReferenceTypeIdentifier::instance();
    const std::monostate done;

    // { a: 1, b: [null, ref 3, {}], c: { "k": { d: "x" } } }
    ScriptedInput in({
        {"beginObject", ClassKey{16, String()}},
        {"isAtEndOfObject", false},
        {"readPropertyKey", PropertyKey{"a", 16}},
        {"readTypeIdentifier", int32},
        {"readInt32", int32_t(1)},
        {"endProperty", done},
        {"isAtEndOfObject", false},
        {"readPropertyKey", PropertyKey{"b", 17}},
        {"readTypeIdentifier", list},
        {"beginList", done},
        {"isAtEndOfList", false},
        {"readListItemTypeIdentifier", null},
        {"isAtEndOfList", false},
        {"readListItemTypeIdentifier", ref},
        {"readObjectReference", int32_t(3)},
        {"isAtEndOfList", false},
        {"readListItemTypeIdentifier", object},
        {"beginObject", ClassKey{0, String("m.c")}},
        {"isAtEndOfObject", true},
        {"endObject", done},
        {"isAtEndOfList", true},
        {"endList", done},
        {"endProperty", done},
        {"isAtEndOfObject", false},
        {"readPropertyKey", PropertyKey{"c", 0}},
        {"readTypeIdentifier", map},
        {"beginMap", done},
        {"isAtEndOfMap", false},
        {"readMapKey", String("k")},
        {"beginObject", ClassKey{17, String()}},
        {"isAtEndOfObject", false},
        {"readPropertyKey", PropertyKey{"d", 18}},
        {"readTypeIdentifier", StringTypeIdentifier::instance()},
        {"readString", String("x")},
        {"endProperty", done},
        {"isAtEndOfObject", true},
        {"endObject", done},
        {"isAtEndOfMap", true},
        {"endMap", done},
        {"endProperty", done},
        {"isAtEndOfObject", true},
        {"endObject", done},
    });
    object->skip(in);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(TypeIdentifier, ReaderErrorsPassThrough)
{
    ScriptedInput empty;
    EXPECT_THROW(Int32TypeIdentifier::instance()->readDouble(empty), base::core::EOSException);
    ScriptedInput truncated({{"beginList", std::monostate{}}, {"isAtEndOfList", false}});
    EXPECT_THROW(ObjectListTypeIdentifier::instance()->skip(truncated), base::core::EOSException);
}

TEST(TypeIdentifier, ForNameFindsEveryNamedIdentifierExactly)
{
    std::set<const TypeIdentifier*> distinct;
    for (const Source& source : sources()) {
        distinct.insert(source.type);
        const TypeIdentifier* found = TypeIdentifier::forName(source.type->getName());
        if (source.type == ExternalObjectReferenceTypeIdentifier::instance())
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, source.type) << source.type->getName().toStdString();
    }
    EXPECT_EQ(distinct.size(), 23u);
    EXPECT_EQ(TypeIdentifier::forName("int32"), Int32TypeIdentifier::instance());
    EXPECT_EQ(TypeIdentifier::forName("map<string,object>"), StringToObjectMapTypeIdentifier::instance());
    for (const char* name : {"ext_object_ref", "Int32", "", "int32 ", "uuid", "map<string, object>"})
        EXPECT_EQ(TypeIdentifier::forName(name), nullptr) << name;
}

} // namespace
} // namespace ostrel::io
