/*
 * Checks that JSONStreamingObjectInput turns text into the expected class keys, property keys,
 * type identifiers and values, and refuses malformed text with the expected exception. The reader
 * is pulled step by step: beginObject, then per property a key, a type identifier, a value and
 * endProperty, then endObject, with lists and maps following the same begin, read and end pattern.
 * Helpers flatten a whole read into one string, either the values or the refusal's message, so
 * that the same text can be run through a StringInputStream and a VectorInputStream of UTF-8 bytes
 * and compared. The round-trip test gets its text from the ObjectOutput of
 * JSONSerializationFormat.
 */
#include "ostrel/json_io/JSONStreamingObjectInput.h"
#include "ostrel/json_io/JSONSerializationFormat.h"
#include "ostrel/json_io/JSONStreamingObjectOutput.h"

#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

using namespace ostrel::json_io;
using namespace ostrel::io;
using base::core::SmartPtr;
using base::core::String;

namespace {

// Builds a new reader at the start of the text, going through a StringInputStream. Tests that also
// need UTF-8 bytes in memory build a VectorInputStream themselves, since the two sources must give
// equal results.
SmartPtr<JSONStreamingObjectInput> reader(const std::string& text)
{
    return SmartPtr<JSONStreamingObjectInput>(new JSONStreamingObjectInput(
        SmartPtr<base::core::AbstractInputStream>(new base::core::StringInputStream(String(text)))));
}

// An object holding an empty string and a list with one nested object. The number in brackets
// after a name is its id, so "users(27)" is the member users with id 27. The keywords class,
// object_id and data stand bare, while property names are quoted.
const char* kSample =
    "{\n\tclass : \"ostrel_protocol.login_succeeded_response(26)\",\n\tobject_id : 1,\n\tdata :\n\t{\n"
    "\t\t\"actual_user_name(25)\" : \"\",\n\t\t\"users(27)\" : \n\t\t[\n\t\t\t{\n"
    "\t\t\t\tclass : \"ostrel_protocol.user_info(16)\",\n\t\t\t\tobject_id : 2,\n\t\t\t\tdata :\n\t\t\t\t{\n"
    "\t\t\t\t\t\"user_name(16)\" : \"\",\n\t\t\t\t\t\"user_id(17)\" : 0\n\t\t\t\t}\n\t\t\t}\n\t\t]\n\t}\n}";

TEST(JSONReader, ReadsTheWritersSample)
{
    auto in = reader(kSample);
    const auto root = in->beginObject();
    EXPECT_EQ(root.mClassId, 26);
    EXPECT_EQ(root.mQualifiedName.toStdString(), "ostrel_protocol.login_succeeded_response");
    auto key = in->readPropertyKey();
    EXPECT_EQ(key.name.toStdString(), "actual_user_name");
    EXPECT_EQ(key.memberId, 25);
    // The type identifier has to be asked for between the key and the value. It is worked out from
    // the coming token and does not use the value up, so readString still finds the string.
    EXPECT_EQ(in->readTypeIdentifier(), StringTypeIdentifier::instance());
    EXPECT_TRUE(in->readString().isEmpty());
    // endProperty closes each key and value pair before the next key is read or the end of the
    // object is tested.
    in->endProperty();
    key = in->readPropertyKey();
    EXPECT_EQ(key.memberId, 27);
    EXPECT_EQ(in->readTypeIdentifier(), ObjectListTypeIdentifier::instance());
    in->beginList();
    ASSERT_FALSE(in->isAtEndOfList());
    // List items are introduced by readListItemTypeIdentifier, not readTypeIdentifier, because
    // this call also deals with the comma between items.
    EXPECT_EQ(in->readListItemTypeIdentifier(), ObjectTypeIdentifier::instance());
    const auto user = in->beginObject();
    EXPECT_EQ(user.mClassId, 16);
    // This 16 is the id of the member user_name. It equals the class id checked just above, but
    // the two come from different places in the text.
    EXPECT_EQ(in->readPropertyKey().memberId, 16);
    EXPECT_EQ(in->readTypeIdentifier(), StringTypeIdentifier::instance());
    in->readString();
    in->endProperty();
    EXPECT_EQ(in->readPropertyKey().memberId, 17);
    // An integer literal gets the narrowest type that holds it, so 0 is reported as a byte.
    // Reading it with a wider integer method is still allowed, as the readInt32 that follows
    // shows.
    EXPECT_EQ(in->readTypeIdentifier(), ByteTypeIdentifier::instance());
    EXPECT_EQ(in->readInt32(), 0);
    in->endProperty();
    EXPECT_TRUE(in->isAtEndOfObject());
    in->endObject();
    EXPECT_TRUE(in->isAtEndOfList());
    in->endList();
    in->endProperty();
    EXPECT_TRUE(in->isAtEndOfObject());
    in->endObject();
    // A fresh reader stands at depth 1, and each begin adds a level that the matching end removes.
    // Being back at 1 shows that the calls above were balanced.
    EXPECT_EQ(in->contextDepth(), 1u);
}

TEST(JSONReader, ClassTexts)
{
    // A class text may be a bare name, a quoted id or a name with its id. The missing half comes
    // back as 0 or as an empty name.
    const struct {
        const char* text;
        int32_t id;
        const char* name;
    } cases[] = {{"device", 0, "device"}, {"\"12\"", 12, ""}, {"\"device(12)\"", 12, "device"}};
    for (const auto& c : cases) {
        auto in = reader(std::string("{ class : ") + c.text + ", data : { } }");
        const auto key = in->beginObject();
        EXPECT_EQ(key.mClassId, c.id) << c.text;
        EXPECT_EQ(key.mQualifiedName.toStdString(), c.name) << c.text;
        in->endObject();
    }
    // A class needs a name or an id other than zero. Both the empty text and "0" give neither, so
    // there is nothing to identify the class by.
    EXPECT_THROW(reader("{ class : \"\", data : { } }")->beginObject(), UnexpectedIdentifierException);
    EXPECT_THROW(reader("{ class : \"0\", data : { } }")->beginObject(), UnexpectedIdentifierException);
    EXPECT_THROW(reader("{ class : \"x(1y)\", data : { } }")->beginObject(), base::core::NumberFormatException);
    // The class entry has to come first in the header. An object_id is accepted only after it.
    EXPECT_THROW(reader("{ object_id : 1, class : \"x\", data : { } }")->beginObject(), UnexpectedIdentifierException);
}

// What beginObject makes of a class text: "id name", or the exception.
std::string classKeyOf(const SmartPtr<JSONStreamingObjectInput>& in)
{
    // The two refusals are kept apart in the result: a number that cannot be parsed is one case, a
    // text that identifies no class is the other. Any other exception leaves the function and
    // fails the test.
    try {
        const auto key = in->beginObject();
        return std::to_string(key.mClassId) + " " + key.mQualifiedName.toStdString();
    } catch (const base::core::NumberFormatException&) {
        return "NumberFormatException";
    } catch (const UnexpectedIdentifierException&) {
        return "UnexpectedIdentifierException";
    }
}

// The writer's "name(id)" is read straight from the token, any other text as
// a name, an id or both; UTF-8 bytes in memory and any other stream alike.
TEST(JSONReader, ClassTextsOfEveryForm)
{
    // Only a text with an opening bracket can fail for its bracket form: "ab)" is simply a name
    // with id 0. The id is decimal with leading zeros allowed, so "007" is 7, and it must fit 32
    // signed bits, so 2147483647 passes and 2147483648 is refused. "x(0)" is accepted, unlike a
    // lone "0", because the name is there. A negative id passes through unchanged.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"device(12)", "12 device"},
        {"a.b_c(2147483647)", "2147483647 a.b_c"},
        {"x(007)", "7 x"},
        {"(5)", "5 "},
        {"a(b(1)", "NumberFormatException"},
        {"a(1)(2)", "NumberFormatException"},
        {"a((1)", "NumberFormatException"},
        {"x(0)", "0 x"},
        {"x(2147483648)", "NumberFormatException"},
        {"x(12345678901)", "NumberFormatException"},
        {"1a(2)", "NumberFormatException"},
        {"x()", "NumberFormatException"},
        {"x(1", "NumberFormatException"},
        {"ab)", "0 ab)"},
        {")", "0 )"},
        {"x(-1)", "-1 x"},
        {"d\u00e9vice(12)", "12 d\xC3\xA9vice"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("{ class : \"") + c.text + "\", data : { } }";
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        const auto fromBytes =
            SmartPtr<JSONStreamingObjectInput>(new JSONStreamingObjectInput(SmartPtr<base::core::AbstractInputStream>(
                new base::core::VectorInputStream(bytes, &base::core::TextEncoding::utf8()))));
        // Both sources are compared with each other as well as with the table, so a difference
        // between the two ways of reading shows up separately from a wrong expectation.
        const std::string key = classKeyOf(reader(text));
        EXPECT_EQ(key, c.key) << c.text;
        EXPECT_EQ(classKeyOf(fromBytes), key) << c.text;
    }
}

TEST(JSONReader, TokenExpectations)
{
    try {
        reader("\n 2147483648")->readInt32();
        FAIL();
    } catch (const UnexpectedTokenException& e) {
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Unexpected int64 literal token with text \"2147483648\" at line 2, column 2, offset 2.");
    }
    // Widening between integer types is allowed: 5 is a byte literal and still reads as an int64.
    EXPECT_EQ(reader("5")->readInt64(), 5);
    try {
        // A scalar real must be written as a real. The integer literal 1 is refused here, although
        // the same token is accepted as an element of a double array.
        reader("1")->readDouble();
        FAIL();
    } catch (const UnexpectedTokenException& e) {
        EXPECT_NE(e.getMessage().toStdString().find("byte literal"), std::string::npos);
    }
    // A closing brace cannot start a value, so no type can be derived from it.
    EXPECT_THROW(reader("}")->readTypeIdentifier(), UnexpectedTokenException);
    EXPECT_THROW(reader("\"nope\"")->readUUID(), ostrel::io::InvalidUUIDException);
    EXPECT_THROW(reader("\"abc")->readString(), ScannerException);
    // Both kinds of reference can be read directly, without asking for the type identifier first.
    // The internal one carries a number, the external one a string.
    EXPECT_EQ(reader("{ object_ref : 7 }")->readObjectReference(), 7);
    EXPECT_EQ(reader("{ ext_object_ref : \"a/b\" }")->readExternalObjectReference().toStdString(), "a/b");
}

TEST(JSONReader, TypedArraysAreTolerant)
{
    // readTypeIdentifier takes the type from the "type" entry, and the array method then reads the
    // data that follows. The element 1 is an integer literal but is converted to 1.0.
    auto in = reader("{ type : \"double[]\", data : [1, 2.5] }");
    ASSERT_EQ(in->readTypeIdentifier(), DoubleArrayTypeIdentifier::instance());
    std::vector<double> d;
    in->readDoubleArray(d);
    EXPECT_EQ(d, (std::vector<double>{1.0, 2.5}));
    // Commas in typed arrays are lenient: one may be missing between elements and one may trail
    // after the last. Lists of objects are stricter.
    for (const char* text :
         {"{ type : \"bool[]\", data : [true false] }", "{ type : \"bool[]\", data : [true, false,] }"}) {
        auto b = reader(text);
        ASSERT_EQ(b->readTypeIdentifier(), BoolArrayTypeIdentifier::instance());
        std::vector<bool> v;
        b->readBoolArray(v);
        EXPECT_EQ(v, (std::vector<bool>{true, false})) << text;
    }
    EXPECT_THROW(reader("{ type : \"nothing\", data : 1 }")->readTypeIdentifier(), UnknownTypeIdentifierException);
    // A "type" entry names array types here. "int32[]" is known, but the plain scalar name "int32"
    // is refused just like a made-up one.
    EXPECT_THROW(reader("{ type : \"int32\", data : 1 }")->readTypeIdentifier(), UnknownTypeIdentifierException);
    std::vector<float> huge;
    // 1e300 is a valid double but far above the largest float, about 3.4e38. Narrowing gives
    // infinity and no exception.
    auto f = reader("{ type : \"float[]\", data : [1e300] }");
    f->readTypeIdentifier();
    f->readFloatArray(huge);
    EXPECT_TRUE(std::isinf(huge.at(0)));
}

// Integer arrays take the integers that fit their element type and refuse
// any other token; string arrays take quoted and bare strings alike.
TEST(JSONReader, IntegerAndStringArrays)
{
    // The element type of the out vector selects the read method at compile time, while the type
    // string only goes into the text. A caller has to pass a pair that agrees, such as "int16[]"
    // with a vector of int16_t. Any vector not listed falls through to readStringArray.
    const auto read = [](const std::string& type, const std::string& data, auto& out) {
        auto in = reader("{ type : \"" + type + "\", data : " + data + " }");
        in->readTypeIdentifier();
        using Vector = std::decay_t<decltype(out)>;
        if constexpr (std::is_same_v<Vector, std::vector<int8_t>>)
            in->readByteArray(out);
        else if constexpr (std::is_same_v<Vector, std::vector<int16_t>>)
            in->readInt16Array(out);
        else if constexpr (std::is_same_v<Vector, std::vector<int32_t>>)
            in->readInt32Array(out);
        else if constexpr (std::is_same_v<Vector, std::vector<int64_t>>)
            in->readInt64Array(out);
        else
            in->readStringArray(out);
    };
    std::vector<int8_t> bytes;
    // The values include both ends of the int8_t range. The refusal of 128 further down is the
    // first value beyond it.
    read("byte[]", "[1, -128, 127]", bytes);
    EXPECT_EQ(bytes, (std::vector<int8_t>{1, -128, 127}));
    std::vector<int16_t> shorts;
    // Here the comma is left out on purpose, as integer arrays share the lenient separators.
    read("int16[]", "[-32768 300]", shorts);
    EXPECT_EQ(shorts, (std::vector<int16_t>{-32768, 300}));
    std::vector<int32_t> ints;
    read("int32[]", "[70000, 1]", ints);
    EXPECT_EQ(ints, (std::vector<int32_t>{70000, 1}));
    std::vector<int64_t> longs;
    // 5000000000 does not fit 32 bits, which shows that the elements are really read as 64-bit
    // values.
    read("int64[]", "[5000000000, -1]", longs);
    EXPECT_EQ(longs, (std::vector<int64_t>{5000000000, -1}));
    std::vector<String> strings;
    read("string[]", "[\"a b\", c]", strings);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[1].toStdString(), "c");
    std::vector<int8_t> wide;
    EXPECT_THROW(read("byte[]", "[128]", wide), UnexpectedTokenException);
    std::vector<int32_t> real;
    // No conversion is tried in an integer array: a real is not truncated, and a quoted digit is
    // not parsed as a number.
    EXPECT_THROW(read("int32[]", "[1.5]", real), UnexpectedTokenException);
    std::vector<int64_t> text;
    EXPECT_THROW(read("int64[]", "[\"1\"]", text), UnexpectedTokenException);
}

TEST(JSONReader, ListItemsNeedExactlyOneComma)
{
    // One comma stands between the two references, with or without space after it. The comma after
    // the second one promises a third item that never comes.
    auto in = reader("[ { object_ref : 1 },{ object_ref : 2 }, ]");
    in->beginList();
    EXPECT_EQ(in->readListItemTypeIdentifier(), ObjectReferenceTypeIdentifier::instance());
    EXPECT_EQ(in->readObjectReference(), 1);
    EXPECT_EQ(in->readListItemTypeIdentifier(), ObjectReferenceTypeIdentifier::instance());
    EXPECT_EQ(in->readObjectReference(), 2);
    try {
        // The trailing comma is only noticed when the next item is asked for. The exception
        // carries the token found in place of the item, here the closing bracket.
        in->readListItemTypeIdentifier();
        FAIL();
    } catch (const InvalidItemFoundInObjectListException& e) {
        EXPECT_EQ(e.getToken()->getText().toStdString(), "]");
    }
    auto nulls = reader("[null,null]");
    nulls->beginList();
    // A null is finished once its type has been returned. There is no value to read, so the next
    // call moves straight on to the second null.
    EXPECT_EQ(nulls->readListItemTypeIdentifier(), NullObjectTypeIdentifier::instance());
    EXPECT_EQ(nulls->readListItemTypeIdentifier(), NullObjectTypeIdentifier::instance());
    EXPECT_TRUE(nulls->isAtEndOfList());
}

// The writer's NaN, the bare identifier, reads as a real wherever a real is
// read; quoted it stays a string.
TEST(JSONReader, BareNaNIsAReal)
{
    auto scalar = reader("NaN");
    EXPECT_EQ(scalar->readTypeIdentifier(), DoubleTypeIdentifier::instance());
    EXPECT_TRUE(std::isnan(scalar->readDouble()));
    EXPECT_TRUE(std::isnan(reader("NaN")->readFloat()));
    auto quoted = reader("\"NaN\"");
    EXPECT_EQ(quoted->readTypeIdentifier(), StringTypeIdentifier::instance());
    EXPECT_THROW(reader("\"NaN\"")->readDouble(), UnexpectedTokenException);
    // The spelling is case sensitive: "nan" is an ordinary bare string and cannot be read as a
    // real.
    EXPECT_THROW(reader("nan")->readDouble(), UnexpectedTokenException);
    auto array = reader("{ type : \"float[]\", data : [1.5,NaN,NaN] }");
    ASSERT_EQ(array->readTypeIdentifier(), FloatArrayTypeIdentifier::instance());
    std::vector<float> values;
    array->readFloatArray(values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 1.5f);
    // NaN is unequal to itself, so these elements cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(values[1]) && std::isnan(values[2]));
}

// Objects, lists and maps nest at most as deep as the compact reader lets
// them; deeper text is refused before the stack is at risk.
TEST(JSONReader, NestingIsBounded)
{
    // Opens the given number of lists, one directly inside the other, and returns the reader at
    // the innermost one. None is closed again, so that contextDepth can be inspected.
    const auto lists = [](size_t depth) {
        auto in = reader(std::string(depth, '[') + std::string(depth, ']'));
        for (size_t i = 0; i < depth; ++i)
            in->beginList();
        return in;
    };
    // The extra 1 is the level at which a fresh reader already stands. Exactly the maximum is
    // still accepted, and one list more is refused.
    EXPECT_EQ(lists(ObjectInput::MAXIMUM_NESTING)->contextDepth(), ObjectInput::MAXIMUM_NESTING + 1);
    try {
        lists(ObjectInput::MAXIMUM_NESTING + 1);
        FAIL();
    } catch (const NestingTooDeepException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Objects, lists and maps nested deeper than 1000 levels");
    }
    // The loop runs one time more than the maximum, so the last object is the one too deep. The
    // text is never closed, as the reader takes it piece by piece and has to refuse before it
    // reaches the end.
    std::string objects;
    for (size_t i = 0; i <= ObjectInput::MAXIMUM_NESTING; ++i)
        objects += "{ class : \"m.o(5)\", data : { \"p\" : ";
    auto in = reader(objects);
    EXPECT_THROW(
        {
            for (size_t i = 0; i <= ObjectInput::MAXIMUM_NESTING; ++i) {
                in->beginObject();
                in->readPropertyKey();
            }
        },
        NestingTooDeepException);
}

TEST(JSONReader, ObjectIdLineIsOptionalAndNotChecked)
{
    // The 99 matches nothing else in the text and is accepted all the same. The comma after the
    // only property is tolerated too, unlike a trailing comma in a list of objects.
    auto in = reader("{ class : \"m.a(3)\", object_id : 99, data : { \"x\" : 1, } }");
    EXPECT_EQ(in->beginObject().mClassId, 3);
    const auto key = in->readPropertyKey();
    EXPECT_EQ(key.name.toStdString(), "x");
    // A key without a number in brackets reports member id 0.
    EXPECT_EQ(key.memberId, 0);
    in->readTypeIdentifier();
    in->readInt32();
    in->endProperty();
    EXPECT_TRUE(in->isAtEndOfObject());
    in->endObject();
}

// Everything the writer writes, the reader reads back to the same values.
TEST(JSONRoundTrip, ValuesThroughWriterAndReader)
{
    auto* text = new base::core::StringOutputStream();
    // Holds a reference to the stream for the whole test, so the raw pointer can still be used to
    // fetch the text after the writer has finished.
    SmartPtr<base::core::OutputStream> keep(text);
    SmartPtr<ObjectOutput> out = JSONSerializationFormat::getInstance().createObjectOutput(text);
    // These are values that a careless conversion loses: fractions with no exact binary form, a
    // large exponent, the sign of negative zero, a subnormal number, infinity and NaN.
    const double doubles[] = {0.1,
                              1.0 / 3,
                              6.02214076e23,
                              -0.0,
                              1e-310,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    // The first character is U+0000, so the length 5 must be passed when the String is built;
    // there is no terminator to rely on. U+007F is a control character above the usual range below
    // U+0020.
    const char32_t controls[] = {0, 0x01, U'\n', 0x1F, 0x7F};
    // Combines a character outside the basic plane, a two-byte one, a quote and a backslash with
    // the controls, so both encoding and escaping are exercised in one string.
    const String astral = String("\xF0\x9F\x98\x80 a\xC4\x81\"\\") + String(controls, 5);
    out->beginObject(9, String("m.v"));
    // The writer has no call to end a property: the next beginProperty or the endObject follows
    // the value directly. The reader needs endProperty each time.
    out->beginProperty(String("doubles"), 16);
    out->writeDoubleArray(std::vector<double>(std::begin(doubles), std::end(doubles)));
    out->beginProperty(String("f"), 17);
    out->writeFloat(1.0f / 3);
    out->beginProperty(String("s"), 18);
    out->writeString(astral);
    out->beginProperty(String("named"), 19);
    out->beginMap();
    out->writeMapKey(String("k"));
    out->beginObject(10, String("m.e"));
    out->endObject();
    out->endMap();
    out->endObject();

    auto in = reader(text->toString().toStdString());
    EXPECT_EQ(in->beginObject().mClassId, 9);
    in->readPropertyKey();
    ASSERT_EQ(in->readTypeIdentifier(), DoubleArrayTypeIdentifier::instance());
    std::vector<double> d;
    in->readDoubleArray(d);
    ASSERT_EQ(d.size(), std::size(doubles));
    // The bits are compared instead of the values because NaN would never equal itself, while -0.0
    // would equal 0.0 and hide a lost sign.
    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(d[i]), std::bit_cast<uint64_t>(doubles[i])) << i;
    in->endProperty();
    in->readPropertyKey();
    in->readTypeIdentifier();
    // The float must come back exactly, so the written digits have to be enough to identify this
    // one float.
    EXPECT_EQ(in->readFloat(), 1.0f / 3);
    in->endProperty();
    in->readPropertyKey();
    in->readTypeIdentifier();
    EXPECT_EQ(in->readString(), astral);
    in->endProperty();
    in->readPropertyKey();
    ASSERT_EQ(in->readTypeIdentifier(), StringToObjectMapTypeIdentifier::instance());
    in->beginMap();
    ASSERT_FALSE(in->isAtEndOfMap());
    EXPECT_EQ(in->readMapKey().toStdString(), "k");
    // Inside a map, the object is begun right after its key, with no type identifier asked for and
    // no endProperty afterwards.
    EXPECT_EQ(in->beginObject().mClassId, 10);
    in->endObject();
    EXPECT_TRUE(in->isAtEndOfMap());
    in->endMap();
    in->endProperty();
    in->endObject();
    EXPECT_EQ(in->contextDepth(), 1u);
}

} // namespace

namespace {

// What a reader of the text makes of an object's header and first
// property, or of an object reference ("ref"): the values, or the refusal's
// message (with its cause's).
std::string readHeadOf(const SmartPtr<JSONStreamingObjectInput>& in, bool reference)
{
    try {
        // The cases for references put a further 1 after the closing brace. Reporting "then a
        // value" shows that the reader has moved past the whole reference and can go on.
        if (reference)
            return "ref " + std::to_string(in->readObjectReference()) + ", then " +
                   (in->readTypeIdentifier() ? "a value" : "nothing");
        const auto key = in->beginObject();
        std::string out = std::to_string(key.mClassId) + " " + key.mQualifiedName.toStdString();
        // An object without properties has no key to read, so it has to be caught before
        // readPropertyKey.
        if (in->isAtEndOfObject())
            return out + ", empty";
        const auto property = in->readPropertyKey();
        out += ", " + property.name.toStdString() + "(" + std::to_string(property.memberId) + ") ";
        // The type decides how the value is read. The cases use only references and integers here,
        // and anything else ends up as a refusal from readInt32 or from the type itself.
        const TypeIdentifier* type = in->readTypeIdentifier();
        if (type == ObjectReferenceTypeIdentifier::instance())
            return out + "ref " + std::to_string(in->readObjectReference());
        return out + std::to_string(in->readInt32());
    } catch (const base::core::Exception& e) {
        std::string message = e.getMessage().toStdString();
        // The cause is appended after a colon, so the expected texts can check both the outer
        // message and the detail behind it.
        if (e.getCause())
            message += ": " + e.getCause()->getMessage().toStdString();
        return message;
    }
}

} // namespace

// Malformed headers and references, where the one-step reading of the
// writer's form must decline and leave the refusal to the token by token
// reading: the same message, with the same position, from UTF-8 bytes in
// memory as from any other stream.
TEST(JSONReader, MalformedHeadersAndReferences)
{
    const struct {
        const char* text;
        bool reference;
        const char* expected;
    } cases[] = {
        {"{\n\tclass : \"m.a(3)\",\n\tobject_id : 7,\n\tdata :\n\t{\n\t\t\"x(2)\" : 5\n\t}\n}", false, "3 m.a, x(2) 5"},
        {"{ class : \"m.a(3)\", data : { \"x(2)\" : { object_ref : 4 } } }", false, "3 m.a, x(2) ref 4"},
        {"{ class : \"m.a(3)\", object_id : 1, data : { } }", false, "3 m.a, empty"},
        {"{ class : \"m.\xC3\xA9(3)\", object_id : 1, data : { \"x(2)\" : 5 } }", false, "3 m.\xC3\xA9, x(2) 5"},
        {"{ class : \"m.\\u0061(3)\", object_id : 1, data : { \"x(2)\" : 5 } }", false, "3 m.a, x(2) 5"},
        {"{ class : \"m.a\", object_id : 1, data : { \"x\" : 5 } }", false, "0 m.a, x(0) 5"},
        {"{ class : \"m.a(3)\",\n\tobject_id : 2147483648, data : { } }", false,
         "Unexpected int64 literal token with text \"2147483648\" at line 2, column 17, offset 33."},
        {"{ class : \"m.a(3)\", object_id : -2147483649, data : { } }", false,
         "Unexpected int64 literal token with text \"-2147483649\" at line 1, column 33, offset 32."},
        {"{ class : \"m.a(3)\", object_id : 1.5, data : { } }", false,
         "Unexpected real literal token with text \"1.5\" at line 1, column 33, offset 32."},
        {"{ class : \"m.a(3)\", object_id : 7\n\tdata : { } }", false,
         "Unexpected string literal token with text \"data\" at line 2, column 5, offset 35."},
        {"{ class : \"m.a(3)\", object_id : 7, data : [ ] }", false,
         "Unexpected '[' token with text \"[\" at line 1, column 43, offset 42."},
        {"{ class : \"\xC3\xA9(3)\",\n\t\tdata\t: 5 }", false,
         "Unexpected byte literal token with text \"5\" at line 2, column 19, offset 27."},
        {"{ class : \"\", object_id : 1, data : { } }", false, "Unexpected identifier"},
        {"{ class : \"m.a(3)\", object_id : 7, data : { \"x(2)\" : \"\xC3\xA9\n\t\t", false,
         "Scanner error: Unterminated string on line 2 offset 57"},
        {"{ class : \"m.a(3)\",\n\tobject_id : 7, data : { \"x(2)\" : \x01 } }", false,
         "Scanner error: Unrecognized token U+0001 at 2 offset 54"},
        {"{ object_ref : 42 } 1", true, "ref 42, then a value"},
        {"{ object_ref : -3\n}\n1", true, "ref -3, then a value"},
        {"{ object_ref : 2147483648 } 1", true,
         "Unexpected int64 literal token with text \"2147483648\" at line 1, column 16, offset 15."},
        {"{ object_ref : 42 ] 1", true, "Unexpected ']' token with text \"]\" at line 1, column 19, offset 18."},
        {"{ object_ref : 4.5 } 1", true,
         "Unexpected real literal token with text \"4.5\" at line 1, column 16, offset 15."},
        {"{\xC3\xA9 object_ref : 42 } 1", true, "Scanner error: Unrecognized token \xC3\xA9 at 1 offset 1"},
    };
    for (const auto& c : cases) {
        // Adds the text of the case to any failure message, since both checks below look alike for
        // every case.
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        const SmartPtr<JSONStreamingObjectInput> fromBytes(
            new JSONStreamingObjectInput(SmartPtr<base::core::AbstractInputStream>(
                new base::core::VectorInputStream(bytes, &base::core::TextEncoding::utf8()))));
        EXPECT_EQ(readHeadOf(fromBytes, c.reference), c.expected);
        EXPECT_EQ(readHeadOf(reader(text), c.reference), c.expected);
    }
}

namespace {

// What a reader makes of a list of objects, references and nulls, each
// object's keys and values skipped by their types: the items, or the
// refusal's message (with its cause's) after the items before it.
std::string readItemsOf(const SmartPtr<JSONStreamingObjectInput>& in)
{
    // Declared outside the try block so that the items read before a refusal are kept and come out
    // in front of the message.
    std::string out;
    try {
        in->beginList();
        while (!in->isAtEndOfList()) {
            const TypeIdentifier* type = in->readListItemTypeIdentifier();
            if (type == ObjectReferenceTypeIdentifier::instance()) {
                out += "ref " + std::to_string(in->readObjectReference()) + "; ";
                continue;
            }
            // What is neither a reference nor an object is taken as null and needs no further
            // read. Invalid items never get here, because readListItemTypeIdentifier throws for
            // them.
            if (type != ObjectTypeIdentifier::instance()) {
                out += "null; ";
                continue;
            }
            const auto key = in->beginObject();
            // Added only after beginObject has succeeded, so an object with a refused header
            // leaves no trace in the result except the message.
            out += std::to_string(key.mClassId) + " " + key.mQualifiedName.toStdString();
            while (!in->isAtEndOfObject()) {
                out += " " + in->readPropertyKey().name.toStdString();
                // The type identifier knows how to pass over its own value, so properties of any
                // type can be skipped without a branch for each.
                in->readTypeIdentifier()->skip(*in);
                in->endProperty();
            }
            in->endObject();
            out += "; ";
        }
        in->endList();
        return out + "end";
    } catch (const base::core::Exception& e) {
        std::string message = e.getMessage().toStdString();
        if (e.getCause())
            message += ": " + e.getCause()->getMessage().toStdString();
        return out + message;
    }
}

} // namespace

// Items after a comma, where the header of an object in the writer's form
// is seen with the comma and taken by beginObject: every other item, and
// every header that the one step must decline after all (an id beyond 32
// bits, a class key not in the writer's form), reads as from any other
// stream, refusals with their positions.
TEST(JSONReader, ListItemsAfterACommaReadAsAnyStream)
{
    const std::string header =
        "{\n\t\tclass : \"m.a(3)\",\n\t\tobject_id : 1,\n\t\tdata :\n\t\t{\n\t\t\t\"x(2)\" : 5\n\t\t}\n\t}";
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"[\n\t" + header + ",\n\t" + header + "\n]", "3 m.a x; 3 m.a x; end"},
        {"[ null, " + header + ", { object_ref : 4 }, " + header + " ]", "null; 3 m.a x; ref 4; 3 m.a x; end"},
        {"[ " + header + ", { class : \"m.a(3)\", object_id : 2147483648, data : { } } ]",
         "3 m.a x; Unexpected int64 literal token with text \"2147483648\" at line 8, column 40, offset 108."},
        {"[ " + header + ", { class : \"m.b\", object_id : 2, data : { \"y\" : 1 } } ]", "3 m.a x; 0 m.b y; end"},
        {"[ " + header + ", { class : \"m.a(3)\", data : { } } ]", "3 m.a x; 3 m.a; end"},
        {"[ " + header + ", , " + header + " ]", "3 m.a x; Invalid item found in object list"},
        {"[ " + header + ", { class : \"m.a(3)\", object_id : 1, data : [ ] } ]",
         "3 m.a x; Unexpected '[' token with text \"[\" at line 8, column 50, offset 118."},
        {"[ " + header + ", { type : \"m.a(3)\" } ]", "3 m.a x; Invalid item found in object list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        const SmartPtr<JSONStreamingObjectInput> fromBytes(
            new JSONStreamingObjectInput(SmartPtr<base::core::AbstractInputStream>(
                new base::core::VectorInputStream(bytes, &base::core::TextEncoding::utf8()))));
        // The plain stream serves as the reference. The bytes are compared with it first, then it
        // is compared with the expected text, so a failure shows which of the two readings went
        // astray.
        const std::string fromStream = readItemsOf(reader(c.text));
        EXPECT_EQ(readItemsOf(fromBytes), fromStream);
        EXPECT_EQ(fromStream, c.expected);
    }
}
