#include "base/json_scanner/JSONScanner.h"

// Where the time of a read goes (a 2.5 MB document, bench/bench_compact.cpp,
// instructions counted): each character came through four virtual stream
// calls (a third of the read) and each token type test was a cast through
// the token bases (a fifth); both are gone for UTF-8 bytes in memory. What
// is left, in order: the per-character step with its position bookkeeping,
// a heap object per token and a String per string token, strings built a code
// point at a time, keys compared as Strings with text.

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

// ---------------------------------------------------------------- scanner

JSONScanner::JSONScanner(base::core::AbstractInputStream& input) : mInput(input)
{
    auto* bytes = dynamic_cast<base::core::VectorInputStream*>(&input);
    if (bytes && &bytes->getEncoding() == &base::core::TextEncoding::utf8())
        mAsciiBytes = bytes;
    // The first character sits at offset 0, line 1, column 1.
    if (!takeCodePoint(mChar))
        mChar = 0;
    else if (mChar == 0)
        throw UnrecognizedTokenException(0, position());
    next();
}

JSONScanner::~JSONScanner() = default;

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
    return true;
}

void JSONScanner::skipBlanks()
{
    // From UTF-8 bytes in memory, a run of blanks followed by ASCII is taken
    // in one loop, as advance would take it.
    if (mAsciiBytes && mPendingIndex > mPending.extra) {
        const uint8_t* bytes = mAsciiBytes->unreadBytes();
        const size_t available = mAsciiBytes->available();
        size_t taken = 0;
        while (isBlank(mChar) && taken < available && bytes[taken] != 0 && bytes[taken] < 0x80) {
            stepPast(mChar);
            mChar = bytes[taken++];
        }
        mAsciiBytes->takeUnread(taken);
    }
    while (isBlank(mChar))
        advance();
}

void JSONScanner::advance()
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

void JSONScanner::takeToken(SmartPtr<Token> token)
{
    mToken = std::move(token);
    if (!mMarks.empty()) {
        if (!dynamic_cast<EOSToken*>(mToken.get())) {
            mBuffer.push_back(mToken);
            mBufferIndex = static_cast<uint32_t>(mBuffer.size() - 1);
        }
    } else {
        mBuffer.clear();
        mBufferIndex = 0;
    }
}

void JSONScanner::next()
{
    if (!mBuffer.empty() && mBufferIndex + 1 < mBuffer.size()) {
        ++mBufferIndex;
        mToken = mBuffer[mBufferIndex];
        return;
    }
    mToken.reset();
    skipBlanks();
    const Position at = position();
    switch (mChar) {
    case 0: takeToken(SmartPtr<Token>(new EOSToken(at))); return;
    case U'"': takeToken(scanString()); return;
    case U'{':
        advance();
        takeToken(SmartPtr<Token>(new OpenBraceToken(at)));
        return;
    case U'}':
        advance();
        takeToken(SmartPtr<Token>(new CloseBraceToken(at)));
        return;
    case U'[':
        advance();
        takeToken(SmartPtr<Token>(new OpenSquareBracketToken(at)));
        return;
    case U']':
        advance();
        takeToken(SmartPtr<Token>(new CloseSquareBracketToken(at)));
        return;
    case U':':
        advance();
        takeToken(SmartPtr<Token>(new ColonToken(at)));
        return;
    case U',':
        advance();
        takeToken(SmartPtr<Token>(new CommaToken(at)));
        return;
    default: break;
    }
    if (mChar == U'-' || isDigit(mChar)) {
        takeToken(scanNumber());
        return;
    }
    if (isLetter(mChar) || mChar == U'_') {
        takeToken(scanIdentifier());
        return;
    }
    throw UnrecognizedTokenException(mChar, at);
}

SmartPtr<JSONScanner::Token> JSONScanner::scanQuickString()
{
    if (!mAsciiBytes || mPendingIndex <= mPending.extra)
        return nullptr;
    const uint8_t* bytes = mAsciiBytes->unreadBytes();
    const size_t available = mAsciiBytes->available();
    size_t count = 0;
    for (;; ++count) {
        if (count == available)
            return nullptr;
        const uint8_t b = bytes[count];
        if (b == '"')
            break;
        // Escapes, other characters and what moves the position otherwise
        // take the full path.
        if (b == '\\' || b >= 0x80 || b == '\n' || b == '\t' || b == 0)
            return nullptr;
    }
    const Position start = position();
    const auto length = static_cast<int32_t>(count);
    base::core::StringBuffer* text = base::core::StringBuffer::allocate(length + 2);
    char32_t* quoted = text->writableData();
    quoted[0] = U'"';
    for (size_t i = 0; i < count; ++i)
        quoted[i + 1] = bytes[i];
    quoted[count + 1] = U'"';
    // The content and the closing quote, which becomes the current character.
    mAsciiBytes->takeUnread(count + 1);
    mOffset += length + 1;
    mColumn += length + 1;
    mChar = U'"';
    const Position end = position();
    advance();
    return SmartPtr<Token>(new StringLiteralToken(start, end, String(quoted + 1, length), String::adopt(text)));
}

SmartPtr<JSONScanner::Token> JSONScanner::scanString()
{
    if (SmartPtr<Token> quick = scanQuickString())
        return quick;
    const Position start = position();
    StringBuilder text;
    std::u32string value;
    // Set while the last value code point is a high surrogate from a \u escape.
    bool escapedHighPending = false;
    const auto appendValue = [&](char32_t c) {
        value.push_back(c);
        escapedHighPending = false;
    };
    text.append(U'"');
    advance();
    while (mChar != 0 && mChar != U'"') {
        text.append(mChar);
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
        text.append(escape);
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
                text.append(mChar);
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
    text.append(U'"');
    const Position end = position();
    advance();
    return SmartPtr<Token>(
        new StringLiteralToken(start, end, String(value.data(), static_cast<int32_t>(value.size())), String(text)));
}

SmartPtr<JSONScanner::Token> JSONScanner::scanNumber()
{
    const Position start = position();
    StringBuilder text;
    text.append(mChar);
    advance();
    const auto digits = [&] {
        while (isDigit(mChar)) {
            text.append(mChar);
            advance();
        }
    };
    const auto exponent = [&] {
        text.append(mChar);
        advance();
        if (mChar == U'+' || mChar == U'-') {
            text.append(mChar);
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
        text.append(mChar);
        advance();
        digits();
        if (mChar == U'e' || mChar == U'E')
            exponent();
        real = true;
    }
    const Position end = position();
    const String literal(text);
    if (real)
        return SmartPtr<Token>(new RealLiteralToken(start, end, literal, literal.parseDouble()));
    int64_t value;
    try {
        value = literal.parseInt64();
    } catch (const base::core::NumberFormatException&) {
        throw InvalidNumberException(literal, start);
    }
    if (value >= -128 && value <= 127)
        return SmartPtr<Token>(new ByteLiteralToken(start, end, value));
    if (value >= -32768 && value <= 32767)
        return SmartPtr<Token>(new Int16LiteralToken(start, end, value));
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return SmartPtr<Token>(new Int32LiteralToken(start, end, value));
    return SmartPtr<Token>(new Int64LiteralToken(start, end, value));
}

SmartPtr<JSONScanner::Token> JSONScanner::scanIdentifier()
{
    const Position start = position();
    StringBuilder b;
    while (isLetter(mChar) || isDigit(mChar) || mChar == U'_' || mChar == U'.') {
        b.append(mChar);
        advance();
    }
    const Position end = position();
    const String identifier(b);
    if (identifier.equals("null"))
        return SmartPtr<Token>(new NullToken(start, end));
    if (identifier.equals("true"))
        return SmartPtr<Token>(new BooleanLiteralToken(start, end, true));
    if (identifier.equals("false"))
        return SmartPtr<Token>(new BooleanLiteralToken(start, end, false));
    return SmartPtr<Token>(new StringLiteralToken(start, end, identifier, identifier));
}

void JSONScanner::mark()
{
    if (mBuffer.empty()) {
        mBuffer.push_back(mToken);
        mBufferIndex = 0;
        mMarks.push_back(0);
        return;
    }
    mMarks.push_back(mBufferIndex);
}

void JSONScanner::reset()
{
    if (mMarks.empty())
        return;
    mBufferIndex = mMarks.back();
    mMarks.pop_back();
    mToken = mBuffer[mBufferIndex];
}

void JSONScanner::releaseMark()
{
    if (mMarks.empty())
        return;
    mMarks.pop_back();
    if (mMarks.empty() && mBufferIndex + 1 >= mBuffer.size()) {
        mBuffer.clear();
        mBufferIndex = 0;
    }
}

} // namespace base::json_scanner
