#include "base/json_scanner/JSONScanner.h"

#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace base::json_scanner;
using base::core::SmartPtr;
using base::core::String;

namespace {

using Scanner = JSONScanner;

// A scanner over UTF-8 text held by the fixture.
struct Scan {
    explicit Scan(std::string text) : mText(std::move(text)), mInput(mText.data(), mText.size()) {}
    JSONScanner& scanner()
    {
        if (!mScanner)
            mScanner = SmartPtr<JSONScanner>(new JSONScanner(mInput));
        return *mScanner;
    }
    Scanner::Token* token() { return scanner().getCurrentToken(); }
    Scanner::Token* next()
    {
        scanner().next();
        return token();
    }

    std::string mText;
    base::core::MemoryInputStream mInput;
    SmartPtr<JSONScanner> mScanner;
};

void expectAt(const Scanner::Token* t, int32_t line, int32_t column, int32_t offset)
{
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getStartPosition().line, line) << t->getTypeName().toStdString();
    EXPECT_EQ(t->getStartPosition().column, column) << t->getTypeName().toStdString();
    EXPECT_EQ(t->getStartPosition().offset, offset) << t->getTypeName().toStdString();
}

TEST(JSONScanner, EmptyInputKeepsGivingEndOfStream)
{
    Scan s("");
    for (int i = 0; i < 3; ++i) {
        Scanner::Token* t = i == 0 ? s.token() : s.next();
        EXPECT_NE(dynamic_cast<Scanner::EOSToken*>(t), nullptr);
        expectAt(t, 1, 1, 0);
        EXPECT_EQ(t->getTypeName().toStdString(), "end of stream");
    }
}

TEST(JSONScanner, PositionsOfBracesAndTheEnd)
{
    Scan s("{}");
    expectAt(s.token(), 1, 1, 0);
    expectAt(s.next(), 1, 2, 1);
    expectAt(s.next(), 1, 2, 1);
    Scan n("{}\n");
    n.next();
    expectAt(n.next(), 1, 3, 2);
    EXPECT_EQ(Scanner::Position({3, 7, 41}).toString().toStdString(), "line 3, column 7, offset 41");
}

TEST(JSONScanner, LineFeedsAndTabsMoveThePosition)
{
    const struct {
        const char* text;
        int32_t line, column, offset;
    } cases[] = {
        {"\nx", 2, 1, 1},    {"\tx", 1, 5, 1},     {"ab\tx", 1, 5, 3},
        {"abc\tx", 1, 5, 4}, {"abcd\tx", 1, 9, 5}, {"\r\nx", 2, 1, 2},
    };
    for (const auto& c : cases) {
        Scan s(c.text);
        Scanner::Token* t = s.token();
        while (t->getText().toStdString() != "x")
            t = s.next();
        expectAt(t, c.line, c.column, c.offset);
    }
}

TEST(JSONScanner, StringLiterals)
{
    Scan s(R"("a\u0041\n" "\/\"\\\t")");
    auto* t = dynamic_cast<Scanner::StringLiteralToken*>(s.token());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getValue().toStdString(), "aA\n");
    EXPECT_EQ(t->getText().toStdString(), R"("a\u0041\n")");
    EXPECT_EQ(t->getEndPosition().offset, 10);
    auto* u = dynamic_cast<Scanner::StringLiteralToken*>(s.next());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getValue().toStdString(), "/\"\\\t");
    Scan empty("\"\"");
    EXPECT_TRUE(dynamic_cast<Scanner::StringLiteralToken*>(empty.token())->getValue().isEmpty());
}

TEST(JSONScanner, EscapedSurrogatePairIsOneCodePoint)
{
    Scan s(R"("\uD83D\uDE00 \uD83D x")");
    const String v = dynamic_cast<Scanner::StringLiteralToken*>(s.token())->getValue();
    ASSERT_EQ(v.length(), 5);
    EXPECT_EQ(v[0], 0x1F600u);
    EXPECT_EQ(v[2], 0xD83Du); // a lone high surrogate stays as it is
    Scan raw("\"\xF0\x9F\x98\x80\"");
    EXPECT_EQ(dynamic_cast<Scanner::StringLiteralToken*>(raw.token())->getValue()[0], 0x1F600u);
}

TEST(JSONScanner, Errors)
{
    const auto failure = [](const std::string& text) -> std::string {
        try {
            Scan s(text);
            for (int i = 0; i < 10; ++i)
                s.next();
            return "none";
        } catch (const Scanner::Exception& e) {
            return e.getMessage().toStdString();
        }
    };
    EXPECT_EQ(failure(R"("a\x")"), "Unknown escape character in string literal at 3 line 1");
    EXPECT_EQ(failure("\"abc"), "Unterminated string on line 1 offset 3");
    EXPECT_EQ(failure("\"a\\"), "Unterminated string on line 1 offset 2");
    EXPECT_EQ(failure("\n  +5"), "Unrecognized token + at 2 offset 3");
    EXPECT_EQ(failure("[.5]"), "Unrecognized token . at 1 offset 1");
    EXPECT_EQ(failure("[-]"), "Invalid number - at 1 offset 1");
    EXPECT_EQ(failure("9223372036854775808"), "Invalid number 9223372036854775808 at 1 offset 0");
    // A U+0000 is refused where it stands, between tokens or inside a string,
    // instead of ending the text there; control characters are named by
    // their code.
    EXPECT_EQ(failure(std::string("[1,\0 2]", 8)), "Unrecognized token U+0000 at 1 offset 3");
    EXPECT_EQ(failure(std::string("\"ab\0cd\"", 7)), "Unrecognized token U+0000 at 1 offset 3");
    EXPECT_EQ(failure(std::string("\0", 1)), "Unrecognized token U+0000 at 1 offset 0");
    EXPECT_EQ(failure("[\x01]"), "Unrecognized token U+0001 at 1 offset 1");
    try {
        Scan s(R"("\u12G4")");
        s.token();
        FAIL();
    } catch (const base::core::NumberFormatException&) {
    }
    try {
        Scan s("@");
        s.token();
        FAIL();
    } catch (const Scanner::UnrecognizedTokenException& e) {
        EXPECT_EQ(e.getCharacter(), '@');
        EXPECT_EQ(e.getOffset(), 0);
        EXPECT_EQ(e.getLine(), 1);
    }
}

// Escaped, a U+0000 is a value like any other (raw, it is refused: see
// Errors).
TEST(JSONScanner, EscapedZeroIsAValue)
{
    Scan escaped(R"("a\u0000b")");
    auto* literal = dynamic_cast<Scanner::StringLiteralToken*>(escaped.token());
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->getValue().length(), 3);
    EXPECT_EQ(literal->getValue()[1], U'\0');
}

TEST(JSONScanner, IntegersTakeTheNarrowestType)
{
    const struct {
        const char* text;
        const char* typeName;
        const char* tokenText;
    } cases[] = {
        {"127", "byte literal", "127"},
        {"-128", "byte literal", "-128"},
        {"128", "int16 literal", "128"},
        {"-32769", "int32 literal", "-32769"},
        {"2147483648", "int64 literal", "2147483648"},
        {"007", "byte literal", "7"},
        {"-0", "byte literal", "0"},
        {"-9223372036854775808", "int64 literal", "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        Scan s(c.text);
        EXPECT_EQ(s.token()->getTypeName().toStdString(), c.typeName) << c.text;
        EXPECT_EQ(s.token()->getText().toStdString(), c.tokenText) << c.text;
    }
    Scan narrow("100");
    EXPECT_NE(dynamic_cast<Scanner::Int32LiteralToken*>(narrow.token()), nullptr);
    EXPECT_NE(dynamic_cast<Scanner::Int64LiteralToken*>(narrow.token()), nullptr);
    EXPECT_EQ(dynamic_cast<Scanner::RealLiteralToken*>(narrow.token()), nullptr);
    Scan wide("2147483648");
    EXPECT_EQ(dynamic_cast<Scanner::Int32LiteralToken*>(wide.token()), nullptr);
    Scan cut("300");
    EXPECT_EQ(dynamic_cast<Scanner::Int16LiteralToken*>(cut.token())->getInt16Value(), 300);
}

TEST(JSONScanner, RealsKeepTheirText)
{
    for (const char* text : {"1e5", "1E+5", "1.5", "1.", "1e", "-2.5e-3"}) {
        Scan s(text);
        auto* r = dynamic_cast<Scanner::RealLiteralToken*>(s.token());
        ASSERT_NE(r, nullptr) << text;
        EXPECT_EQ(r->getText().toStdString(), text);
        EXPECT_DOUBLE_EQ(r->getDoubleValue(), std::strtod(text, nullptr));
    }
    Scan chain("1.2.3");
    EXPECT_DOUBLE_EQ(dynamic_cast<Scanner::RealLiteralToken*>(chain.token())->getDoubleValue(), 1.2);
    EXPECT_THROW(chain.next(), Scanner::UnrecognizedTokenException);
}

TEST(JSONScanner, IdentifiersAndNumbersNeedNoSeparator)
{
    Scan s("12abc nullx True a.b_c null true false");
    EXPECT_EQ(s.token()->getTypeName().toStdString(), "byte literal");
    for (const char* id : {"abc", "nullx", "True", "a.b_c"}) {
        auto* t = dynamic_cast<Scanner::StringLiteralToken*>(s.next());
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ(t->getValue().toStdString(), id);
    }
    EXPECT_NE(dynamic_cast<Scanner::NullToken*>(s.next()), nullptr);
    EXPECT_TRUE(dynamic_cast<Scanner::BooleanLiteralToken*>(s.next())->mValue);
    EXPECT_FALSE(dynamic_cast<Scanner::BooleanLiteralToken*>(s.next())->mValue);
}

TEST(JSONScanner, MarksReplayWithoutReadingAgain)
{
    Scan s("[1, 2, 3]");
    s.next(); // 1
    s.scanner().mark();
    Scanner::Token* marked = s.token();
    Scanner::Token* a = s.next();
    Scanner::Token* b = s.next();
    const size_t consumed = s.mInput.position();
    s.scanner().reset();
    EXPECT_EQ(s.token(), marked);
    EXPECT_FALSE(s.scanner().isMarked());
    EXPECT_EQ(s.next(), a);
    EXPECT_EQ(s.next(), b);
    EXPECT_EQ(s.mInput.position(), consumed);
    EXPECT_EQ(s.next()->getText().toStdString(), ",");
}

TEST(JSONScanner, NestedMarksAndRelease)
{
    Scan s("a b c d");
    s.scanner().mark();  // at a
    s.next();            // b
    s.scanner().mark();  // at b
    s.next();            // c
    s.scanner().reset(); // back to b
    EXPECT_EQ(s.token()->getText().toStdString(), "b");
    s.scanner().releaseMark(); // the outer mark goes; c stays buffered
    EXPECT_FALSE(s.scanner().isMarked());
    EXPECT_EQ(s.next()->getText().toStdString(), "c");
    EXPECT_EQ(s.next()->getText().toStdString(), "d");
    EXPECT_NE(dynamic_cast<Scanner::EOSToken*>(s.next()), nullptr);
}

} // namespace

namespace {

std::string positionText(const Scanner::Position& at)
{
    return std::to_string(at.line) + ":" + std::to_string(at.column) + ":" + std::to_string(at.offset);
}

// Every token of the text (type, text, start and end position, and the
// lexeme's value: a string's, a number's bits), and the refusal that ends
// it, if any.
void appendTokensFrom(JSONScanner& scanner, std::vector<std::string>& out)
{
    try {
        for (Scanner::Token* t = scanner.getCurrentToken(); !dynamic_cast<Scanner::EOSToken*>(t);
             scanner.next(), t = scanner.getCurrentToken()) {
            const Scanner::Lexeme& lexeme = scanner.current();
            std::string value;
            if (lexeme.kind == Scanner::TokenKind::String)
                value = lexeme.stringValue().toStdString();
            else if (lexeme.kind == Scanner::TokenKind::Real)
                value = std::to_string(std::bit_cast<uint64_t>(lexeme.real));
            else if (lexeme.kind == Scanner::TokenKind::Integer)
                value = std::to_string(lexeme.integer);
            out.push_back(t->getTypeName().toStdString() + " " + t->getText().toStdString() + " @" +
                          positionText(t->getStartPosition()) + "-" + positionText(t->getEndPosition()) + " = " +
                          value);
        }
    } catch (const base::core::Exception& e) {
        out.push_back("refused: " + e.getMessage().toStdString());
    }
}

std::vector<std::string> tokensOf(base::core::AbstractInputStream& input)
{
    std::vector<std::string> out;
    try {
        JSONScanner scanner(input);
        appendTokensFrom(scanner, out);
    } catch (const base::core::Exception& e) {
        out.push_back("refused: " + e.getMessage().toStdString());
    }
    return out;
}

// UTF-8 bytes in memory take the scanner's own path for ASCII bytes and the
// stream's for the others: the tokens and positions are those of any other
// stream, and the stream is left where the scanner stopped reading.
TEST(JSONScanner, BytesInMemoryScanAsAnyStream)
{
    struct Case {
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"{\n\tclass : \"a.b(1)\",\n\tobject_id : 7,\n\tdata : [1.5, -2, true, null]\n}", false},
        {"[\"\xC3\xA9t\xC3\xA9\", \"\xF0\x9F\x8E\xB5 x\", 12]", false},
        {"\t\t[ 1 ,\n\n  \"tab\\tbed\" ]  ", false},
        {"[\"raw\ttab\", \"line\nend\", \"\", \"unterminated", true},
        {"[1, \xC3\xA9l\xC3\xA8ve]", true},
        {"[-9223372036854775808, 1234567890123, -0.5e-3, 1e999, abc_d.e9, nullx, true]", false},
        {"x\t\t\t[\n\t\t\t\t1,\t \t2,\r\n\t\t\"\t\"\t\t]\t\t", false},
        {"[1]\t\t\t", false},
        {"object_id:7,x\xC3\xA9", true},
        {"[-12\xC3\xA9]", true},
        // Numbers with bytes after them, read in one step: every width, 18
        // digits and more, leading zeros, signs, reals with and without an
        // exponent; those that have no value are refused as before.
        {"[127,-128,128 ,-32769,2147483648,007,-0,999999999999999999,-999999999999999999,1000000000000000000,"
         "9223372036854775807,-9223372036854775808,1.5,0.125 ,-0.0,1.,-.5,12.75e2,3.25E-1,1e,-e5,12abc]",
         false},
        {"[1.2.3]", true},
        {"[9223372036854775808]", true},
        {"[-,1]", true},
        {"[- 1]", true},
        {"[-]", true},
        {"[1\x01]", true},
        {"7", false},
        {"-1.25", false},
        // Strings read sixteen bytes at a time: the closing quote, an
        // escape, a tab, a line end or a longer character in every place of
        // a block, and strings cut short.
        {"[\"0123456789abcde\", \"0123456789abcdef\", \"0123456789abcdefg\", \"0123456789abcdef0123456789abcdef\"]",
         false},
        {"[\"0123456789abcdefghi\\\"jk\", \"0123456789abcdef\\n\", \"0123456789abcdefghijk\tl\"]", false},
        {"[\"0123456789abcdefghijklmnopqrstu\nv\", \"0123456789abcdefghijklmn\xC3\xA9\", \"\xC3\xA9\"]", false},
        {"[\"0123456789abcdefghijklmnopq", true},
        {"[\"0123456789abcdefghijklmnopq\\", true},
        {"\"0123456789abcdef\"", false},
        // Tokens at the very end of the bytes, and before a longer
        // character or a line end.
        {"abc", false},
        {"true", false},
        {"[null\xC3\xA9]", true},
        {"[false\n]", false},
        {"{}\xC3\xA9", true},
        {"[1.5\xC3\xA9]", true},
        {"[\"a\"\xC3\xA9]", true},
        {"[tru, nul, falsey, True, _x, a.b.c, x9]", false},
        // An identifier goes on with a character that a longer form
        // decodes to.
        {"[false\xC1\x81, x\xC0\xAE]", false},
        // Reals of up to fifteen digits and longer ones, signs and zeros.
        {"[0.1, -0.0, 0.0, 123456789012.345, 1234567890123.456, 0.000000000000001, 0.0000000000000001, "
         "99999999999999.9, 9007199254740993.0, -1.7976931348623157, 5., -5., 00.5]",
         false},
        // Runs of blanks taken sixteen bytes at a time: line feeds, tabs
        // after spaces and spaces after tabs, carriage returns, a run that
        // fills the block, and runs before the end and a longer character.
        {"[1,\n\t\t\t2,\n  \t 3,\t \t\t4,\r\n\t\t \n\t5, \t\n\n\n\t\t\t\t6,\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t7,"
         "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t8, \t   \t  \t    9 ,  \t\t\n  \t\t 10                                 ]",
         false},
        {"[1,\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\xC3\xA9]", true},
        {"[1,\n\t\t\t\t\xC3\xA9                          ]", true},
        {"[1,\n\t\t\t\t\x01                          ]", true},
        // Runs of tabs shorter and longer than eight, up to the end.
        {"\t\t\t\t\t\t\t\t\t[\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t1,\n\t\t\t\t\t\t\t\t2,\t\t\t\t\t\t\t 3]"
         "\t\t\t\t\t\t\t\t\t\t",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        base::core::MemoryInputStream memory(c.text.data(), c.text.size());
        const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
        const std::vector<std::string> tokens = tokensOf(vector);
        EXPECT_EQ(tokens, tokensOf(memory));
        EXPECT_EQ(tokens.back().rfind("refused: ", 0) == 0, c.refused);
        if (!c.refused) {
            EXPECT_EQ(vector.position(), bytes.size());
        }
    }
    const std::vector<uint8_t> bytes{'[', '1', ']', ' ', 'x'};
    base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
    JSONScanner scanner(vector);
    // The open bracket, and one character read ahead.
    EXPECT_EQ(vector.position(), 2u);
}

} // namespace

namespace {

// Reals read as strtod reads their text, also where a faster parse refuses
// it: out of range, denormal, a lone sign or exponent mark.
TEST(JSONScanner, RealsReadAsStrtodReadsThem)
{
    for (const char* text : {"0.1", "1e999", "-1e999", "4.9e-324", "1e-400", "2.2250738585072011e-308", "-e5", "1.",
                             "1e", "-.5", "123456789.123456789e-5", "1.7976931348623157e308"}) {
        // At the end of the bytes, and with a byte after it (the quick path).
        for (const std::string& form : {std::string(text), std::string(text) + ","}) {
            const std::vector<uint8_t> bytes(form.begin(), form.end());
            base::core::VectorInputStream in(bytes, &base::core::TextEncoding::utf8());
            JSONScanner scanner(in);
            const Scanner::Lexeme& t = scanner.current();
            ASSERT_EQ(t.kind, Scanner::TokenKind::Real) << form;
            const double expected = std::strtod(text, nullptr);
            EXPECT_EQ(std::memcmp(&t.real, &expected, sizeof expected), 0) << form;
        }
    }
}

// Reals without an exponent of 1 to 17 digits, the point anywhere, read from
// one list of them as strtod reads each, in every bit; the text stays as
// written.
TEST(JSONScanner, ShortAndLongRealsReadAsStrtodReadsThem)
{
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto random = [&](uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) {
        const size_t digits = 1 + random(17);
        std::string text = random(4) == 0 ? "-" : "";
        const size_t point = random(digits + 1);
        for (size_t d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += static_cast<char>('0' + random(10));
        }
        if (point == digits)
            text += '.';
        if (text[text.size() - 1] == '.' && text.find('.') == 0)
            text += '0';
        if (text.front() == '.' || (text[0] == '-' && text[1] == '.'))
            text.insert(text.front() == '-' ? 1 : 0, "0");
        texts.push_back(text);
    }
    std::string list = "[";
    for (const std::string& text : texts)
        list += text + ",";
    list += "]";
    const std::vector<uint8_t> bytes(list.begin(), list.end());
    base::core::VectorInputStream in(bytes, &base::core::TextEncoding::utf8());
    JSONScanner scanner(in);
    for (const std::string& text : texts) {
        scanner.next();
        const Scanner::Lexeme& t = scanner.current();
        ASSERT_EQ(t.kind, Scanner::TokenKind::Real) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<uint64_t>(t.real), std::bit_cast<uint64_t>(expected)) << text;
        EXPECT_EQ(scanner.getCurrentToken()->getText().toStdString(), text);
        scanner.next();
    }
}

// The current token as a value, and as an object made from it on demand:
// the same object until the scanner moves on.
TEST(JSONScanner, LexemesAndTheirTokens)
{
    Scan s(R"({"a\tb" : [7, -300, 70000, 5000000000, 2.5, "q", id, null, false]})");
    using Kind = Scanner::TokenKind;
    const auto expectKind = [&](Kind kind, const char* typeName) {
        EXPECT_EQ(s.scanner().current().kind, kind) << typeName;
        EXPECT_EQ(s.token()->getTypeName().toStdString(), typeName);
        EXPECT_EQ(s.token(), s.token());
    };
    expectKind(Kind::OpenBrace, "'{'");
    s.next();
    expectKind(Kind::String, "string literal");
    EXPECT_EQ(s.scanner().current().stringValue().toStdString(), "a\tb");
    EXPECT_TRUE(s.scanner().current().isStringOf("a\tb"));
    EXPECT_FALSE(s.scanner().current().isStringOf("a\t"));
    EXPECT_FALSE(s.scanner().current().isIdentifierOf("a\tb"));
    s.next();
    expectKind(Kind::Colon, "':'");
    s.next();
    expectKind(Kind::OpenSquareBracket, "'['");
    const struct {
        const char* typeName;
        int64_t value;
        bool fitsByte, fitsInt16, fitsInt32;
    } integers[] = {
        {"byte literal", 7, true, true, true},
        {"int16 literal", -300, false, true, true},
        {"int32 literal", 70000, false, false, true},
        {"int64 literal", 5000000000, false, false, false},
    };
    for (const auto& i : integers) {
        s.next();
        expectKind(Kind::Integer, i.typeName);
        const Scanner::Lexeme& t = s.scanner().current();
        EXPECT_EQ(t.integer, i.value);
        EXPECT_EQ(t.isIntegerOf<int8_t>(), i.fitsByte) << i.value;
        EXPECT_EQ(t.isIntegerOf<int16_t>(), i.fitsInt16) << i.value;
        EXPECT_EQ(t.isIntegerOf<int32_t>(), i.fitsInt32) << i.value;
        EXPECT_TRUE(t.isIntegerOf<int64_t>());
        s.next();
    }
    s.next();
    expectKind(Kind::Real, "real literal");
    EXPECT_EQ(s.scanner().current().real, 2.5);
    EXPECT_FALSE(s.scanner().current().isIntegerOf<int64_t>());
    s.next();
    s.next();
    expectKind(Kind::String, "string literal");
    EXPECT_EQ(s.token()->getText().toStdString(), "\"q\"");
    EXPECT_FALSE(s.scanner().current().isIdentifierOf("q"));
    s.next();
    s.next();
    expectKind(Kind::String, "string literal");
    EXPECT_EQ(s.token()->getText().toStdString(), "id");
    EXPECT_TRUE(s.scanner().current().isIdentifierOf("id"));
    s.next();
    s.next();
    expectKind(Kind::Null, "null");
    s.next();
    s.next();
    expectKind(Kind::Boolean, "boolean literal");
    EXPECT_FALSE(s.scanner().current().boolean);
    EXPECT_FALSE(s.scanner().current().isStringOf("false"));
}

// While marked, the end of the stream repeats and a reset still goes back.
TEST(JSONScanner, EndOfStreamWhileMarked)
{
    Scan s("[1]");
    s.next();
    s.scanner().mark();
    Scanner::Token* one = s.token();
    s.next();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(dynamic_cast<Scanner::EOSToken*>(s.next()), nullptr);
    s.scanner().reset();
    EXPECT_EQ(s.token(), one);
    EXPECT_EQ(s.next()->getText().toStdString(), "]");
    EXPECT_NE(dynamic_cast<Scanner::EOSToken*>(s.next()), nullptr);
}

} // namespace

namespace {

// The tokens of pattern: its words, split at spaces.
std::vector<std::string> patternTokens(std::string_view pattern)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < pattern.size();) {
        const size_t end = std::min(pattern.find(' ', i), pattern.size());
        if (end > i)
            out.emplace_back(pattern.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// The token text of a tokensOf entry ("<type> <text> @...").
std::string textOfEntry(const std::string& entry)
{
    const size_t from = entry.find(' ', entry.find('\'') == 0 ? 0 : entry.find(" literal") + 1);
    return entry.substr(from + 1, entry.find(" @") - from - 1);
}

} // namespace

// skipPast and identifierAhead on UTF-8 bytes in memory against the token by
// token reading of any other stream: where skipPast takes a pattern, the
// tokens it passed are the pattern's (bare, as the scanner cuts them) and
// every token after, its position and value or the refusal that ends the
// text, are those of next; where it declines, nothing moved. Each case says
// whether the one step applies, so that the cases keep the quick path
// under test.
TEST(JSONScanner, SkippingAPatternGivesTheTokensThatNextGives)
{
    struct Case {
        std::string text;
        std::string_view pattern;
        bool skips;
    };
    const Case cases[] = {
        // Blanks of every kind before each token, tabs from any column.
        {"{\n\t\t\tclass : \"a.b(1)\", x", "class :", true},
        {"{class:\"a\"}", "class :", true},
        {"{ \t \r\n\t  class\t\t:\n\t\"v\"", "class :", true},
        {"\"k(2)\" , object_id : 7, data : { \"p(3)\" : 1 } }", ", object_id :", true},
        {"7,\n\t\tdata :\n\t\t{\n\t\t\t\"p(3)\" : 1", ", data : {", true},
        {"}\n\t\t\t\t}\n\t\t\t]", "}", true},
        // Every kind of token after the pattern, escapes, surrogate pairs,
        // numbers at the edges and those without a value.
        {"\"k\" : \"a\\tb\\u00e9\\ud83c\\udfb5\\\"\" ,", ":", true},
        {"\"k\" : \"\xC3\xA9t\xC3\xA9\"", ":", true},
        {"\"k\" : -9223372036854775808 ]", ":", true},
        {"\"k\" : 9223372036854775807 ]", ":", true},
        {"\"k\" : 9223372036854775808 ]", ":", true},
        {"\"k\" : 127,128,-32769 ]", ":", true},
        {"\"k\" : 0.125 1e999 -0.0 5e-324 1.7976931348623157e308", ":", true},
        {"\"k\" : true false null NaN nullx", ":", true},
        {"\"k\" : [ { } ] , }", ":", true},
        {"\"k\" : - 1", ":", true},
        {"\"k\" : ", ":", true},
        {"\"k\" :", ":", false},
        // Errors in the token after the pattern keep their messages and
        // positions.
        {"\"k\" :\n\t\"unterminated", ":", true},
        {"\"k\" :\n\t\"bad \\q escape\"", ":", true},
        {"\"k\" : \"\\u12", ":", true},
        {"\"k\" : @", ":", true},
        {std::string("\"k\" : \0 1", 8), ":", true},
        // Texts that are not the pattern, or not all quick bytes: declined.
        {"{ classx : 1", "class :", false},
        {"{ class. : 1", "class :", false},
        {"{ \"class\" : 1", "class :", false},
        {"{ clas : 1", "class :", false},
        {"{ class ; 1", "class :", false},
        {"{ class\xC3\xA9"
         " : 1",
         "class :", false},
        {"{ \xC2\xA0"
         "class : 1",
         "class :", false},
        {std::string("{ cl\0ss : 1", 11), "class :", false},
        {"{ class", "class", false},
        {"{ class :", "class :", false},
        {"1 ,", ",", false},
        {"1 , \xC3\xA9", ",", true},
        // Quoted strings as written.
        {"1 ,\n\t\t\"x(2)\" : 5 }", ", \"x(2)\" :", true},
        {"1,\"x(2)\":\"v\"", ", \"x(2)\" :", true},
        {"1, \"\" : 5", ", \"\" :", true},
        {"1, \"x(2)x\" : 5", ", \"x(2)\" :", false},
        {"1, \"x(2)x: 5\"", ", \"x(2)\" :", false},
        {"1, \"x(2\" : 5", ", \"x(2)\" :", false},
        {"1, \"x(2)\\n\" : 5", ", \"x(2)\" :", false},
        {"1, \"x\\\"\" : 5", ", \"x\\\"\" :", false},
        {"1, x(2) : 5", ", \"x(2)\" :", false},
        {"1, \"x(2)\"", ", \"x(2)\"", false},
        {"1, \"x(2)\"\xC3\xA9", ", \"x(2)\"", false},
        {"1, \"x(2)\" \xC3\xA9", ", \"x(2)\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " | " + std::string(c.pattern));
        base::core::MemoryInputStream memory(c.text.data(), c.text.size());
        const std::vector<std::string> expected = tokensOf(memory);
        const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
        JSONScanner scanner(vector);
        scanner.getCurrentToken();
        // The identifier ahead is the second token's text, when it is bare.
        const std::string ahead(scanner.identifierAhead());
        if (!ahead.empty()) {
            ASSERT_GE(expected.size(), 2u);
            EXPECT_EQ(textOfEntry(expected[1]), ahead);
        }
        std::vector<std::string> rest;
        bool skipped = false;
        try {
            skipped = scanner.skipPast(c.pattern);
        } catch (const base::core::Exception& e) {
            skipped = true;
            rest.push_back("refused: " + e.getMessage().toStdString());
        }
        EXPECT_EQ(skipped, c.skips);
        if (rest.empty())
            appendTokensFrom(scanner, rest);
        if (!skipped) {
            EXPECT_EQ(rest, expected);
            continue;
        }
        const std::vector<std::string> words = patternTokens(c.pattern);
        ASSERT_GT(expected.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i)
            EXPECT_EQ(textOfEntry(expected[i + 1]), words[i]);
        EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + static_cast<std::ptrdiff_t>(words.size()) + 1,
                                                 expected.end()));
    }
}

// identifierAhead gives what stands there without moving; marks and a token
// waiting to be replayed make both steps decline.
TEST(JSONScanner, LookingAheadMovesNothingAndWaitsForReplays)
{
    const std::string text = "{ object_ref : 7 }";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
    JSONScanner scanner(vector);
    EXPECT_EQ(scanner.identifierAhead(), "object_ref");
    EXPECT_EQ(scanner.identifierAhead(), "object_ref");
    scanner.mark();
    EXPECT_FALSE(scanner.skipPast("object_ref :"));
    scanner.next();
    EXPECT_EQ(scanner.identifierAhead(), "");
    scanner.reset();
    // The identifier waits to be replayed.
    EXPECT_EQ(scanner.identifierAhead(), "");
    EXPECT_FALSE(scanner.skipPast("object_ref :"));
    scanner.next();
    EXPECT_TRUE(scanner.skipPast(":"));
    EXPECT_EQ(scanner.current().integer, 7);
}

namespace {

// The tokens of the text as a reader that looks ahead reads them: a mark at
// every opening brace or bracket, two tokens on, the first of them asked for
// as an object (so that its position is given while later ones wait), a
// reset, and the replayed tokens taken as next gives them; each token with
// its positions, and the refusal that ends the text, if any.
std::vector<std::string> tokensWithReplays(base::core::AbstractInputStream& input)
{
    std::vector<std::string> out;
    try {
        JSONScanner scanner(input);
        for (Scanner::Token* t = scanner.getCurrentToken(); !dynamic_cast<Scanner::EOSToken*>(t);
             t = scanner.getCurrentToken()) {
            if (dynamic_cast<Scanner::OpenBraceToken*>(t) || dynamic_cast<Scanner::OpenSquareBracketToken*>(t)) {
                scanner.mark();
                scanner.next();
                out.push_back("ahead " + positionText(scanner.getCurrentToken()->getStartPosition()));
                scanner.next();
                scanner.reset();
            }
            out.push_back(t->getText().toStdString() + " @" + positionText(t->getStartPosition()) + "-" +
                          positionText(t->getEndPosition()));
            scanner.next();
        }
        out.push_back("end @" + positionText(scanner.getCurrentToken()->getStartPosition()));
    } catch (const base::core::Exception& e) {
        out.push_back("refused: " + e.getMessage().toStdString());
    }
    return out;
}

// The tokens of the text scanned to the end under one mark, then replayed:
// each with its positions.
std::vector<std::string> tokensOfOneReplay(base::core::AbstractInputStream& input)
{
    std::vector<std::string> out;
    try {
        JSONScanner scanner(input);
        scanner.mark();
        while (scanner.current().kind != Scanner::TokenKind::EndOfStream)
            scanner.next();
        scanner.reset();
        for (Scanner::Token* t = scanner.getCurrentToken(); !dynamic_cast<Scanner::EOSToken*>(t);
             scanner.next(), t = scanner.getCurrentToken())
            out.push_back(t->getText().toStdString() + " @" + positionText(t->getStartPosition()) + "-" +
                          positionText(t->getEndPosition()));
    } catch (const base::core::Exception& e) {
        out.push_back("refused: " + e.getMessage().toStdString());
    }
    return out;
}

} // namespace

// Positions from UTF-8 bytes in memory, which the scanner works out only when
// a token or a refusal asks for them, are those of any other stream: after
// longer characters (of two, three and four bytes, each one offset),
// tabs from any column and line ends, around marks and replays, at the end,
// and in the refusals' messages.
TEST(JSONScanner, PositionsFromBytesInMemoryAfterLongerCharactersAndReplays)
{
    const std::string texts[] = {
        "{\n\t\"\xC3\xA9\" : [1, 2],\n\t\"\xE2\x82\xAC\xF0\x9F\x8E\xB5\" :\t{ x : 1.5 }\n}\n",
        "[\"\xF0\x9F\x8E\xB5\"\t,\t[\n\t\t\"a\\tb\", \xC3\xA9t\xC3\xA9, \"\xC3\xA9\"\t]\t]",
        "{\n\tclass : \"a\xC3\xA9(1)\",\n\tobject_id : 7,\n\tdata :\n\t{\n\t\t\"k(2)\" : 12345678901234567890\n\t}\n}",
        "[\n\t\"\xC3\xA9\",\n\t\t[ 1e5, -2, true ],\n\t\x01 ]",
        "{ \"\xC3\xA9\" : \"unterminated \n\t\t",
        "[1,\n\t\"\xE2\x82\xAC\",\n\t{ \"a\" : \"\\q\" } ]",
        "{\n\t\t\t[\n\t\t\t\t{}\xC3\xA9",
        "\xC3\xA9\t[\t]\t",
        "[ ]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        base::core::MemoryInputStream memory(text.data(), text.size());
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
        EXPECT_EQ(tokensWithReplays(vector), tokensWithReplays(memory));
        base::core::MemoryInputStream memoryAgain(text.data(), text.size());
        base::core::VectorInputStream vectorAgain(bytes, &base::core::TextEncoding::utf8());
        EXPECT_EQ(tokensOfOneReplay(vectorAgain), tokensOfOneReplay(memoryAgain));
    }
    // The same, pinned: a refusal after longer characters and line ends, and
    // a token's position asked for only after a replay past them.
    const std::string refused = "[\"\xC3\xA9\xF0\x9F\x8E\xB5\",\n\t\"\xE2\x82\xAC\"\n\t\t,\x01]";
    const std::vector<uint8_t> refusedBytes(refused.begin(), refused.end());
    base::core::VectorInputStream refusedInput(refusedBytes, &base::core::TextEncoding::utf8());
    EXPECT_EQ(tokensWithReplays(refusedInput).back(), "refused: Unrecognized token U+0001 at 3 offset 15");
    const std::string replayed = "[\n\t\"\xC3\xA9\xC3\xA9\",\t{\n\t\t\"\xF0\x9F\x8E\xB5\" : 1 } ]";
    const std::vector<uint8_t> replayedBytes(replayed.begin(), replayed.end());
    base::core::VectorInputStream replayedInput(replayedBytes, &base::core::TextEncoding::utf8());
    JSONScanner scanner(replayedInput);
    scanner.next();
    scanner.next();
    scanner.mark();
    for (int i = 0; i < 5; ++i)
        scanner.next();
    EXPECT_EQ(positionText(scanner.getCurrentToken()->getStartPosition()), "3:17:21");
    scanner.reset();
    EXPECT_EQ(positionText(scanner.getCurrentToken()->getStartPosition()), "2:9:7");
    scanner.next();
    EXPECT_EQ(positionText(scanner.getCurrentToken()->getStartPosition()), "2:13:9");
    scanner.next();
    EXPECT_EQ(positionText(scanner.getCurrentToken()->getStartPosition()), "3:9:13");
}

// lookPast against the token by token reading of any other stream: where it
// sees the pattern, its captures are the pattern's string and integer and,
// once taken, every token after is the one next gives, with its position;
// where it declines, nothing moved.
TEST(JSONScanner, LookingPastAPatternCapturesAndTakesWhatNextGives)
{
    constexpr std::string_view header = "class : \" , object_id : # , data : {";
    constexpr std::string_view reference = "object_ref : # }";
    struct Case {
        std::string text;
        std::string_view pattern;
        const char* captured; // "text integer", or null where it declines
    };
    const Case cases[] = {
        {"{\n\tclass : \"a.b(1)\",\n\tobject_id : 7,\n\tdata :\n\t{\n\t\t\"x(2)\" : 1 } }", header, "a.b(1) 7"},
        {"{class:\"\",object_id:-12,data:{}}", header, " -12"},
        {"{ class : \"a\xC3\xA9(1)\", object_id : 7, data : { } }", header, nullptr},
        {"{ class : \"a\\u0041(1)\", object_id : 7, data : { } }", header, nullptr},
        {"{ class : \"a(1)\", object_id : 7.5, data : { } }", header, nullptr},
        {"{ class : \"a(1)\", object_id : 7e1, data : { } }", header, nullptr},
        {"{ class : \"a(1)\", object_id : 7x, data : { } }", header, nullptr},
        {"{ class : \"a(1)\", object_id : 1234567890123456789, data : { } }", header, nullptr},
        {"{ class : \"a(1)\", object_id : 123456789012345678, data : { } }", header, "a(1) 123456789012345678"},
        {"{ class : \"a(1)\", object_id : -, data : { } }", header, nullptr},
        {"{ class : \"a(1)\", data : { } }", header, nullptr},
        {"{ class : a, object_id : 1, data : { } }", header, nullptr},
        {"{ object_ref : 42 }, 1", reference, " 42"},
        {"{\tobject_ref\t:\n-3\n} \xC3\xA9", reference, " -3"},
        {"{\tobject_ref\t:\n-3\n}\xC3\xA9", reference, nullptr},
        {"{ object_ref : 42 ]", reference, nullptr},
        {"{ object_ref : 42 }", reference, nullptr}, // no byte after it
        {"{ object_ref : \xC3\xA9 }", reference, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        base::core::MemoryInputStream memory(c.text.data(), c.text.size());
        const std::vector<std::string> expected = tokensOf(memory);
        const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
        JSONScanner scanner(vector);
        JSONScanner::Captures found;
        const bool seen = scanner.lookPast(c.pattern, found);
        ASSERT_EQ(seen, c.captured != nullptr);
        size_t from = 0;
        if (seen) {
            const std::string text = c.pattern == reference ? std::string() : std::string(found[0].text);
            const int64_t integer = c.pattern == reference ? found[0].integer : found[1].integer;
            EXPECT_EQ(text + " " + std::to_string(integer), c.captured);
            from = 1 + patternTokens(c.pattern).size();
        }
        std::vector<std::string> rest;
        try {
            // Taking them scans the token after them, which may be refused.
            if (seen)
                scanner.takeLooked();
            appendTokensFrom(scanner, rest);
        } catch (const base::core::Exception& e) {
            rest.push_back("refused: " + e.getMessage().toStdString());
        }
        ASSERT_LE(from, expected.size());
        EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end()));
    }
    // Not while marked: a replay must give the tokens one by one.
    const std::string text = "{ object_ref : 1 } ";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
    JSONScanner scanner(vector);
    JSONScanner::Captures found;
    scanner.mark();
    EXPECT_FALSE(scanner.lookPast(reference, found));
}

// Texts made of tokens, blanks, longer characters and faults in random order
// (a fixed seed): from UTF-8 bytes in memory, every token, position and
// refusal is that of any other stream, read token by token and with marks
// and replays.
TEST(JSONScanner, GeneratedTextsScanAsAnyStream)
{
    const std::string pieces[] = {
        "{",
        "}",
        "[",
        "]",
        ":",
        ",",
        " ",
        "\t",
        "\n",
        "\r",
        "  ",
        "\n\t\t\t",
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t",
        "\"ab\"",
        "\"\xC3\xA9\"",
        "\"a\\tb\"",
        "\"\xF0\x9F\x8E\xB5 x\"",
        "\"0123456789abcdefg\"",
        "\"a\tb\"",
        "12",
        "-3",
        "0.125",
        "1e5",
        "123456789012345678901",
        "true",
        "null",
        "name",
        "class",
        "object_ref",
        "\"a.b(1)\"",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\x01",
        "\"unterminated",
        "-",
        "7.",
    };
    std::mt19937 random(136);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int n = 0; n < 1500; ++n) {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += pieces[piece(random)];
        SCOPED_TRACE(text);
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        base::core::MemoryInputStream memory(text.data(), text.size());
        base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
        ASSERT_EQ(tokensOf(vector), tokensOf(memory));
        base::core::MemoryInputStream memoryAgain(text.data(), text.size());
        base::core::VectorInputStream vectorAgain(bytes, &base::core::TextEncoding::utf8());
        ASSERT_EQ(tokensWithReplays(vectorAgain), tokensWithReplays(memoryAgain));
        base::core::MemoryInputStream memoryOnce(text.data(), text.size());
        base::core::VectorInputStream vectorOnce(bytes, &base::core::TextEncoding::utf8());
        ASSERT_EQ(tokensOfOneReplay(vectorOnce), tokensOfOneReplay(memoryOnce));
    }
}

namespace {

// What a look at pattern (plain or learning) answers on text: whether it
// saw it, its captures, then every token after it (taken) or from the
// current one (declined), positions included, or the refusal that ends the
// text.
template <typename Pattern>
std::vector<std::string> lookedThrough(const std::string& text, Pattern& pattern)
{
    std::vector<std::string> out;
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    base::core::VectorInputStream vector(bytes, &base::core::TextEncoding::utf8());
    try {
        JSONScanner scanner(vector);
        JSONScanner::Captures found;
        const bool seen = scanner.lookPast(pattern, found);
        out.push_back(seen ? "seen" : "declined");
        if (seen) {
            for (const JSONScanner::Captured& captured : found)
                out.push_back(std::string(captured.text) + " " + std::to_string(captured.integer));
            scanner.takeLooked();
        }
        appendTokensFrom(scanner, out);
    } catch (const base::core::Exception& e) {
        out.push_back("refused: " + e.getMessage().toStdString());
    }
    return out;
}

} // namespace

// Learning patterns against the plain ones, over texts that follow one
// another through the same four patterns: the writer's headers, references
// and keys at many indentation depths (the deepest beyond what a run
// keeps), each also cut at every byte and with every byte changed, so that
// the bytes learned from one text meet the near misses of the next. Every
// look answers as the plain pattern does.
TEST(JSONScanner, LearnedPatternsAnswerAsThePlainOnes)
{
    const std::string_view plain[] = {"class : \" , object_id : # , data : {", "class : \" , data : {",
                                      "object_ref : # }", "\"x(2)\" :"};
    JSONScanner::Pattern learning[] = {JSONScanner::Pattern(plain[0]), JSONScanner::Pattern(plain[1]),
                                       JSONScanner::Pattern(plain[2]), JSONScanner::Pattern(plain[3])};
    std::vector<std::string> texts;
    for (const int depth : {0, 1, 4, 7, 8, 9, 20}) {
        const std::string line = "\n" + std::string(static_cast<size_t>(depth), '\t');
        const std::string key = "class : \"m.track(" + std::to_string(18 + depth) + ")\",";
        texts.push_back("{" + line + key + line + "object_id : " + std::to_string(depth * 37) + "," + line +
                        "data :" + line + "{" + line + "\t\"x(2)\" : 1 } }");
        texts.push_back("{" + line + key + line + "data :" + line + "{" + line + "}");
        texts.push_back("{ object_ref : " + std::to_string(depth) + " }," + line + "1");
        texts.push_back("," + line + "\"x(2)\" : 1," + line + "\"y(3)\" : 2");
    }
    size_t seen = 0;
    const auto check = [&](const std::string& text) {
        for (size_t i = 0; i < std::size(plain); ++i) {
            const std::vector<std::string> expected = lookedThrough(text, plain[i]);
            ASSERT_EQ(lookedThrough(text, learning[i]), expected) << text << " | " << plain[i];
            seen += expected.front() == "seen" ? 1 : 0;
        }
    };
    for (const std::string& text : texts) {
        check(text);
        for (size_t at = 0; at < text.size(); ++at) {
            check(text.substr(0, at));
            for (const char changed : {' ', '\t', '\n', 'x', ',', '#', '"', '\x01', '\xC3'}) {
                if (text[at] == changed)
                    continue;
                std::string near = text;
                near[at] = changed;
                check(near);
                check(text);
            }
        }
    }
    // The quick path stayed under test.
    EXPECT_GT(seen, 1000u);
}
