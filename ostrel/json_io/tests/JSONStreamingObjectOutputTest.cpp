/*
 * Checks the JSON writer by comparing its exact output text with literals, so indentation, line
 * breaks and separators count as much as the values. The fixture-based tests send write calls
 * through an in-memory stream and compare the collected string. The tests of reals call the static
 * realText directly, first on chosen values and then on many generated ones against a slow
 * reference built on printf and strtod. The last test sends one call sequence to four kinds of
 * sink and requires the same text from each.
 */
#include "ostrel/json_io/JSONStreamingObjectOutput.h"

#include "ostrel/core/io/SerializationExceptions.h"

#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace ostrel::json_io;
using base::core::SmartPtr;
using base::core::String;

namespace {

// The members depend on their order: stream writes into text, and out writes through stream. They
// are built in that order and destroyed in reverse, so the string outlives both writers to it.
struct Writer : ::testing::Test {
    std::string text;
    SmartPtr<base::core::OutputStream> stream{new base::core::StdStringOutputStream(text)};
    SmartPtr<JSONStreamingObjectOutput> out{new JSONStreamingObjectOutput(
        SmartPtr<base::core::IndentableOutput>(new base::core::IndentableOutput(stream)))};

    // Writes one complete nested object at the current position. The ids passed here end up in
    // parentheses after the names, while object_id comes from the writer's own count: 2 when this
    // is the second object begun.
    void userInfo()
    {
        out->beginObject(16, String("ostrel_protocol.user_info"));
        out->beginProperty(String("user_name"), 16);
        out->writeString(String());
        out->endProperty();
        out->beginProperty(String("user_id"), 17);
        out->writeInt32(0);
        out->endProperty();
        out->endObject();
    }
};

TEST_F(Writer, LoginResponseSampleByteForByte)
{
    out->beginObject(26, String("ostrel_protocol.login_succeeded_response"));
    out->beginProperty(String("actual_user_name"), 25);
    out->writeString(String(""));
    out->endProperty();
    out->beginProperty(String("users"), 27);
    out->beginList();
    userInfo();
    out->endList();
    out->endProperty();
    out->endObject();
    // A property holding a scalar keeps it on the same line, whereas a list starts on a new line
    // after the colon and a trailing space. That space is part of the expected text, so an editor
    // that strips it changes the result.
    EXPECT_EQ(text, "{\n"
                    "\tclass : \"ostrel_protocol.login_succeeded_response(26)\",\n"
                    "\tobject_id : 1,\n"
                    "\tdata :\n"
                    "\t{\n"
                    "\t\t\"actual_user_name(25)\" : \"\",\n"
                    "\t\t\"users(27)\" : \n"
                    "\t\t[\n"
                    "\t\t\t{\n"
                    "\t\t\t\tclass : \"ostrel_protocol.user_info(16)\",\n"
                    "\t\t\t\tobject_id : 2,\n"
                    "\t\t\t\tdata :\n"
                    "\t\t\t\t{\n"
                    "\t\t\t\t\t\"user_name(16)\" : \"\",\n"
                    "\t\t\t\t\t\"user_id(17)\" : 0\n"
                    "\t\t\t\t}\n"
                    "\t\t\t}\n"
                    "\t\t]\n"
                    "\t}\n"
                    "}");
}

TEST_F(Writer, BackReferencesShareOneLine)
{
    out->beginObject(26, String("ostrel_protocol.login_succeeded_response"));
    out->beginProperty(String("users"), 27);
    out->beginList();
    out->writeObjectReference(1);
    out->writeObjectReference(2);
    out->endList();
    // The property is still open here, without an endProperty call. endObject must close it and
    // produce the same closing lines as in the sample above.
    out->endObject();
    EXPECT_NE(text.find("\t\t\"users(27)\" : \n\t\t[\n\t\t\t{ object_ref : 1 },{ object_ref : 2 }\n\t\t]\n\t}\n}"),
              std::string::npos)
        << text;
}

// Pins how a label is built from name and id: id 0 adds no suffix, and a default-constructed name
// leaves the bare id, here 5. The count of objects carries on from one top-level object to the
// next.
TEST_F(Writer, EmptyObjectAndNumberingAcrossTopLevelObjects)
{
    out->beginObject(0, String("m.empty"));
    out->endObject();
    out->beginObject(5, String());
    out->endObject();
    // A line break separates the two top-level objects; there is no comma, because they belong to
    // no list.
    EXPECT_EQ(text, "{\n\tclass : \"m.empty\",\n\tobject_id : 1,\n\tdata :\n\t{\n\t}\n}"
                    "\n{\n\tclass : \"5\",\n\tobject_id : 2,\n\tdata :\n\t{\n\t}\n}");
}

TEST_F(Writer, StringEscapes)
{
    // U+00E9 and U+007F stay raw while U+0101 becomes an escape, so being outside ASCII is not by
    // itself the reason to escape.
    out->writeString(String("\"\\\t\xC3\xA9\xC4\x81/\x7F\n\r\b\f"));
    // A code point above U+FFFF needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give d83d and lower ten bits de00. At the top level the second string follows
    // the first with no separator.
    out->writeString(String("\xF0\x9F\x98\x80"));
    EXPECT_EQ(text, "\"\\\"\\\\\\t\xC3\xA9\\u0101/\x7F\\n\\r\\b\\f\"\"\\ud83d\\ude00\"");
}

// Control characters without a short escape, U+0000 among them, are written
// as \u escapes: raw they would not read back.
TEST_F(Writer, ControlCharactersAreEscaped)
{
    const char32_t codePoints[] = {U'a', 0, 0x01, 0x1B, 0x1F, U' ', 0x7F};
    // The length is given explicitly because the array contains U+0000, which would end a
    // zero-terminated string after the first letter. It must match the array if code points are
    // added.
    out->writeString(String(codePoints, 7));
    EXPECT_EQ(text, "\"a\\u0000\\u0001\\u001b\\u001f \x7F\"");
}

TEST(JSONRealText, ShortestTextThatReadsBack)
{
    // The texts follow the %g rule, where exponent form starts once the exponent reaches the
    // precision. 1000000 has exponent 6 and reads back at precision 6, giving 1e+06; 1234567 needs
    // precision 7, so it stays in fixed form and gains .0. The isFloat flag asks only for a float
    // round trip, which is why 0.1f gives 0.1 despite its longer double value. Infinity is written
    // as a number too large for a double.
    const struct {
        double value;
        bool isFloat;
        const char* text;
    } cases[] = {
        {0.5, false, "0.5"},
        {1, false, "1.0"},
        {100000, false, "100000.0"},
        {1000000, false, "1e+06"},
        {0.0001, false, "0.0001"},
        {0.00001, false, "1e-05"},
        {2.5, false, "2.5"},
        {3, false, "3.0"},
        {1234567, false, "1234567.0"},
        {0.1, false, "0.1"},
        {1.0 / 3, false, "0.3333333333333333"},
        {static_cast<double>(0.1f), true, "0.1"},
        {static_cast<double>(1.0f / 3), true, "0.33333334"},
        {std::numeric_limits<double>::infinity(), false, "1e999"},
        {-std::numeric_limits<double>::infinity(), false, "-1e999"},
        {-0.0, false, "-0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONStreamingObjectOutput::realText(c.value, c.isFloat).toStdString(), c.text) << c.value;
    // The sign of a NaN is dropped, unlike that of zero or infinity.
    EXPECT_EQ(JSONStreamingObjectOutput::realText(std::nan(""), false).toStdString(), "NaN");
    EXPECT_EQ(JSONStreamingObjectOutput::realText(-std::nan(""), true).toStdString(), "NaN");
    // The list includes the smallest subnormal and the largest finite double, where a lost digit
    // would read back as another value or overflow.
    for (double v : {1e-300, 123456.789, 6.02214076e23, 5e-324, 1.7976931348623157e308}) {
        const std::string t = JSONStreamingObjectOutput::realText(v, false).toStdString();
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
    }
}

TEST_F(Writer, TypedContainersAndMaps)
{
    out->beginObject(7, String("m.c"));
    out->beginProperty(String("bytes"), 16);
    // A typed array is written by one call and brings its own wrapper with type and data. The
    // wrapper takes no object_id, and an empty array keeps the same frame around [].
    out->writeByteArray({1, -2, 127});
    out->beginProperty(String("empty"), 17);
    out->writeDoubleArray({});
    out->beginProperty(String("named"), 18);
    out->beginMap();
    out->writeMapKey(String("a"));
    out->writeNull();
    out->endMap();
    // Beginning the next property also ends the previous one. After a map the comma lands on a
    // line of its own, whereas after a typed array it directly follows the closing brace; the
    // expected text fixes both.
    out->beginProperty(String("after"), 19);
    out->writeBool(true);
    out->endObject();
    EXPECT_EQ(text, "{\n\tclass : \"m.c(7)\",\n\tobject_id : 1,\n\tdata :\n\t{\n"
                    "\t\t\"bytes(16)\" : \n\t\t{\n\t\t\ttype : \"byte[]\",\n\t\t\tdata : [1,-2,127]\n\t\t},\n"
                    "\t\t\"empty(17)\" : \n\t\t{\n\t\t\ttype : \"double[]\",\n\t\t\tdata : []\n\t\t},\n"
                    "\t\t\"named(18)\" : \n\t\t{\n\t\t\ttype : \"map<string,object>\",\n\t\t\tdata : \n\t\t\t{\n"
                    "\t\t\t\t\"a\" : null\n\t\t\t}\n\t\t}\n"
                    "\t\t,\n\t\t\"after(19)\" : true\n\t}\n}");
}

// The "%g" text with the fewest digits from six on that reads back: the
// definition of the writer's reals, by brute force.
std::string referenceRealText(double value, bool isFloat)
{
    char text[64];
    size_t n = 0;
    // Seventeen significant digits identify every finite double, so the loop ends with a text that
    // reads back. For 1.0f / 3, precisions 6 and 7 miss the float and 8 gives 0.33333334.
    for (int precision = 6; precision <= 17; ++precision) {
        n = static_cast<size_t>(std::snprintf(text, sizeof text, "%.*g", precision, value));
        const double back = std::strtod(text, nullptr);
        if (isFloat ? static_cast<float>(back) == static_cast<float>(value) : back == value)
            break;
    }
    std::string out(text, n);
    // Keeps whole numbers recognizable as reals: 3 becomes 3.0, while 1e+06 is left alone.
    // Infinity would wrongly gain the suffix too, so callers pass finite values only.
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

// The shortcut from the shortest digits against the definition, over random
// bit patterns (subnormals and exponent extremes included) and values of few
// digits around the switch to exponent form.
TEST(JSONRealText, SameTextAsTheDefinition)
{
    // The fixed seed makes repeated runs of a build test the same values, so a mismatch can be
    // reproduced.
    std::mt19937_64 random(136);
    std::vector<std::pair<double, bool>> values;
    for (int i = 0; i < 20000; ++i) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d))
            values.emplace_back(d, false);
        const float f = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (std::isfinite(f))
            values.emplace_back(static_cast<double>(f), true);
        // Yields up to seven digits scaled by 10^-12 to 10^11. The remainder is cast to int before
        // 12 is subtracted, since unsigned arithmetic would wrap below zero. These values are
        // finite even as floats, so they need no check.
        const double few =
            static_cast<double>(random() % 2000000) * std::pow(10.0, static_cast<int>(random() % 24) - 12);
        values.emplace_back(few, false);
        values.emplace_back(static_cast<double>(static_cast<float>(few)), true);
    }
    for (double v : {0.0, -0.0, 1e-5, 9.99999e-5, 1e-4, 999999.0, 1e6, 1e21, 5e-324,
                     static_cast<double>(std::numeric_limits<float>::min()),
                     static_cast<double>(std::numeric_limits<float>::denorm_min()), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::max(), static_cast<double>(std::numeric_limits<float>::max())}) {
        values.emplace_back(v, false);
        values.emplace_back(-v, false);
        // Values beyond the float range are left out of the float cases.
        if (std::isfinite(static_cast<float>(v)))
            values.emplace_back(static_cast<double>(static_cast<float>(v)), true);
    }
    int mismatches = 0;
    for (const auto& [value, isFloat] : values) {
        const std::string ours = JSONStreamingObjectOutput::realText(value, isFloat).toStdString();
        const std::string expected = referenceRealText(value, isFloat);
        // The count rises only when the texts differ, and goes on after ten reports, so the final
        // check shows the full total without flooding the log. Hexfloat prints the exact value.
        if (ours != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << value << (isFloat ? " (float): " : ": ") << ours << " against "
                          << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

// One text whatever the sink: the stream's own vector (appended after what
// it holds), a UTF-8 stream, a collector of code points, an IndentableOutput.
// Keys and strings with non-ASCII text, spaces and line feeds in a key, and
// values at the top level, which reach the sink as each is complete.
TEST(JSONSinks, SameTextInEverySink)
{
    // Takes the general output interface, so one sequence serves all sinks. Scalars before and
    // after the object exercise the top level.
    const auto write = [](ostrel::io::ObjectOutput& out) {
        out.writeInt32(-7);
        out.beginObject(3, String("m.caf\xc3\xa9"));
        out.beginProperty(String("na\xc3\xafve key"), 1);
        out.writeString(String("\xc3\xa9t\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 \"q\"\n"));
        out.beginProperty(String("a\nb\tc"), 0);
        out.writeDouble(0.25);
        out.beginProperty(String(), 9);
        out.beginList();
        out.writeNull();
        out.writeObjectReference(1);
        out.writeExternalObjectReference(String("x:y"));
        out.endList();
        out.endObject();
        out.writeBool(false);
    };
    std::string viaIndentable;
    {
        SmartPtr<base::core::OutputStream> stream{new base::core::StdStringOutputStream(viaIndentable)};
        JSONStreamingObjectOutput out(SmartPtr<base::core::IndentableOutput>(new base::core::IndentableOutput(stream)));
        write(out);
    }
    std::string viaBytes;
    {
        SmartPtr<base::core::OutputStream> stream{new base::core::StdStringOutputStream(viaBytes)};
        JSONStreamingObjectOutput out(stream.get());
        write(out);
        // Complete top-level values are in the stream without a flush.
        EXPECT_FALSE(viaBytes.empty());
    }
    std::vector<uint8_t> vector{'>', ' '};
    {
        SmartPtr<base::core::VectorOutputStream> stream{new base::core::VectorOutputStream(vector)};
        JSONStreamingObjectOutput out(stream.get());
        write(out);
        // Compared while the writer is still alive and unflushed, so the text must already be in
        // the vector, behind the two bytes it started with.
        EXPECT_EQ(std::string(vector.begin(), vector.end()), "> " + viaIndentable);
    }
    SmartPtr<base::core::StringOutputStream> collector{new base::core::StringOutputStream()};
    {
        JSONStreamingObjectOutput out(collector.get());
        write(out);
        // The collector is read only after this flush and the end of the writer.
        out.flush();
    }
    EXPECT_EQ(viaBytes, viaIndentable);
    EXPECT_EQ(collector->toString().toStdString(), viaIndentable);
    // The comparisons above show only that the sinks agree; this literal pins the text itself.
    EXPECT_NE(viaIndentable.find("\"na\xc3\xafve key(1)\" : \"\xc3\xa9t\xc3\xa9 \\u2603 \\ud83d\\ude00 \\\"q\\\"\\n\""),
              std::string::npos)
        << viaIndentable;
}

} // namespace
