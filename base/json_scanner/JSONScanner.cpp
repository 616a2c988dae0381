#include "base/json_scanner/JSONScanner.h"

// Where the time of a read goes (a 2.5 MB document, bench/bench_compact.cpp,
// instructions counted): each character came through four virtual stream
// calls (a third of the read) and each token type test was a cast through
// the token bases (a fifth); both are gone for UTF-8 bytes in memory. Then a
// heap object per token, a String per string token and the reference counts
// on both took a third of what was left: tokens are now values in reused
// slots (no allocation per token), numbers are read from a reused char
// buffer (from_chars before strtod), and runs of blanks, identifier and
// digit characters are taken a byte at a time with the position in
// registers. Then integers and reals without an exponent are read from the
// bytes in one step, runs of tabs are counted eight bytes at a time, and the
// quick paths test one pointer (about a tenth of a read). What is left, in
// order: the per-token step (blanks, the kind switch), string values widened
// to UTF-32, the reader's key parsing.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using base::core::DecodedChar;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace base::json_scanner {

namespace {

// Process-wide constant texts, made once and never released.
const String& constant(const char* text)
{
    // One String per call site: callers hold a function-local static.
    return *new String(text);
}

#define BASE_JSON_CONSTANT(text)                                                                                       \
    [] {                                                                                                               \
        static const String& value = constant(text);                                                                   \
        return value;                                                                                                  \
    }()

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r'; }

String integerText(int64_t value) { return String::valueOf(value); }

// How many tabs open bytes[0, count), eight bytes at a time.
size_t tabsAt(const uint8_t* bytes, size_t count)
{
    constexpr uint64_t kTabs = 0x0909090909090909ull;
    size_t run = 0;
    for (; run + 8 <= count; run += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + run, 8);
        // The first byte that is no tab is the lowest one.
        static_assert(std::endian::native == std::endian::little);
        if (const uint64_t other = word ^ kTabs; other != 0)
            return run + static_cast<size_t>(__builtin_ctzll(other)) / 8;
    }
    while (run < count && bytes[run] == '\t')
        ++run;
    return run;
}

// ASCII bytes appended to a text. Not append(first, last): from iterators of
// another type it builds a temporary string, an allocation per call.
void appendBytes(std::u32string& out, const uint8_t* bytes, size_t count)
{
    const size_t at = out.size();
    out.resize(at + count);
    std::copy(bytes, bytes + count, out.begin() + static_cast<std::ptrdiff_t>(at));
}

void appendBytes(std::string& out, const uint8_t* bytes, size_t count)
{
    out.append(reinterpret_cast<const char*>(bytes), count);
}

} // namespace

String JSONScanner::Position::toString() const
{
    return StringBuilder("line ")
        .append(line, 10)
        .append(", column ")
        .append(column, 10)
        .append(", offset ")
        .append(offset, 10)
        .toString();
}

// ---------------------------------------------------------------- token texts

String JSONScanner::OpenBraceToken::getText() const { return BASE_JSON_CONSTANT("{"); }
String JSONScanner::OpenBraceToken::getTypeName() const { return BASE_JSON_CONSTANT("'{'"); }
String JSONScanner::CloseBraceToken::getText() const { return BASE_JSON_CONSTANT("}"); }
String JSONScanner::CloseBraceToken::getTypeName() const { return BASE_JSON_CONSTANT("'}'"); }
String JSONScanner::OpenSquareBracketToken::getText() const { return BASE_JSON_CONSTANT("["); }
String JSONScanner::OpenSquareBracketToken::getTypeName() const { return BASE_JSON_CONSTANT("'['"); }
String JSONScanner::CloseSquareBracketToken::getText() const { return BASE_JSON_CONSTANT("]"); }
String JSONScanner::CloseSquareBracketToken::getTypeName() const { return BASE_JSON_CONSTANT("']'"); }
String JSONScanner::ColonToken::getText() const { return BASE_JSON_CONSTANT(":"); }
String JSONScanner::ColonToken::getTypeName() const { return BASE_JSON_CONSTANT("':'"); }
String JSONScanner::CommaToken::getText() const { return BASE_JSON_CONSTANT(","); }
String JSONScanner::CommaToken::getTypeName() const { return BASE_JSON_CONSTANT("','"); }
String JSONScanner::EOSToken::getText() const { return String(); }
String JSONScanner::EOSToken::getTypeName() const { return BASE_JSON_CONSTANT("end of stream"); }
String JSONScanner::NullToken::getText() const { return BASE_JSON_CONSTANT("null"); }
String JSONScanner::NullToken::getTypeName() const { return BASE_JSON_CONSTANT("null"); }
String JSONScanner::BooleanLiteralToken::getText() const
{
    return mValue ? BASE_JSON_CONSTANT("true") : BASE_JSON_CONSTANT("false");
}
String JSONScanner::BooleanLiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("boolean literal"); }
String JSONScanner::StringLiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("string literal"); }
String JSONScanner::RealLiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("real literal"); }
String JSONScanner::Int64LiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("int64 literal"); }
String JSONScanner::Int32LiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("int32 literal"); }
String JSONScanner::Int16LiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("int16 literal"); }
String JSONScanner::ByteLiteralToken::getTypeName() const { return BASE_JSON_CONSTANT("byte literal"); }

JSONScanner::Int64LiteralToken::Int64LiteralToken(Position start, Position end, int64_t value)
    : IntegerLiteralToken(start, end, integerText(value)), mValue(value)
{
}

// ---------------------------------------------------------------- exceptions

namespace {

// A control character is named by its code, so that the message stays one
// printable line.
String characterText(char32_t character)
{
    if (character >= 0x20)
        return String(&character, 1);
    static constexpr char hex[] = "0123456789ABCDEF";
    const char text[] = {'U', '+', '0', '0', hex[character >> 4], hex[character & 0xF], 0};
    return String(text);
}

} // namespace

JSONScanner::UnrecognizedTokenException::UnrecognizedTokenException(char32_t character, const Position& at)
    : Exception(StringBuilder("Unrecognized token ")
                    .append(characterText(character))
                    .append(" at ")
                    .append(at.line, 10)
                    .append(" offset ")
                    .append(at.offset, 10)
                    .toString(),
                at.offset, at.line),
      mCharacter(static_cast<int32_t>(character))
{
}

JSONScanner::UnterminatedStringException::UnterminatedStringException(const Position& at)
    : Exception(StringBuilder("Unterminated string on line ")
                    .append(at.line, 10)
                    .append(" offset ")
                    .append(at.offset, 10)
                    .toString(),
                at.offset, at.line)
{
}

JSONScanner::UnknownEscapeCharacterException::UnknownEscapeCharacterException(char32_t character, const Position& at)
    : Exception(StringBuilder("Unknown escape character in string literal at ")
                    .append(at.offset, 10)
                    .append(" line ")
                    .append(at.line, 10)
                    .toString(),
                at.offset, at.line),
      mCharacter(static_cast<int32_t>(character))
{
}

JSONScanner::InvalidNumberException::InvalidNumberException(const String& text, const Position& at)
    : Exception(StringBuilder("Invalid number ")
                    .append(text)
                    .append(" at ")
                    .append(at.line, 10)
                    .append(" offset ")
                    .append(at.offset, 10)
                    .toString(),
                at.offset, at.line)
{
}

// ---------------------------------------------------------------- lexemes

bool JSONScanner::Lexeme::isStringOf(const char* ascii) const
{
    if (kind != TokenKind::String)
        return false;
    size_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (i == value.size() || value[i] != static_cast<unsigned char>(ascii[i]))
            return false;
    }
    return i == value.size();
}

namespace {

String u32Text(const std::u32string& text) { return String(text.data(), static_cast<int32_t>(text.size())); }

} // namespace

SmartPtr<JSONScanner::Token> JSONScanner::makeToken(const Lexeme& t)
{
    const Position at = t.start;
    switch (t.kind) {
    case TokenKind::EndOfStream: return SmartPtr<Token>(new EOSToken(at));
    case TokenKind::OpenBrace: return SmartPtr<Token>(new OpenBraceToken(at));
    case TokenKind::CloseBrace: return SmartPtr<Token>(new CloseBraceToken(at));
    case TokenKind::OpenSquareBracket: return SmartPtr<Token>(new OpenSquareBracketToken(at));
    case TokenKind::CloseSquareBracket: return SmartPtr<Token>(new CloseSquareBracketToken(at));
    case TokenKind::Colon: return SmartPtr<Token>(new ColonToken(at));
    case TokenKind::Comma: return SmartPtr<Token>(new CommaToken(at));
    case TokenKind::Null: return SmartPtr<Token>(new NullToken(at, t.end));
    case TokenKind::Boolean: return SmartPtr<Token>(new BooleanLiteralToken(at, t.end, t.boolean));
    case TokenKind::String: {
        const String value = t.stringValue();
        String text = value;
        if (t.textForm == Lexeme::TextForm::Written)
            text = u32Text(t.text);
        else if (t.textForm == Lexeme::TextForm::Quoted)
            text = StringBuilder().append(U'"').append(value).append(U'"').toString();
        return SmartPtr<Token>(new StringLiteralToken(at, t.end, value, text));
    }
    case TokenKind::Real: return SmartPtr<Token>(new RealLiteralToken(at, t.end, u32Text(t.text), t.real));
    case TokenKind::Integer:
        if (t.isIntegerOf<int8_t>())
            return SmartPtr<Token>(new ByteLiteralToken(at, t.end, t.integer));
        if (t.isIntegerOf<int16_t>())
            return SmartPtr<Token>(new Int16LiteralToken(at, t.end, t.integer));
        if (t.isIntegerOf<int32_t>())
            return SmartPtr<Token>(new Int32LiteralToken(at, t.end, t.integer));
        return SmartPtr<Token>(new Int64LiteralToken(at, t.end, t.integer));
    }
    return nullptr;
}

// ---------------------------------------------------------------- scanner

JSONScanner::JSONScanner(base::core::AbstractInputStream& input) : mInput(input), mSlots(1)
{
    auto* bytes = dynamic_cast<base::core::VectorInputStream*>(&input);
    if (bytes && &bytes->getEncoding() == &base::core::TextEncoding::utf8())
        mAsciiBytes = mQuickBytes = bytes;
    // The first character sits at offset 0, line 1, column 1.
    if (!takeCodePoint(mChar))
        mChar = 0;
    else if (mChar == 0)
        throw UnrecognizedTokenException(0, position());
    next();
}

JSONScanner::~JSONScanner() = default;

JSONScanner::Token* JSONScanner::getCurrentToken() const
{
    const Lexeme& t = current();
    if (!t.mObject)
        t.mObject = makeToken(t);
    return t.mObject.get();
}

bool JSONScanner::takeCodePointFromStream(char32_t& c)
{
    if (mPendingIndex > mPending.extra) {
        try {
            mInput.readChar(mPending);
        } catch (const base::core::EOSException&) {
            return false;
        }
        mPendingIndex = 0;
    }
    c = static_cast<char32_t>(mPendingIndex == 0 ? mPending.first : mPending.second);
    ++mPendingIndex;
    mQuickBytes = mPendingIndex > mPending.extra ? mAsciiBytes : nullptr;
    return true;
}

// Inline in next, its only caller: the position stays in registers, and the
// position after the blanks is answered in three scalars. A Position value
// made the compiler store its parts apart and load them back whole, a load
// the processor cannot forward from the stores (a stall per token).
inline void JSONScanner::skipBlanks(int32_t& lineOut, int32_t& columnOut, int32_t& offsetOut)
{
    lineOut = mAt.line;
    columnOut = mAt.column;
    offsetOut = mAt.offset;
    // From UTF-8 bytes in memory, a run of blanks followed by ASCII is taken
    // in one loop, as advance would take it.
    if (!isBlank(mChar))
        return;
    if (mQuickBytes) {
        const uint8_t* bytes = mQuickBytes->unreadBytes();
        const size_t available = mQuickBytes->available();
        size_t taken = 0;
        char32_t c = mChar;
        int32_t offset = mAt.offset;
        int32_t line = mAt.line;
        int32_t column = mAt.column;
        while (isBlank(c) && taken < available && bytes[taken] != 0 && bytes[taken] < 0x80) {
            if (c == U'\t' && bytes[taken] == U'\t') {
                // A run of tabs (indentation) in one count: past the
                // current one and all but the last of those after it.
                const size_t run = 1 + tabsAt(bytes + taken + 1, available - taken - 1);
                offset += static_cast<int32_t>(run);
                column = ((column - 1) / TAB_WIDTH + static_cast<int32_t>(run)) * TAB_WIDTH + 1;
                taken += run;
                continue;
            }
            stepPast(c, offset, line, column);
            c = bytes[taken++];
        }
        mChar = c;
        mAt.line = line;
        mAt.column = column;
        mAt.offset = offset;
        mQuickBytes->takeUnread(taken);
        lineOut = line;
        columnOut = column;
        offsetOut = offset;
        if (!isBlank(c))
            return;
    }
    while (isBlank(mChar))
        advance();
    lineOut = mAt.line;
    columnOut = mAt.column;
    offsetOut = mAt.offset;
}

void JSONScanner::advanceFully()
{
    if (mChar == 0)
        return;
    const char32_t previous = mChar;
    if (!takeCodePoint(mChar)) {
        // The end does not move the position.
        mChar = 0;
        return;
    }
    stepPast(previous);
    // 0 stands for the end of the input: a U+0000 in the text would end it
    // early and silently, and no writer gives one. It is refused.
    if (mChar == 0)
        throw UnrecognizedTokenException(0, position());
}

template <typename Accept, typename Text>
void JSONScanner::takeWhile(Accept accept, Text& out)
{
    while (accept(mChar)) {
        out.push_back(static_cast<typename Text::value_type>(mChar));
        if (mQuickBytes) {
            // The bytes that follow become the current character in turn,
            // each stepping one column past the one before it.
            const uint8_t* bytes = mQuickBytes->unreadBytes();
            const size_t available = mQuickBytes->available();
            size_t n = 0;
            while (n < available && bytes[n] < 0x80 && accept(static_cast<char32_t>(bytes[n])))
                ++n;
            if (n > 0) {
                appendBytes(out, bytes, n);
                mQuickBytes->takeUnread(n);
                mAt.offset += static_cast<int32_t>(n);
                mAt.column += static_cast<int32_t>(n);
                mChar = bytes[n - 1];
            }
        }
        advance();
    }
}

JSONScanner::Lexeme& JSONScanner::slotWhileMarked()
{
    if (mCount == mSlots.size())
        mSlots.emplace_back();
    mIndex = mCount++;
    Lexeme& t = mSlots[mIndex];
    t.mObject.reset();
    return t;
}

void JSONScanner::next()
{
    if (mIndex + 1 < mCount) {
        ++mIndex;
        return;
    }
    // The end of the stream repeats without being scanned again.
    if (mCount != 0 && current().kind == TokenKind::EndOfStream)
        return;
    Lexeme& t = slotForNext();
    int32_t line = 0;
    int32_t column = 0;
    int32_t offset = 0;
    skipBlanks(line, column, offset);
    t.start.line = t.end.line = line;
    t.start.column = t.end.column = column;
    t.start.offset = t.end.offset = offset;
    t.textForm = Lexeme::TextForm::Fixed;
    const auto single = [&](TokenKind kind) {
        t.kind = kind;
        advance();
    };
    switch (mChar) {
    case 0: t.kind = TokenKind::EndOfStream; return;
    case U'"': scanString(t); return;
    case U'{': single(TokenKind::OpenBrace); return;
    case U'}': single(TokenKind::CloseBrace); return;
    case U'[': single(TokenKind::OpenSquareBracket); return;
    case U']': single(TokenKind::CloseSquareBracket); return;
    case U':': single(TokenKind::Colon); return;
    case U',': single(TokenKind::Comma); return;
    default: break;
    }
    if (mChar == U'-' || isDigit(mChar)) {
        scanNumber(t);
        return;
    }
    if (isLetter(mChar) || mChar == U'_') {
        scanIdentifier(t);
        return;
    }
    throw UnrecognizedTokenException(mChar, t.start);
}

bool JSONScanner::scanQuickString(Lexeme& t)
{
    if (!mQuickBytes)
        return false;
    const uint8_t* bytes = mQuickBytes->unreadBytes();
    const size_t available = mQuickBytes->available();
    // The bytes that end the quick path: the closing quote, and escapes,
    // other characters and what moves the position otherwise, which take
    // the full path.
    static constexpr auto stops = [] {
        std::array<bool, 256> table{};
        for (const uint8_t b : {uint8_t{'"'}, uint8_t{'\\'}, uint8_t{'\n'}, uint8_t{'\t'}, uint8_t{0}})
            table[b] = true;
        for (size_t b = 0x80; b < 256; ++b)
            table[b] = true;
        return table;
    }();
    size_t count = 0;
    while (count < available && !stops[bytes[count]])
        ++count;
    if (count == available || bytes[count] != '"')
        return false;
    t.kind = TokenKind::String;
    t.textForm = Lexeme::TextForm::Quoted;
    t.value.clear();
    appendBytes(t.value, bytes, count);
    // The content and the closing quote, which becomes the current character.
    const auto length = static_cast<int32_t>(count);
    mQuickBytes->takeUnread(count + 1);
    mAt.offset += length + 1;
    mAt.column += length + 1;
    mChar = U'"';
    t.end = position();
    advance();
    return true;
}

void JSONScanner::scanString(Lexeme& t)
{
    if (scanQuickString(t))
        return;
    t.kind = TokenKind::String;
    t.textForm = Lexeme::TextForm::Written;
    std::u32string& text = t.text;
    std::u32string& value = t.value;
    text.clear();
    value.clear();
    // Set while the last value code point is a high surrogate from a \u escape.
    bool escapedHighPending = false;
    const auto appendValue = [&](char32_t c) {
        value.push_back(c);
        escapedHighPending = false;
    };
    text.push_back(U'"');
    advance();
    while (mChar != 0 && mChar != U'"') {
        text.push_back(mChar);
        if (mChar != U'\\') {
            appendValue(mChar);
            advance();
            continue;
        }
        advance();
        if (mChar == 0)
            throw UnterminatedStringException(position());
        const char32_t escape = mChar;
        const Position escapeAt = position();
        text.push_back(escape);
        switch (escape) {
        case U'"':
        case U'\\':
        case U'/': appendValue(escape); break;
        case U'b': appendValue(U'\b'); break;
        case U'f': appendValue(U'\f'); break;
        case U'n': appendValue(U'\n'); break;
        case U'r': appendValue(U'\r'); break;
        case U't': appendValue(U'\t'); break;
        case U'u': {
            StringBuilder hex;
            for (int i = 0; i < 4; ++i) {
                advance();
                if (mChar == 0)
                    throw UnterminatedStringException(position());
                text.push_back(mChar);
                hex.append(mChar);
            }
            const auto unit = static_cast<char32_t>(String(hex).parseHexInt());
            if (escapedHighPending && unit >= 0xDC00 && unit <= 0xDFFF) {
                // Two escapes forming a UTF-16 pair stand for one code point.
                value.back() = ((value.back() & 0x3FF) << 10 | (unit & 0x3FF)) + 0x10000;
                escapedHighPending = false;
            } else {
                appendValue(unit);
                escapedHighPending = unit >= 0xD800 && unit <= 0xDBFF;
            }
            break;
        }
        default: throw UnknownEscapeCharacterException(escape, escapeAt);
        }
        advance();
    }
    if (mChar == 0)
        throw UnterminatedStringException(position());
    text.push_back(U'"');
    t.end = position();
    advance();
}

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool JSONScanner::scanQuickNumber(Lexeme& t)
{
    if (!mQuickBytes)
        return false;
    const uint8_t* bytes = mQuickBytes->unreadBytes();
    const size_t available = mQuickBytes->available();
    const bool negative = mChar == U'-';
    // The current character, then the bytes of the digits that follow it.
    size_t n = 0;
    while (n < available && bytes[n] >= '0' && bytes[n] <= '9')
        ++n;
    const size_t digits = n + (negative ? 0 : 1);
    if (n == available || digits == 0)
        return false;
    const uint8_t stop = bytes[n];
    if (stop == 'e' || stop == 'E')
        return false;
    if (stop == '.') {
        // A real without an exponent: the text is taken whole and read as
        // the full path reads it.
        size_t end = n + 1;
        while (end < available && bytes[end] >= '0' && bytes[end] <= '9')
            ++end;
        if (end == available || bytes[end] == 'e' || bytes[end] == 'E')
            return false;
        std::string& text = mNumberText;
        text.assign(1, static_cast<char>(mChar));
        appendBytes(text, bytes, end);
        takeQuickRun(bytes, end);
        t.end = position();
        readReal(t);
        return true;
    }
    // At most 18 digits fit 64 bits signed whatever they are.
    if (digits > 18)
        return false;
    int64_t value = negative ? 0 : static_cast<int64_t>(mChar - U'0');
    for (size_t i = 0; i < n; ++i)
        value = value * 10 + static_cast<int64_t>(bytes[i] - '0');
    takeQuickRun(bytes, n);
    t.end = position();
    t.kind = TokenKind::Integer;
    t.textForm = Lexeme::TextForm::Number;
    t.integer = negative ? -value : value;
    return true;
}

void JSONScanner::takeQuickRun(const uint8_t* bytes, size_t count)
{
    if (count > 0) {
        mQuickBytes->takeUnread(count);
        mAt.offset += static_cast<int32_t>(count);
        mAt.column += static_cast<int32_t>(count);
        mChar = bytes[count - 1];
    }
    advance();
}

void JSONScanner::readReal(Lexeme& t)
{
    const std::string& text = mNumberText;
    t.kind = TokenKind::Real;
    t.textForm = Lexeme::TextForm::Written;
    // from_chars reads as strtod does (correctly rounded) and faster; it
    // leaves to strtod what it refuses: a lone sign or "e" and the values
    // out of range, which strtod makes infinities or denormals.
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), t.real);
    if (error != std::errc())
        t.real = strtod_l(text.c_str(), nullptr, cLocale());
    static_cast<void>(stop);
    t.text.resize(text.size());
    std::copy(text.begin(), text.end(), t.text.begin());
}

void JSONScanner::scanNumber(Lexeme& t)
{
    if (scanQuickNumber(t))
        return;
    // A number's characters are all ASCII.
    std::string& text = mNumberText;
    text.clear();
    const auto take = [&](char32_t c) { text.push_back(static_cast<char>(c)); };
    take(mChar);
    advance();
    const auto digits = [&] { takeWhile(isDigit, text); };
    const auto exponent = [&] {
        take(mChar);
        advance();
        if (mChar == U'+' || mChar == U'-') {
            take(mChar);
            advance();
        }
        digits();
    };
    digits();
    bool real = false;
    if (mChar == U'e' || mChar == U'E') {
        exponent();
        real = true;
    } else if (mChar == U'.') {
        take(mChar);
        advance();
        digits();
        if (mChar == U'e' || mChar == U'E')
            exponent();
        real = true;
    }
    t.end = position();
    if (real) {
        readReal(t);
        return;
    }
    // An optional '-', then digits: what fits 64 bits signed is a value.
    const char* const first = text.data();
    const char* const last = first + text.size();
    const auto [stop, error] = std::from_chars(first, last, t.integer);
    if (error != std::errc() || stop != last)
        throw InvalidNumberException(String(text), t.start);
    t.kind = TokenKind::Integer;
    t.textForm = Lexeme::TextForm::Number;
}

void JSONScanner::scanIdentifier(Lexeme& t)
{
    // Letters, digits, '_' and '.'.
    static constexpr auto identifierBytes = [] {
        std::array<bool, 128> table{};
        for (size_t b = 0; b < table.size(); ++b)
            table[b] =
                (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '.';
        return table;
    }();
    std::u32string& value = t.value;
    value.clear();
    takeWhile([](char32_t c) { return c < identifierBytes.size() && identifierBytes[c]; }, value);
    t.end = position();
    t.kind = TokenKind::String;
    t.textForm = Lexeme::TextForm::Bare;
    if (value.size() != 4 && value.size() != 5)
        return;
    const char32_t first = value[0];
    if (first == U'n' && t.isStringOf("null")) {
        t.kind = TokenKind::Null;
        t.textForm = Lexeme::TextForm::Fixed;
    } else if ((first == U't' && t.isStringOf("true")) || (first == U'f' && t.isStringOf("false"))) {
        t.kind = TokenKind::Boolean;
        t.textForm = Lexeme::TextForm::Fixed;
        t.boolean = first == U't';
    }
}

void JSONScanner::mark() { mMarks.push_back(mIndex); }

void JSONScanner::reset()
{
    if (mMarks.empty())
        return;
    mIndex = mMarks.back();
    mMarks.pop_back();
}

void JSONScanner::releaseMark()
{
    // The tokens after the current one stay to be replayed.
    if (!mMarks.empty())
        mMarks.pop_back();
}

} // namespace base::json_scanner
