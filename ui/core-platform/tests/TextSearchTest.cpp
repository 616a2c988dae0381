/*
 * Tests the byte-wise search for a term, in exact, case-free and whole-word form, and the two
 * UTF-8 comparisons that order names. The searches are checked with hand-picked cases and against
 * std::string::find on random text. The comparisons return the difference of the first unequal
 * bytes, or else of the lengths, and the tests check exact values as well as signs. The helpers
 * build the term's case variants and pass strings as pointer and length.
 */
#include "ui/core-platform/TextSearch.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

namespace {

using ui::core_platform::SearchTerm;

// The pointer borrows the string's storage. With a temporary argument it holds until the end of
// the full expression, which is long enough for a direct call.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int64_t size(const std::string& s) { return static_cast<int64_t>(s.size()); }

// The cast to unsigned char is needed because the C function is not defined for negative values
// other than EOF, and bytes such as 0xC3 are negative where char is signed.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return s;
}
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return s;
}

SearchTerm term(const std::string& t) { return SearchTerm(t, lower(t), upper(t)); }

TEST(SearchTerm, FindsWordsWhereTheByteClassChanges)
{
    struct Case {
        const char* term;
        const char* text;
        bool word;
    };
    // A step from small to capital letter starts a word, as in "fooBar". Two capitals in a row do
    // not, so "Port" in "MIDIPort" is no word, and neither does a small letter after a capital, so
    // "ass" is not found in "Bass".
    const Case cases[] = {
        {"bar", "fooBar", true},
        {"bar", "foo bar", true},
        {"bar", "foobar", false},
        {"port", "MIDI port", true},
        {"port", "MIDIPort", false},
        {"bar", "bar", true},
        {"bar", "ba", false},
        {"2", "track2", true},
        {"rack", "track", false},
        {"bass", "Bass-Drum", true},
        {"drum", "Bass-Drum", true},
        {"ass", "Bass", false},
        {"caf\xC3\xA9", "le caf\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(term(c.term).isContainedAsWordIn(bytes(text), size(text)), c.word) << c.term << " in " << c.text;
    }
}

TEST(SearchTerm, PlainAndCaseFreeSearchesAgreeWithAStraightScan)
{
    // The fixed seed repeats the same texts on every run. Six different bytes and terms of at most
    // four make real matches frequent; the lone 0xC3 brings in a byte above 127.
    std::mt19937 random(5);
    const std::string alphabet = "abAB \xC3";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 24, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        // The length is 1 to 4 and never 0: find() reports an empty string as found, while an
        // empty SearchTerm matches nothing.
        std::string t(1 + random() % 4, ' ');
        for (char& c : t)
            c = alphabet[random() % alphabet.size()];
        const SearchTerm s = term(t);
        EXPECT_EQ(s.isContainedIn(bytes(text), size(text)), text.find(t) != std::string::npos) << t << " in " << text;
        EXPECT_EQ(s.isContainedInIgnoreCase(bytes(text), size(text)), lower(text).find(lower(t)) != std::string::npos)
            << t << " in " << text;
    }
}

TEST(SearchTerm, TermsLongerThan1024BytesAreCutAndEmptyTermsMatchNothing)
{
    // The "y" is byte 1025 and is cut off, so the term matches a text of 1024 "x" but not one of
    // 1023.
    const std::string longTerm = std::string(1024, 'x') + "y";
    const std::string text = std::string(1024, 'x');
    const SearchTerm cut = term(longTerm);
    EXPECT_EQ(cut.length, 1024u);
    EXPECT_TRUE(cut.isContainedIn(bytes(text), size(text)));
    EXPECT_FALSE(cut.isContainedIn(bytes(text), size(text) - 1));
    const SearchTerm empty = term("");
    EXPECT_FALSE(empty.isContainedIn(bytes(text), size(text)));
    EXPECT_FALSE(empty.isContainedInIgnoreCase(bytes(text), size(text)));
    EXPECT_FALSE(empty.isContainedAsWordIn(bytes(text), size(text)));
    EXPECT_FALSE(term("x").isContainedIn(nullptr, 0));
    EXPECT_FALSE(term("x").isContainedIn(bytes(text), -5));
}

TEST(SearchTerm, ShortVariantsCountTheirMissingBytesAsZero)
{
    // The variants lack a third byte, which then counts as zero. The case-free search therefore
    // looks for "ab" followed by a zero byte, finds it in the first text and does not accept the
    // "c" in the second.
    const SearchTerm s("abc", "ab", "AB");
    const std::string text = std::string("xab") + '\0' + "y";
    EXPECT_TRUE(s.isContainedInIgnoreCase(bytes(text), size(text)));
    EXPECT_FALSE(s.isContainedInIgnoreCase(bytes(std::string("xabcy")), 5));
}

TEST(Utf8Compare, FirstDifferenceAsSignedBytesElseLengths)
{
    struct Case {
        std::string a;
        std::string b;
        int sign;
    };
    const Case cases[] = {
        {"a", "ab", -1}, {"ab", "a", 1}, {"abc", "abc", 0}, {"abd", "abc", 1}, {"\xC3", "A", -1}, {"", "", 0},
    };
    for (const Case& c : cases) {
        const int result = ui::core_platform::compareUtf8(bytes(c.a), static_cast<int32_t>(c.a.size()), bytes(c.b),
                                                          static_cast<int32_t>(c.b.size()));
        // Only the sign is compared, since the size of the result depends on the bytes that
        // differ.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(ui::core_platform::compareUtf8(bytes("a"), 1, bytes("ab"), 2), -1);
    // 0xC3 as a signed byte is -61, so it sorts before "A" (65) and the difference is -126.
    EXPECT_EQ(ui::core_platform::compareUtf8(bytes("\xC3"), 1, bytes("A"), 1), -61 - 65);
}

TEST(Utf8Compare, IgnoringCaseGivesWhatTheSignedByteFormGaveForEveryBytePair)
{
    // The C library's table covers -128..255 (a negative value maps as its
    // unsigned byte), so the signed form is defined here and stands as the
    // reference. 0xFF is left out: as a signed value it was EOF, which the
    // mappings leave alone; it never occurs in UTF-8.
    for (int x = 0; x < 255; ++x) {
        for (int y = 0; y < 255; ++y) {
            const auto a = static_cast<uint8_t>(x);
            const auto b = static_cast<uint8_t>(y);
            int expected = 0;
            if (a != b) {
                const int ua = std::toupper(static_cast<signed char>(a));
                const int ub = std::toupper(static_cast<signed char>(b));
                // Bytes are matched in upper case but subtracted in lower case, which matters for
                // characters between the two alphabets: "B" against "_" gives 98 - 95 = 3, where
                // upper case would give 66 - 95 = -29.
                expected = ua != ub ? std::tolower(ua) - std::tolower(ub) : 0;
            }
            // An assertion ends the test at the first wrong pair instead of reporting up to 65025
            // of them.
            ASSERT_EQ(ui::core_platform::compareUtf8IgnoreCase(&a, 1, &b, 1), expected) << x << " " << y;
        }
    }
    EXPECT_EQ(ui::core_platform::compareUtf8IgnoreCase(bytes("Port"), 4, bytes("PORTS"), 5), -1);
    // Here 0xFF counts as 255, so the result is 255 - 97 = 158 and not the negative number that
    // signed bytes would give.
    const uint8_t high = 0xFF;
    const uint8_t letter = 'a';
    EXPECT_EQ(ui::core_platform::compareUtf8IgnoreCase(&high, 1, &letter, 1), 0xFF - 'a');
}

} // namespace
