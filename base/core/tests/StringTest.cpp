/*
 * Fixes the behaviour of String and StringBuilder from decoding to number parsing. Input bytes or
 * UTF-16 units become 32-bit code points, which the tests view either raw through points() or
 * encoded again as UTF-8 through toStdString(). Empty text has a null buffer, and several tests
 * compare buffer() to see whether a result shares storage with its source. The locale test changes
 * settings of the thread and the process and has to put them back for the tests after it.
 */
#include "base/core/text/String.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"

#include "gtest/gtest.h"

#include <clocale>
#include <limits>
#include <locale.h>

using namespace base::core;

namespace {

// Copies the code points without encoding them, so lone surrogates and other odd values can be
// compared as they are.
std::u32string points(const String& s) { return std::u32string(s.begin(), s.end()); }

TEST(String, EmptyTextIsTheNullString)
{
    StringBuilder empty;
    const String fromBytes("");
    const String fromBuilder(empty);
    // The cast selects the constructor for char pointers; a null pointer there counts as empty
    // text.
    const String fromNull(static_cast<const char*>(nullptr));
    for (const String* s : {&fromBytes, &fromBuilder, &fromNull}) {
        EXPECT_TRUE(s->isEmpty());
        EXPECT_EQ(s->buffer(), nullptr);
        EXPECT_EQ(s->length(), 0);
    }
    EXPECT_TRUE(fromBytes.equals(fromBuilder));
    // Cutting out nothing also gives the null string, not a view of length 0 into the old buffer.
    EXPECT_TRUE(String("abc").substring(1, 1).buffer().isNull());
}

TEST(String, Utf8DecodingIsLenientButChecksStructure)
{
    // C0 80 is an overlong form that decodes to 0. It is not an error, but a decoded 0 ends the
    // text, so the B is dropped.
    EXPECT_EQ(points(String("\x41\xC0\x80\x42")), U"A");
    // ED A0 80 decodes to 0xD000 + 0x800 = 0xD800. A lone surrogate is let through, since only the
    // byte structure is checked.
    EXPECT_EQ(points(String("\xED\xA0\x80")), std::u32string(1, char32_t(0xD800)));
    EXPECT_EQ(points(String("\xF0\x9F\x98\x80")), U"\U0001F600");
    // Two kinds of error are told apart: the text stops inside a sequence, or a byte cannot stand
    // where it is, such as 0x80 or 0xF8 at the start or 0x28 after 0xC3.
    const struct {
        const char* bytes;
        const char* message;
    } errors[] = {
        {"\xE2\x82", "Unexpected end of string"},  {"\x80", "Invalid UTF8 encoding"},
        {"\xC3\x28", "Invalid UTF8 encoding"},     {"\xF8\x80\x80\x80", "Invalid UTF8 encoding"},
        {"a\xF0\x9F", "Unexpected end of string"},
    };
    for (const auto& e : errors) {
        try {
            String s(e.bytes);
            // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the
            // test.
            ADD_FAILURE() << "accepted " << e.bytes;
        } catch (const TextDecodingException& ex) {
            EXPECT_EQ(ex.getMessage().toStdString(), e.message);
        }
    }
}

// The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate followed by
// something else, or by the end, stays as a code point of its own.
TEST(String, Utf16SurrogatesJoinOnlyWhenPaired)
{
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(points(String(pair)), U"\U0001F600");
    const char16_t broken[] = {0xD83D, 0x0041, 0};
    EXPECT_EQ(points(String(broken)), (std::u32string{0xD83D, U'A'}));
    const char16_t trailing[] = {0x0041, 0xD83D, 0};
    EXPECT_EQ(points(String(trailing)), (std::u32string{U'A', 0xD83D}));
    EXPECT_EQ(String(u"x\U0001F600").toWideString(), std::u16string(u"x\U0001F600"));
}

TEST(String, Comparisons)
{
    EXPECT_EQ(String("ab").compareTo(String("abc")), -1);
    EXPECT_EQ(String("b").compareTo(String("abc")), 1);
    EXPECT_EQ(String("abc").compareTo(String("abc")), 0);
    // As a signed number this value would be negative and sort before "a".
    const char32_t high[] = {0x80000000u};
    EXPECT_EQ(String(high, 1).compareTo(String("a")), 1); // unsigned code points
    EXPECT_EQ(String("abc").compareTo("abd"), 'c' - 'd');
    EXPECT_EQ(String("ab").compareTo("abc"), -1);
    EXPECT_EQ(String("abc").compareTo("ab"), 1);
    EXPECT_EQ(String("Hello").compareToIgnoreCase("hELLO"), 0);
    EXPECT_NE(String("\xC3\x89").compareToIgnoreCase("\xC3\xA9"), 0); // only A-Z fold
}

TEST(String, Searching)
{
    // Positions used below: "tracks" starts at 9, the two c's are at 2 and 12, and '#' is at 15.
    const String s("document/tracks#3");
    EXPECT_EQ(s.indexOf(String("tracks")), 9);
    EXPECT_EQ(s.indexOf(String("zzz")), String::NOT_FOUND);
    EXPECT_EQ(s.indexOf(String()), 0);
    // An empty pattern is found at 0 in any text that has characters, but not in an empty one.
    EXPECT_EQ(String().indexOf(String()), String::NOT_FOUND);
    EXPECT_EQ(s.indexOf(U'#', 0), 15);
    // The search starts at 3 and so passes over the c at 2.
    EXPECT_EQ(s.indexOf(U'c', 3), 12);
    // A missing code point is reported as the largest int32, not as a negative number, so a test
    // for less than zero would miss it.
    EXPECT_EQ(s.indexOf(U'?', 0), 0x7FFFFFFF);
    EXPECT_TRUE(s.endsWith(String("#3")));
    EXPECT_TRUE(s.endsWith(String()));
    EXPECT_FALSE(String("3").endsWith(s));
    EXPECT_TRUE(s.startsWith(String("doc")));
    EXPECT_FALSE(String("do").startsWith(String("doc")));
    EXPECT_TRUE(s.contains(String("/tr")));
}

TEST(String, SubstringClampsAndSharesWhenWhole)
{
    const String s("hello");
    EXPECT_EQ(s.substring(1, 3).toStdString(), "el");
    // NOT_FOUND as the end means the rest of the text, so the result of a failed search can be
    // passed on directly.
    EXPECT_EQ(s.substring(2, String::NOT_FOUND).toStdString(), "llo");
    EXPECT_EQ(s.substring(2, 99).toStdString(), "llo");
    EXPECT_TRUE(s.substring(3, 2).isEmpty());
    // A range covering the whole text returns the same buffer instead of a copy.
    EXPECT_EQ(s.substring(0, 5).buffer(), s.buffer());
    EXPECT_TRUE(String().substring(0, 4).isEmpty());
}

TEST(String, SplitKeepsInnerEmptyPiecesOnly)
{
    // Empty pieces at the start and between separators are kept, while one after the last
    // separator is dropped: "a::b:" gives a, an empty piece and b. Empty text gives no pieces at
    // all.
    const struct {
        const char* text;
        char32_t separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", U',', {"a", "", "b"}},  {",a", U',', {"", "a"}}, {"a,", U',', {"a"}},
        {"a::b:", U':', {"a", "", "b"}}, {"", U',', {}},          {"abc", U',', {"abc"}},
    };
    for (const auto& c : cases) {
        // The vector starts with one element to show that split appends and does not clear.
        std::vector<String> out{String("kept")};
        String(c.text).split(c.separator, out);
        // Must be an ASSERT: the loop below indexes out by the expected count and would run past
        // the end if pieces were missing.
        ASSERT_EQ(out.size(), c.pieces.size() + 1) << c.text;
        EXPECT_EQ(out[0].toStdString(), "kept");
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(out[i + 1].toStdString(), c.pieces[i]) << c.text;
            if (c.pieces[i].empty()) {
                EXPECT_TRUE(out[i + 1].buffer().isNull());
            }
        }
    }
}

TEST(String, ReplaceSharesTheBufferWhenNothingChanges)
{
    const String s("a/b/c");
    EXPECT_EQ(s.replace(U'/', U'\\').toStdString(), "a\\b\\c");
    // With nothing to replace, no new buffer is made.
    EXPECT_EQ(s.replace(U'x', U'y').buffer(), s.buffer());
}

TEST(String, ToStdStringDropsCodePointsAboveTheUnicodeRange)
{
    // 0x110000 is the first value above the Unicode range. It vanishes from the output and its
    // neighbours stay.
    const char32_t text[] = {U'a', 0x110000, 0xE9};
    EXPECT_EQ(String(text, 3).toStdString(), "a\xC3\xA9");
}

TEST(String, ParseIntAcceptsTheDocumentedForms)
{
    // Blanks, tabs and line ends around the number are skipped, and two minus signs cancel out. A
    // plus sign, inner blanks, trailing letters, a lone minus and values outside int32 are refused
    // below.
    const struct {
        const char* text;
        int32_t value;
    } ok[] = {
        {"  -42 ", -42},
        {"--7", 7},
        {"\t5", 5},
        {"12\n", 12},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483647", 2147483647},
        {"0", 0},
    };
    for (const auto& c : ok)
        EXPECT_EQ(String(c.text).parseInt(), c.value) << c.text;
    for (const char* bad : {"+5", "1 2", "4x", "", "-", " ", "2147483648", "-2147483649", "99999999999"}) {
        try {
            String(bad).parseInt();
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const NumberFormatException& e) {
            // The message repeats the text as it was passed in, blanks included.
            EXPECT_EQ(e.getMessage().toStdString(), std::string("Invalid number: ") + bad);
        }
    }
}

// Both ends of the 64-bit range are accepted and one past the top is refused. Hex takes either
// letter case and up to 32 bits, so "100000000" is too large; a single minus and a 0x prefix are
// refused as well.
TEST(String, ParseInt64AndHex)
{
    EXPECT_EQ(String("-9223372036854775808").parseInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(String("9223372036854775807").parseInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_THROW(String("9223372036854775808").parseInt64(), NumberFormatException);
    EXPECT_EQ(String("FF").parseHexInt(), 255u);
    EXPECT_EQ(String("--ff").parseHexInt(), 255u);
    EXPECT_EQ(String("ffffffff").parseHexInt(), 0xFFFFFFFFu);
    for (const char* bad : {"-FF", "0x1F", "100000000", "g"})
        EXPECT_THROW(String(bad).parseHexInt(), NumberFormatException) << bad;
}

TEST(String, NumberTextIgnoresTheProcessLocale)
{
    // German writes the decimal sign as a comma, which would break "2.5e3" and "0.5" if the code
    // used the current locale. newlocale returns null where that locale is not installed.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!german)
        german = newlocale(LC_NUMERIC_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // uselocale changes only this thread, while the setlocale call below changes the whole
    // process, so both sources of a comma are covered.
    const locale_t previous = uselocale(german);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(String(" 2.5e3").parseDouble(), 2500.0);
    StringBuilder b;
    b.append(0.5);
    EXPECT_EQ(String(b).toStdString(), "0.5");
    char buffer[16];
    formatIntoBuffer(buffer, sizeof(buffer), "%.2f", 1.25);
    EXPECT_STREQ(buffer, "1.25");
    std::setlocale(LC_ALL, "C");
    // The old locale has to be active again before the German one is freed, as a locale in use
    // must not be released.
    uselocale(previous);
    freelocale(german);
    // Unlike parseInt, parseDouble does not throw on text without a number; it returns 0.
    EXPECT_EQ(String("abc").parseDouble(), 0.0);
}

TEST(String, FormatIntoBufferCutsAndReportsTheFullLength)
{
    char buffer[4];
    // As with snprintf, the result is the length the full text would have. Four bytes hold "123"
    // and the closing zero, so a result of 4 or more means the text was cut.
    EXPECT_EQ(formatIntoBuffer(buffer, sizeof(buffer), "%d", 123456), 6);
    EXPECT_STREQ(buffer, "123");
}

// The inline block has 128 places and one is kept for the closing zero, so 127 code points fit.
// One more moves the text to the heap with a capacity of 512.
TEST(StringBuilder, StaysInlineUntilTheHundredAndTwentyEighthCodePoint)
{
    StringBuilder b;
    for (int i = 0; i < 127; ++i)
        b.append(U'x');
    EXPECT_FALSE(b.isOnHeap());
    EXPECT_EQ(b.capacity(), 128);
    b.append(U'y');
    EXPECT_TRUE(b.isOnHeap());
    EXPECT_EQ(b.capacity(), 512);
    EXPECT_EQ(b.length(), 128);
    EXPECT_EQ(b[127], U'y');
    EXPECT_EQ(b.data()[128], 0u);
}

TEST(StringBuilder, NumberAppends)
{
    // Every case gets a fresh builder, so no text carries over.
    const auto text = [](auto&& fill) {
        StringBuilder b;
        fill(b);
        return String(b).toStdString();
    };
    // The second argument is a width in bytes, two digits each: 0xAB with 4 is padded to eight
    // digits, and with 0 only the prefix remains.
    EXPECT_EQ(text([](StringBuilder& b) { b.appendHex(0x1234, 2); }), "0x1234");
    EXPECT_EQ(text([](StringBuilder& b) { b.appendHex(0xAB, 4); }), "0x000000ab");
    EXPECT_EQ(text([](StringBuilder& b) { b.appendHex(0xAB, 0); }), "0x");
    EXPECT_EQ(text([](StringBuilder& b) { b.append(2.0); }), "2.0");
    EXPECT_EQ(text([](StringBuilder& b) { b.append(1e-5); }), "1e-05.0");
    // In base 16 a negative int shows its 32-bit pattern, not a minus sign.
    EXPECT_EQ(text([](StringBuilder& b) { b.append(-1, 16); }), "ffffffff");
    EXPECT_EQ(text([](StringBuilder& b) { b.append(255, 8); }), "ff");
    EXPECT_EQ(text([](StringBuilder& b) { b.append(uint64_t{18446744073709551615ull}, 10); }), "18446744073709551615");
    EXPECT_EQ(text([](StringBuilder& b) { b << -7 << ' ' << int64_t{-9000000000}; }), "-7 -9000000000");
    EXPECT_EQ(String::valueOf(-12).toStdString(), "-12");
}

TEST(StringBuilder, ByteAppendsStopAtADecodedZero)
{
    // Big-endian UTF-16 for A, 0 and B. The text ends at the decoded 0 even though the byte count
    // covers the B.
    const uint8_t utf16[] = {0x00, 0x41, 0x00, 0x00, 0x00, 0x42};
    StringBuilder b;
    b.append(utf16, sizeof(utf16), TextEncoding::utf16BE());
    EXPECT_EQ(String(b).toStdString(), "A");
    const uint8_t latin1[] = {0xE9, 0x41};
    EXPECT_EQ(points(String(latin1, sizeof(latin1), TextEncoding::latin1())), U"\u00E9A");
}

TEST(StringBuilder, DecodingErrorKeepsWhatCameBefore)
{
    StringBuilder b("ok");
    // The first byte alone looks like a valid start and the error shows only at the second. The
    // builder must then still hold its old text and nothing of the broken sequence.
    EXPECT_THROW(b.append("\xC3\x28"), TextDecodingException);
    EXPECT_EQ(String(b).toStdString(), "ok");
}

TEST(String, HashAndOrderingAgreeWithEquality)
{
    const String a("key");
    // Built separately through another constructor, so equality and hash have to come from the
    // content.
    const String b(std::string("key"));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(String("a") < String("b"));
    EXPECT_EQ((String("ab") + String("cd")).toStdString(), "abcd");
}

} // namespace
