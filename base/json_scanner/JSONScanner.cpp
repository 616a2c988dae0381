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
// quick paths test one pointer (about a tenth of a read). Then the scanner
// still took two thirds of a read, 250 instructions a token: a token of
// UTF-8 bytes in memory is now scanned in one pass inlined in next, the
// position in registers (scanQuick; lambdas that capture it must be inlined,
// or it lives in memory); string values, identifiers and reals' texts are
// views of the input instead of UTF-32 copies; strings and runs of blanks are
// searched sixteen bytes at a time; reals of up to 15 digits are one exact
// division (a read went from 122 M to 91 M instructions). Then the reader
// takes the writer's fixed runs of tokens (object headers, a key's colon,
// references, closing braces) in one skipPast, and sees a value's or list
// item's first key with identifierAhead instead of a mark and a replay: a
// tenth faster in time, about the same instructions (the blanks and the
// positions are the same work whoever skips them; the gain is in fewer
// slots and kind switches and their branches). What was left, about 200
// instructions a token: blank runs with their line and column, the token
// switch and its slot, the reader's key parsing, the model's own work. Now
// the quick paths keep no line or column at all: a token from bytes in
// memory holds the byte pointers of its start and end, which become
// positions only when its token object is made or before the full path
// moves the scanner's own position past them (sync); runs of blanks are a
// search for the first other byte. Then lookPast took most of what was left
// of the scanner's time matching its pattern token by token: a Pattern now
// keeps, for each run of tokens between captures, the bytes the run took
// where it matched (a few variants, one per indentation depth) and compares
// those sixteen at a time first, and the reader looks past a comma and the
// key its class's plan expects, a list item's comma and header, and a whole
// reference, each taken by the step that reads it (a read went from 62 M to
// 47 M instructions, the scan of tokens alone unchanged but for numbers,
// whose digits are now summed in the one pass that finds their end).

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

String u32Text(const std::u32string& text) { return String(text.data(), static_cast<int32_t>(text.size())); }

String asciiText(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return String();
    base::core::StringBuffer* buffer = base::core::StringBuffer::allocate(static_cast<int32_t>(count));
    std::copy(bytes, bytes + count, buffer->writableData());
    return String::adopt(buffer);
}

} // namespace

bool JSONScanner::Lexeme::isCodePointsOf(std::string_view ascii) const
{
    return std::equal(mValue.begin(), mValue.end(), ascii.begin(), ascii.end(),
                      [](char32_t c, char a) { return c == static_cast<unsigned char>(a); });
}

String JSONScanner::Lexeme::stringValue() const
{
    if (mAscii)
        return asciiText(mAscii, mAsciiLength);
    return u32Text(mValue);
}

SmartPtr<JSONScanner::Token> JSONScanner::makeToken(const Lexeme& t)
{
    const Position at = t.mStart;
    switch (t.kind) {
    case TokenKind::EndOfStream: return SmartPtr<Token>(new EOSToken(at));
    case TokenKind::OpenBrace: return SmartPtr<Token>(new OpenBraceToken(at));
    case TokenKind::CloseBrace: return SmartPtr<Token>(new CloseBraceToken(at));
    case TokenKind::OpenSquareBracket: return SmartPtr<Token>(new OpenSquareBracketToken(at));
    case TokenKind::CloseSquareBracket: return SmartPtr<Token>(new CloseSquareBracketToken(at));
    case TokenKind::Colon: return SmartPtr<Token>(new ColonToken(at));
    case TokenKind::Comma: return SmartPtr<Token>(new CommaToken(at));
    case TokenKind::Null: return SmartPtr<Token>(new NullToken(at, t.mEnd));
    case TokenKind::Boolean: return SmartPtr<Token>(new BooleanLiteralToken(at, t.mEnd, t.boolean));
    case TokenKind::String: {
        const String value = t.stringValue();
        String text = value;
        if (t.textForm == Lexeme::TextForm::Written)
            text = u32Text(t.mText);
        else if (t.textForm == Lexeme::TextForm::Quoted)
            text = StringBuilder().append(U'"').append(value).append(U'"').toString();
        return SmartPtr<Token>(new StringLiteralToken(at, t.mEnd, value, text));
    }
    case TokenKind::Real: {
        const String text = t.mAscii ? asciiText(t.mAscii, t.mAsciiLength) : u32Text(t.mText);
        return SmartPtr<Token>(new RealLiteralToken(at, t.mEnd, text, t.real));
    }
    case TokenKind::Integer:
        if (t.isIntegerOf<int8_t>())
            return SmartPtr<Token>(new ByteLiteralToken(at, t.mEnd, t.integer));
        if (t.isIntegerOf<int16_t>())
            return SmartPtr<Token>(new Int16LiteralToken(at, t.mEnd, t.integer));
        if (t.isIntegerOf<int32_t>())
            return SmartPtr<Token>(new Int32LiteralToken(at, t.mEnd, t.integer));
        return SmartPtr<Token>(new Int64LiteralToken(at, t.mEnd, t.integer));
    }
    return nullptr;
}

// ---------------------------------------------------------------- scanner

namespace {

// Letters, digits, '_' and '.': the characters of an identifier after its
// first.
constexpr auto kIdentifierBytes = [] {
    std::array<bool, 256> table{};
    for (size_t b = 0; b < 128; ++b)
        table[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '.';
    return table;
}();

bool isIdentifierCharacter(char32_t c) { return c < 128 && kIdentifierBytes[c]; }

// A byte that a quick step can take as the next current character: ASCII
// and not 0 (which is refused on the full path).
bool isQuickByte(uint8_t b) { return static_cast<uint8_t>(b - 1) < 0x7F; }

// The first byte of bytes[0, count) that ends a string's quick path: the
// closing quote, an escape, a line end or tab (which move the position
// otherwise), 0, or a byte of a longer character; count if there is none.
[[gnu::always_inline]] inline size_t quickStringRun(const uint8_t* bytes, size_t count)
{
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i zero = _mm_setzero_si128();
    for (; n + 16 <= count; n += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lineFeed), _mm_cmpeq_epi8(block, tab)),
                                      _mm_cmpeq_epi8(block, zero)));
        // The high bit marks the bytes of longer characters.
        const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(stops, block)));
        if (mask != 0)
            return n + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    static constexpr auto stops = [] {
        std::array<bool, 256> table{};
        for (const uint8_t b : {uint8_t{'"'}, uint8_t{'\\'}, uint8_t{'\n'}, uint8_t{'\t'}, uint8_t{0}})
            table[b] = true;
        for (size_t b = 0x80; b < 256; ++b)
            table[b] = true;
        return table;
    }();
    while (n < count && !stops[bytes[n]])
        ++n;
    return n;
}

// The first byte of [p, last) that is no blank, or last.
[[gnu::always_inline]] inline const uint8_t* firstOtherThanBlank(const uint8_t* p, const uint8_t* last)
{
    // Most runs are one space between tokens.
    if (p != last && !isBlank(*p))
        return p;
#if defined(__SSE2__)
    for (; last - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blanks = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
        if (const uint32_t others = ~static_cast<uint32_t>(_mm_movemask_epi8(blanks)) & 0xFFFFu; others != 0)
            return p + __builtin_ctz(others);
    }
#endif
    while (p != last && isBlank(*p))
        ++p;
    return p;
}

// Moves the current character c past the blanks from it on to the first
// other character; p is the byte after c. False, having moved as far as it
// could, where a byte that is no quick byte, or the end, stands first (the
// full path takes the rest).
[[gnu::always_inline]] inline bool skipQuickBlanks(char32_t& c, const uint8_t*& p, const uint8_t* last)
{
    if (!isBlank(c))
        return true;
    const uint8_t* const other = firstOtherThanBlank(p, last);
    if (other == last || !isQuickByte(*other)) {
        if (other != p) {
            c = other[-1];
            p = other;
        }
        return false;
    }
    c = *other;
    p = other + 1;
    return true;
}

// How many line feeds bytes[0, count) holds.
size_t lineFeedsIn(const uint8_t* bytes, size_t count)
{
    size_t lines = 0;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        lines += static_cast<size_t>(
            __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))))));
    }
#endif
    for (; i < count; ++i)
        lines += bytes[i] == '\n' ? 1 : 0;
    return lines;
}

// Moves at, the position of the character first, past it and the ASCII
// characters bytes[0, count - 1) to bytes[count - 1] (count > 0).
void stepThrough(JSONScanner::Position& at, char32_t first, const uint8_t* bytes, size_t count)
{
    constexpr int32_t tab = JSONScanner::TAB_WIDTH;
    at.offset += static_cast<int32_t>(count);
    const uint8_t* const end = bytes + count - 1;
    const uint8_t* from = bytes;
    if (const auto* lastFeed = static_cast<const uint8_t*>(memrchr(bytes, '\n', count - 1))) {
        at.line += static_cast<int32_t>(lineFeedsIn(bytes, static_cast<size_t>(lastFeed - bytes)) + 1) +
                   (first == U'\n' ? 1 : 0);
        at.column = 1;
        from = lastFeed + 1;
    } else if (first == U'\n') {
        ++at.line;
        at.column = 1;
    } else if (first == U'\t') {
        at.column = (at.column - 1) / tab * tab + tab + 1;
    } else {
        ++at.column;
    }
    // The columns of the last line's characters, a run between tabs at a time.
    while (from != end) {
        const auto* nextTab = static_cast<const uint8_t*>(std::memchr(from, '\t', static_cast<size_t>(end - from)));
        if (!nextTab) {
            at.column += static_cast<int32_t>(end - from);
            break;
        }
        at.column += static_cast<int32_t>(nextTab - from);
        at.column = (at.column - 1) / tab * tab + tab + 1;
        from = nextTab + 1;
    }
}

// The value of a real's text of at most kShortRealDigits digits with a '.'
// and no exponent, its digits summed as an integer (exact in a double) over
// a power of ten that is exact too: one division, correctly rounded as
// from_chars reads it.
constexpr size_t kShortRealDigits = 15;

double shortReal(uint64_t digits, size_t fractionDigits, bool negative)
{
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double value = static_cast<double>(digits) / powersOfTen[fractionDigits];
    return negative ? -value : value;
}

} // namespace

JSONScanner::JSONScanner(base::core::AbstractInputStream& input) : mInput(input), mSlots(1)
{
    auto* bytes = dynamic_cast<base::core::VectorInputStream*>(&input);
    if (bytes && &bytes->getEncoding() == &base::core::TextEncoding::utf8())
        mAsciiBytes = mQuickBytes = bytes;
    // The first character sits at offset 0, line 1, column 1.
    const bool any = takeCodePoint(mChar);
    if (!any)
        mChar = 0;
    noteSynced();
    if (any && mChar == 0)
        throw UnrecognizedTokenException(0, position());
    next();
}

JSONScanner::~JSONScanner() = default;

JSONScanner::Token* JSONScanner::getCurrentToken() const
{
    const Lexeme& t = current();
    if (!t.mObject) {
        resolvePositions(mIndex);
        t.mObject = makeToken(t);
    }
    return t.mObject.get();
}

JSONScanner::Position JSONScanner::positionAt(const uint8_t* at) const
{
    if (at != mSyncedAt) {
        stepThrough(mAt, mSyncedChar, mSyncedAt, static_cast<size_t>(at - mSyncedAt));
        mSyncedChar = at[-1];
        mSyncedAt = at;
    }
    return mAt;
}

void JSONScanner::resolvePositions(uint32_t last) const
{
    // Slots hold tokens in the order of the text, and each pending position
    // is at or after the sync point. Those before mFirstPending have theirs;
    // the newest may still be being scanned, so it is looked at again.
    for (uint32_t i = mFirstPending; i <= last && i < mCount; ++i) {
        const Lexeme& t = mSlots[i];
        if (t.mStartAt) {
            t.mStart = positionAt(t.mStartAt);
            t.mStartAt = nullptr;
        }
        if (t.mEndAt) {
            t.mEnd = positionAt(t.mEndAt);
            t.mEndAt = nullptr;
        }
    }
    if (mCount != 0)
        mFirstPending = std::max(mFirstPending, std::min(last + 1, mCount - 1));
}

void JSONScanner::syncFully() const
{
    if (mCount != 0)
        resolvePositions(mCount - 1);
    positionAt(mAsciiBytes->unreadBytes());
}

void JSONScanner::endHere(Lexeme& t)
{
    if (mQuickBytes) {
        t.mEndAt = mQuickBytes->unreadBytes();
    } else {
        t.mEndAt = nullptr;
        t.mEnd = position();
    }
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

void JSONScanner::advanceFully()
{
    if (mChar == 0)
        return;
    // The end does not move the position (nor sync it).
    if (mQuickBytes && mQuickBytes->available() == 0) {
        mChar = 0;
        return;
    }
    sync();
    const char32_t previous = mChar;
    if (!takeCodePoint(mChar)) {
        mChar = 0;
        return;
    }
    stepPast(previous);
    noteSynced();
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
                noteSynced();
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
    t.mStartAt = t.mEndAt = nullptr;
    return t;
}

inline bool JSONScanner::scanQuick(Lexeme& t)
{
    base::core::VectorInputStream& in = *mQuickBytes;
    const uint8_t* const first = in.unreadBytes();
    const uint8_t* const last = first + in.available();
    // The current character c; p is the byte after it. Written back to the
    // members before any other call.
    const uint8_t* p = first;
    char32_t c = mChar;
    const auto commit = [&]() __attribute__((always_inline))
    {
        mChar = c;
        in.takeUnread(static_cast<size_t>(p - first));
    };
    if (!skipQuickBlanks(c, p, last)) {
        commit();
        return false;
    }
    // Where the token starts; scanFully forgets it if the quick path
    // declines.
    t.mStartAt = p;
    // The token is c and the bytes [p, end): its last character becomes the
    // current one, where the token ends, and the scanner moves past it.
    // (Numbers and identifiers end where the scanner then stands, as on the
    // full path: endHere.)
    const auto take = [&](const uint8_t* end) __attribute__((always_inline))
    {
        t.mEndAt = end;
        if (end != last && isQuickByte(*end)) {
            c = *end;
            p = end + 1;
            commit();
            return;
        }
        if (end != p)
            c = end[-1];
        p = end;
        commit();
        advanceFully();
    };
    t.textForm = Lexeme::TextForm::Fixed;
    switch (c) {
    case U'{':
        t.kind = TokenKind::OpenBrace;
        take(p);
        return true;
    case U'}':
        t.kind = TokenKind::CloseBrace;
        take(p);
        return true;
    case U'[':
        t.kind = TokenKind::OpenSquareBracket;
        take(p);
        return true;
    case U']':
        t.kind = TokenKind::CloseSquareBracket;
        take(p);
        return true;
    case U':':
        t.kind = TokenKind::Colon;
        take(p);
        return true;
    case U',':
        t.kind = TokenKind::Comma;
        take(p);
        return true;
    case U'"': {
        // Up to the closing quote, when nothing in between takes the full
        // path.
        const size_t count = quickStringRun(p, static_cast<size_t>(last - p));
        if (p + count == last || p[count] != '"')
            break;
        t.kind = TokenKind::String;
        t.textForm = Lexeme::TextForm::Quoted;
        t.mAscii = p;
        t.mAsciiLength = count;
        take(p + count + 1);
        return true;
    }
    default: break;
    }
    // The rest start with an ASCII current character, which is the byte
    // before p: the text of a number or identifier is a run of the input.
    if (c == 0 || c >= 0x80 || p[-1] != c) {
        commit();
        return false;
    }
    if (c == U'-' || isDigit(c)) {
        // An integer of at most 18 digits, or a real without an exponent,
        // with a byte after it. The digits are summed as they are passed
        // (modulo 2^64; the sum counts only where there are few enough).
        const bool negative = c == U'-';
        uint64_t sum = negative ? 0 : static_cast<uint64_t>(c - U'0');
        const uint8_t* end = p;
        for (; end != last && isDigit(*end); ++end)
            sum = sum * 10 + static_cast<uint64_t>(*end - '0');
        const size_t digits = static_cast<size_t>(end - p) + (negative ? 0 : 1);
        if (end == last || digits == 0 || *end == 'e' || *end == 'E') {
            commit();
            return false;
        }
        if (*end == '.') {
            const uint8_t* const fraction = ++end;
            for (; end != last && isDigit(*end); ++end)
                sum = sum * 10 + static_cast<uint64_t>(*end - '0');
            if (end == last || *end == 'e' || *end == 'E') {
                commit();
                return false;
            }
            const uint8_t* const text = p - 1;
            const auto length = static_cast<size_t>(end - text);
            t.kind = TokenKind::Real;
            t.textForm = Lexeme::TextForm::Written;
            t.mAscii = text;
            t.mAsciiLength = length;
            const auto fractionDigits = static_cast<size_t>(end - fraction);
            if (digits + fractionDigits <= kShortRealDigits)
                t.real = shortReal(sum, fractionDigits, negative);
            else
                readReal(t, reinterpret_cast<const char*>(text), length);
            take(end);
            endHere(t);
            return true;
        }
        // At most 18 digits fit 64 bits signed whatever they are.
        if (digits > 18) {
            commit();
            return false;
        }
        const auto value = static_cast<int64_t>(sum);
        t.kind = TokenKind::Integer;
        t.textForm = Lexeme::TextForm::Number;
        t.integer = negative ? -value : value;
        take(end);
        endHere(t);
        return true;
    }
    if (isLetter(c) || c == U'_') {
        const uint8_t* end = p;
        while (end != last && kIdentifierBytes[*end])
            ++end;
        // A longer character after it may decode to one that goes on with
        // the identifier.
        if (end != last && *end >= 0x80) {
            commit();
            return false;
        }
        t.kind = TokenKind::String;
        t.textForm = Lexeme::TextForm::Bare;
        t.mAscii = p - 1;
        t.mAsciiLength = static_cast<size_t>(end - p) + 1;
        take(end);
        endHere(t);
        classifyIdentifier(t);
        return true;
    }
    commit();
    return false;
}

void JSONScanner::next()
{
    if (mIndex + 1 < mCount) {
        ++mIndex;
        return;
    }
    // The end of the stream repeats without being scanned again.
    if (mAtEnd)
        return;
    scanNext();
}

namespace {

// A capture of lookPast at the current character c (no blank), p the byte
// after it: a string as scanQuick takes it.
[[gnu::always_inline]] inline bool captureString(char32_t& c, const uint8_t*& p, const uint8_t* last,
                                                 JSONScanner::Captured& out)
{
    if (c != U'"')
        return false;
    const size_t count = quickStringRun(p, static_cast<size_t>(last - p));
    if (p + count == last || p[count] != '"')
        return false;
    out.text = {reinterpret_cast<const char*>(p), count};
    p += count + 1;
    if (p == last || !isQuickByte(*p))
        return false;
    c = *p++;
    return true;
}

// An integer as scanQuick takes it, ended by a byte that goes on with no
// number.
[[gnu::always_inline]] inline bool captureInteger(char32_t& c, const uint8_t*& p, const uint8_t* last,
                                                  JSONScanner::Captured& out)
{
    const bool negative = c == U'-';
    if (!negative && !isDigit(c))
        return false;
    const uint8_t* digitsEnd = p;
    while (digitsEnd != last && isDigit(*digitsEnd))
        ++digitsEnd;
    const size_t digits = static_cast<size_t>(digitsEnd - p) + (negative ? 0 : 1);
    if (digitsEnd == last || digits == 0 || digits > 18 || !isQuickByte(*digitsEnd) ||
        isIdentifierCharacter(*digitsEnd))
        return false;
    int64_t value = negative ? 0 : static_cast<int64_t>(c - U'0');
    for (; p != digitsEnd; ++p)
        value = value * 10 + static_cast<int64_t>(*p - '0');
    out.integer = negative ? -value : value;
    c = *p++;
    return true;
}

// Moves the current character c, p the byte after it, past the tokens of
// pattern (JSONScanner::skipPast): false where the text differs or leaves
// the quick bytes, having moved part of the way.
[[gnu::always_inline]] inline bool matchAhead(std::string_view pattern, char32_t& c, const uint8_t*& p,
                                              const uint8_t* last, JSONScanner::Captured* captures = nullptr)
{
    const char* const end = pattern.data() + pattern.size();
    for (const char* token = pattern.data(); token != end;) {
        if (*token == ' ') {
            ++token;
            continue;
        }
        if (!skipQuickBlanks(c, p, last))
            return false;
        if (*token == '"' && token + 1 != end && token[1] != ' ') {
            // A string without escapes, its text as written: as scanQuick
            // takes it, with a byte after it.
            const char* close = token + 1;
            while (close != end && *close != ' ')
                ++close;
            const auto length = static_cast<size_t>(close - token) - 2;
            const auto* text = reinterpret_cast<const uint8_t*>(token + 1);
            if (close[-1] != '"' || c != U'"' || quickStringRun(text, length) != length ||
                static_cast<size_t>(last - p) < length + 2 || std::memcmp(p, text, length) != 0 || p[length] != '"' ||
                !isQuickByte(p[length + 1]))
                return false;
            p += length + 1;
            c = *p++;
            token = close;
            continue;
        }
        if (captures && *token == '"') {
            if (!captureString(c, p, last, *captures++))
                return false;
            ++token;
            continue;
        }
        if (captures && *token == '#') {
            if (!captureInteger(c, p, last, *captures++))
                return false;
            ++token;
            continue;
        }
        // The token stands at c and the bytes after it, with one more to
        // become the current character. Each token is one punctuation
        // character or an identifier, which ends where the scanner would
        // end it.
        const bool word = isLetter(static_cast<unsigned char>(*token)) || *token == '_';
        if (c != static_cast<unsigned char>(*token++))
            return false;
        for (; word && token != end && *token != ' '; ++token) {
            if (p == last || *p != static_cast<unsigned char>(*token))
                return false;
            ++p;
        }
        if (p == last || !isQuickByte(*p) || (word && isIdentifierCharacter(*p)))
            return false;
        c = *p++;
    }
    return true;
}

} // namespace

std::string_view JSONScanner::identifierAhead() const
{
    if (!canLookAhead())
        return {};
    char32_t c = mChar;
    const uint8_t* p = mQuickBytes->unreadBytes();
    const uint8_t* const last = p + mQuickBytes->available();
    if (!skipQuickBlanks(c, p, last) || !(isLetter(c) || c == U'_') || p[-1] != c)
        return {};
    // c is the byte before p (as in scanQuick).
    const uint8_t* end = p;
    while (end != last && kIdentifierBytes[*end])
        ++end;
    if (end == last || !isQuickByte(*end))
        return {};
    return {reinterpret_cast<const char*>(p - 1), static_cast<size_t>(end - p) + 1};
}

inline bool JSONScanner::matchPast(std::string_view pattern, Captured* captures, char32_t& c, size_t& taken) const
{
    if (!mMarks.empty() || !canLookAhead())
        return false;
    c = mChar;
    const uint8_t* const first = mQuickBytes->unreadBytes();
    const uint8_t* p = first;
    if (!matchAhead(pattern, c, p, first + mQuickBytes->available(), captures))
        return false;
    taken = static_cast<size_t>(p - first);
    return true;
}

namespace {

// Whether the length bytes at p, before last, are the learned ones (a
// buffer of whole 16-byte blocks).
[[gnu::always_inline]] inline bool sameBytes(const uint8_t* p, const uint8_t* learned, size_t length,
                                             const uint8_t* last)
{
#if defined(__SSE2__)
    const size_t blocks = (length + 15) / 16;
    if (static_cast<size_t>(last - p) >= blocks * 16) {
        for (size_t b = 0; b + 1 < blocks; ++b) {
            const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b * 16));
            const __m128i known = _mm_load_si128(reinterpret_cast<const __m128i*>(learned + b * 16));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(text, known)) != 0xFFFF)
                return false;
        }
        const size_t b = blocks - 1;
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b * 16));
        const __m128i known = _mm_load_si128(reinterpret_cast<const __m128i*>(learned + b * 16));
        const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, known)));
        const uint32_t wanted = (1u << (length - b * 16)) - 1;
        return (equal & wanted) == wanted;
    }
#endif
    return std::memcmp(p, learned, length) == 0;
}

} // namespace

JSONScanner::Pattern::Pattern(std::string_view text) : mText(text)
{
    // The tokens as matchAhead cuts them: a capture is one character where
    // a token starts; runs lie between.
    size_t runBegin = 0;
    size_t captures = 0;
    for (size_t i = 0; i < mText.size();) {
        const char c = mText[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '"' && i + 1 != mText.size() && mText[i + 1] != ' ') {
            // A string to match as written.
            while (i < mText.size() && mText[i] != ' ')
                ++i;
            continue;
        }
        if (c == '"' || c == '#') {
            if (captures == MAXIMUM_CAPTURES) {
                mRunCount = 0;
                return;
            }
            mRuns[captures].begin = runBegin;
            mRuns[captures].size = i - runBegin;
            mCaptureKinds[captures++] = c;
            runBegin = ++i;
            continue;
        }
        const bool word = isLetter(static_cast<unsigned char>(c)) || c == '_';
        ++i;
        while (word && i < mText.size() && mText[i] != ' ')
            ++i;
    }
    mRuns[captures].begin = runBegin;
    mRuns[captures].size = mText.size() - runBegin;
    mRunCount = captures + 1;
}

inline bool JSONScanner::takeLearned(Pattern::Run& run, char32_t& c, const uint8_t*& p, const uint8_t* last)
{
    if (run.size == 0)
        return true;
    // The variant that matched last first: runs of one shape follow one
    // another.
    for (size_t i = 0; i < Pattern::VARIANTS; ++i) {
        const size_t v = (run.lastMatched + i) % Pattern::VARIANTS;
        const Pattern::Learned& known = run.learned[v];
        const size_t length = std::min<size_t>(known.length, Pattern::MAXIMUM_LEARNED_BYTES);
        if (length != 0 && known.first == c && static_cast<size_t>(last - p) >= length &&
            sameBytes(p, known.bytes.data(), length, last)) {
            p += length;
            c = p[-1];
            run.lastMatched = static_cast<uint8_t>(v);
            return true;
        }
    }
    return false;
}

bool JSONScanner::matchRun(Pattern& pattern, size_t r, char32_t& c, const uint8_t*& p, const uint8_t* last)
{
    Pattern::Run& run = pattern.mRuns[r];
    const char32_t first = c;
    const uint8_t* const from = p;
    if (!matchAhead(std::string_view(pattern.mText).substr(run.begin, run.size), c, p, last))
        return false;
    // Every run takes at least the byte after its last token.
    const auto length = static_cast<size_t>(p - from);
    if (length != 0 && length <= Pattern::MAXIMUM_LEARNED_BYTES) {
        run.lastMatched = run.nextToReplace;
        Pattern::Learned& learned = run.learned[run.nextToReplace];
        run.nextToReplace = static_cast<uint8_t>((run.nextToReplace + 1) % Pattern::VARIANTS);
        learned.first = first;
        learned.length = static_cast<uint8_t>(length);
        learned.bytes.fill(0);
        std::memcpy(learned.bytes.data(), from, length);
    }
    return true;
}

inline bool JSONScanner::matchPast(Pattern& pattern, Captured* captures, char32_t& c, size_t& taken) const
{
    if (!mMarks.empty() || !canLookAhead() || pattern.mRunCount == 0)
        return false;
    c = mChar;
    const uint8_t* const first = mQuickBytes->unreadBytes();
    const uint8_t* const last = first + mQuickBytes->available();
    const uint8_t* p = first;
    for (size_t r = 0; r < pattern.mRunCount; ++r) {
        if (r > 0) {
            // As matchAhead takes a capture.
            Captured& out = captures[r - 1];
            if (!skipQuickBlanks(c, p, last) ||
                !(pattern.mCaptureKinds[r - 1] == '"' ? captureString(c, p, last, out)
                                                      : captureInteger(c, p, last, out)))
                return false;
        }
        if (!takeLearned(pattern.mRuns[r], c, p, last) && !matchRun(pattern, r, c, p, last))
            return false;
    }
    taken = static_cast<size_t>(p - first);
    return true;
}

bool JSONScanner::lookPast(Pattern& pattern, Captures& captures)
{
    return matchPast(pattern, captures.data(), mLookedChar, mLookedBytes);
}

bool JSONScanner::skipPast(std::string_view pattern)
{
    char32_t c = 0;
    size_t taken = 0;
    if (!matchPast(pattern, nullptr, c, taken))
        return false;
    mChar = c;
    mQuickBytes->takeUnread(taken);
    scanNext();
    return true;
}

bool JSONScanner::lookPast(std::string_view pattern, Captures& captures)
{
    return matchPast(pattern, captures.data(), mLookedChar, mLookedBytes);
}

void JSONScanner::takeLooked()
{
    mChar = mLookedChar;
    mQuickBytes->takeUnread(mLookedBytes);
    scanNext();
}

void JSONScanner::scanFully(Lexeme& t)
{
    t.mStartAt = t.mEndAt = nullptr;
    t.textForm = Lexeme::TextForm::Fixed;
    if (mChar == 0 && mQuickBytes) {
        // The end stands where the last character did: no need to sync.
        t.kind = TokenKind::EndOfStream;
        t.mStartAt = t.mEndAt = mQuickBytes->unreadBytes();
        mAtEnd = true;
        return;
    }
    sync();
    while (isBlank(mChar))
        advance();
    t.mStart = t.mEnd = position();
    const auto single = [&](TokenKind kind) {
        t.kind = kind;
        advance();
    };
    switch (mChar) {
    case 0:
        t.kind = TokenKind::EndOfStream;
        mAtEnd = true;
        return;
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
    throw UnrecognizedTokenException(mChar, t.mStart);
}

void JSONScanner::scanString(Lexeme& t)
{
    t.kind = TokenKind::String;
    t.textForm = Lexeme::TextForm::Written;
    std::u32string& text = t.mText;
    std::u32string& value = t.mValue;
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
    t.mEnd = position();
    advance();
}

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

void JSONScanner::readReal(Lexeme& t, const char* text, size_t length)
{
    // from_chars reads as strtod does (correctly rounded) and faster; it
    // leaves to strtod what it refuses: a lone sign or "e" and the values
    // out of range, which strtod makes infinities or denormals.
    const auto [stop, error] = std::from_chars(text, text + length, t.real);
    if (error != std::errc())
        t.real = strtod_l(std::string(text, length).c_str(), nullptr, cLocale());
    static_cast<void>(stop);
}

void JSONScanner::scanNumber(Lexeme& t)
{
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
    t.mEnd = position();
    if (real) {
        t.kind = TokenKind::Real;
        t.textForm = Lexeme::TextForm::Written;
        readReal(t, text.data(), text.size());
        t.mText.assign(text.begin(), text.end());
        return;
    }
    // An optional '-', then digits: what fits 64 bits signed is a value.
    const char* const first = text.data();
    const char* const last = first + text.size();
    const auto [stop, error] = std::from_chars(first, last, t.integer);
    if (error != std::errc() || stop != last)
        throw InvalidNumberException(String(text), t.mStart);
    t.kind = TokenKind::Integer;
    t.textForm = Lexeme::TextForm::Number;
}

void JSONScanner::scanIdentifier(Lexeme& t)
{
    std::u32string& value = t.mValue;
    value.clear();
    takeWhile(isIdentifierCharacter, value);
    t.mEnd = position();
    t.kind = TokenKind::String;
    t.textForm = Lexeme::TextForm::Bare;
    classifyIdentifier(t);
}

void JSONScanner::classifyIdentifier(Lexeme& t)
{
    if (t.isStringOf("null")) {
        t.kind = TokenKind::Null;
        t.textForm = Lexeme::TextForm::Fixed;
    } else if (t.isStringOf("true") || t.isStringOf("false")) {
        t.boolean = t.isStringOf("true");
        t.kind = TokenKind::Boolean;
        t.textForm = Lexeme::TextForm::Fixed;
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
