/*
 * Turns nested begin and end calls, and the values between them, into indented text in a byte
 * buffer. Writers call indentText for the line's indentation, get space from room, then advance
 * mSize and mColumn by what they wrote. The stacks mContexts, mFirstItems and mFirstProperties
 * decide where separators go, so begin and end calls must pair up in nested order. When a value
 * ends with just TOP left on mContexts, endOfValue calls drain, which passes the text to the sink.
 * Reals take a separate path through realChars, which composes short texts itself and leaves the
 * rest to generalRealChars.
 */
#include "ostrel/json_io/JSONStreamingObjectOutput.h"

#include "ostrel/core/io/SerializationExceptions.h"

#include "base/core/io/Streams.h"
#include "base/core/text/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace ostrel::json_io {

String keyText(const String& name, int32_t id)
{
    // The name is tested before the id, so an empty name with id 0 gives "0" and not an empty key.
    if (name.isEmpty())
        return String::valueOf(id);
    if (id == 0)
        return name;
    return StringBuilder(name).append(U'(').append(id, 10).append(U')').toString();
}

String JSONStreamingObjectOutput::realText(double value, bool isFloat)
{
    char text[32];
    return String(std::string_view(text, realChars(value, isFloat, text)));
}

size_t JSONStreamingObjectOutput::realChars(double value, bool isFloat, char* out)
{
    // No number text gives NaN: the bare identifier NaN stands for it, and
    // the reader reads it back wherever it reads a real.
    if (std::isnan(value)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    // Infinity has to leave before the digit loop below, which would copy the letters of to_chars'
    // "inf" as digits. 1e999 is beyond the range of a double, so a conversion that overflows to
    // infinity gives the value back.
    if (std::isinf(value)) {
        const std::string_view text = value > 0 ? "1e999" : "-1e999";
        std::memcpy(out, text.data(), text.size());
        return text.size();
    }
    // The "%g" text with the fewest significant digits, from six on, that
    // reads back exactly. The shortest digits that read back tell it: with
    // six or fewer, "%.6g" gives exactly those digits (its rounding step is
    // far wider than the value's own), so the text is composed from them.
    // Subnormal values have a wider step: they take the general way.
    if (isFloat && static_cast<double>(static_cast<float>(value)) != value)
        return generalRealChars(value, isFloat, 6, out);
    char shortest[32];
    // The overload must match the type: 0.1f printed as a float is 1e-01, but widened to double it
    // needs 1.0000000149011612e-01, and the count of digits below would be wrong.
    const auto r = isFloat ? std::to_chars(shortest, shortest + sizeof shortest, static_cast<float>(value),
                                           std::chars_format::scientific)
                           : std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    // [-]d[.ddd]e(+|-)xx
    const char* p = shortest;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    // Collects the digits without the point and stops at the e. For 0.25 the text is 2.5e-01,
    // which leaves digits "25", count 2 and exponent -1.
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    // p stands on the e, so p[1] is the exponent's sign. from_chars accepts a minus but not a
    // plus, so a plus is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
    size_t n = 0;
    const double magnitudeOfValue = std::fabs(value);
    // Zero is below min() yet belongs here: its single digit 0 with exponent 0 comes out as 0.0,
    // and negative zero keeps its sign as -0.0.
    const bool normal =
        value == 0 || magnitudeOfValue >= (isFloat ? static_cast<double>(std::numeric_limits<float>::min())
                                                   : std::numeric_limits<double>::min());
    if (count <= 6 && normal) {
        if (negative)
            out[n++] = '-';
        // These are the bounds at which "%.6g" changes to exponent form. 1000000 has exponent 6
        // and becomes 1e+06, while 100000 has exponent 5 and becomes 100000.0.
        if (exponent < -4 || exponent >= 6) {
            out[n++] = digits[0];
            if (count > 1) {
                out[n++] = '.';
                std::memcpy(out + n, digits + 1, static_cast<size_t>(count - 1));
                n += static_cast<size_t>(count - 1);
            }
            out[n++] = 'e';
            out[n++] = exponent < 0 ? '-' : '+';
            const int magnitude = exponent < 0 ? -exponent : exponent;
            // "%g" gives an exponent at least two digits, so a single digit gets a leading zero.
            if (magnitude < 10)
                out[n++] = '0';
            return static_cast<size_t>(std::to_chars(out + n, out + 32, magnitude).ptr - out);
        }
        // Exponents -4 to -1 are written out in full. For 0.00025 the digits are "25" and the
        // exponent is -4, so three zeros follow the point before the digits.
        if (exponent < 0) {
            out[n++] = '0';
            out[n++] = '.';
            for (int i = -1; i > exponent; --i)
                out[n++] = '0';
            std::memcpy(out + n, digits, static_cast<size_t>(count));
            return n + static_cast<size_t>(count);
        }
        // exponent + 1 digits before the point.
        for (int i = 0; i <= exponent; ++i)
            out[n++] = i < count ? digits[i] : '0';
        out[n++] = '.';
        // Digits left over after the integer part go behind the point: "125" with exponent 1 gives
        // 12.5. With none left a zero stands there: "15" with exponent 3 is padded to 1500 and
        // ends as 1500.0.
        if (count > exponent + 1) {
            std::memcpy(out + n, digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
            n += static_cast<size_t>(count - exponent - 1);
        } else {
            out[n++] = '0';
        }
        return n;
    }
    // count is the length of the shortest text that reads back, so lower precisions need no trial.
    // A subnormal has to start at six even when its count is smaller: the double 5e-324 has one
    // shortest digit but is written as 4.94066e-324.
    return generalRealChars(value, isFloat, std::max(count, 6), out);
}

// The loop of the definition from the given precision on (the fewer digits
// are known not to read back).
size_t JSONStreamingObjectOutput::generalRealChars(double value, bool isFloat, int fromPrecision, char* out)
{
    size_t n = 0;
    for (int precision = fromPrecision; precision <= 17; ++precision) {
        // The limit of 29 keeps three of the caller's 32 bytes free: one for the terminator that
        // strtod needs, which the ".0" added after the loop may overwrite, and one more for that
        // suffix.
        const auto g = std::to_chars(out, out + 29, value, std::chars_format::general, precision);
        n = static_cast<size_t>(g.ptr - out);
        out[n] = 0;
        const double back = std::strtod(out, nullptr);
        // A float is compared after narrowing, so 1.0f / 3 stops at 0.33333334 instead of going on
        // to the digits of its widened value. For a double, 17 digits are enough to read back, so
        // the loop's last round succeeds if no earlier one did.
        if (isFloat ? static_cast<float>(back) == static_cast<float>(value) : back == value)
            break;
    }
    // A whole number such as 1234567 comes out of the general format with neither point nor
    // exponent. The suffix makes it 1234567.0, so it still looks like a real and not an integer.
    if (!std::memchr(out, '.', n) && !std::memchr(out, 'e', n)) {
        out[n++] = '.';
        out[n++] = '0';
    }
    return n;
}

// mBytes stays at mOwn and mSinkTakesUtf8 stays false, so drain decodes the buffer and hands over
// code points. Column and indent start at 1, which is why the output must be at the start of its
// text.
JSONStreamingObjectOutput::JSONStreamingObjectOutput(const SmartPtr<base::core::IndentableOutput>& out)
    : mIndentable(out)
{
}

JSONStreamingObjectOutput::JSONStreamingObjectOutput(base::core::OutputStream* stream) : mStream(stream)
{
    const bool utf8 = &stream->getEncoding() == &base::core::TextEncoding::utf8();
    // A StringOutputStream collects code points whatever its encoding says.
    mSinkTakesUtf8 = utf8 && !dynamic_cast<base::core::StringOutputStream*>(stream);
    // The buffer holds UTF-8, so a vector of a stream in another encoding cannot serve as the
    // buffer. Starting mSize at the vector's present size keeps what is already there and appends
    // after it.
    if (auto* vector = dynamic_cast<base::core::VectorOutputStream*>(stream); vector && mSinkTakesUtf8) {
        mBytes = &vector->target();
        mSize = mBytes->size();
    }
}

// Cuts off the spare room that grow added, which would otherwise stay in the stream's vector as
// bytes after the text. Text still in mOwn is not drained here: a caller that stops inside a
// top-level value must flush or close first.
JSONStreamingObjectOutput::~JSONStreamingObjectOutput()
{
    // The stream's own vector holds only text.
    if (mBytes != &mOwn)
        mBytes->resize(mSize);
}

void JSONStreamingObjectOutput::close()
{
    // The buffered text has to reach the sink before the sink is closed.
    drain();
    if (mIndentable)
        mIndentable->close();
    else
        mStream->close();
}

void JSONStreamingObjectOutput::flush()
{
    drain();
    if (mIndentable)
        mIndentable->flush();
    else
        mStream->flush();
}

// ---- layout -------------------------------------------------------------------

void JSONStreamingObjectOutput::grow(size_t n)
{
    // Sized to its capacity, so that the room is there without a
    // reallocation until the capacity is used up.
    const size_t needed = mSize + n;
    // Starts from at least 4096 and doubles. With a capacity of 4096, 4000 bytes of text and 200
    // more wanted, the 4200 needed give a new size of 8192.
    size_t size = std::max(mBytes->capacity(), size_t{4096});
    while (size < needed)
        size *= 2;
    // The resize may move the bytes, so a pointer got from room is good only until the next call
    // of room. mSize does not change here; the writer that asked for the room advances it.
    mBytes->resize(size);
}

void JSONStreamingObjectOutput::indentTo(int32_t column)
{
    // Tabs to the last tab stop at or before the column, then spaces.
    uint8_t* const p = room(static_cast<size_t>(column));
    size_t n = 0;
    // Columns count from 1, so the tab stops are 5, 9, 13 and so on. From column 1 or 3 the first
    // stop is 5; from column 5, already a stop, it is 9.
    const int32_t firstStop = mColumn + kIndentWidth - ((mColumn - 1) % kIndentWidth);
    if (firstStop <= column) {
        // From column 1 to column 9 this gives 1 + (9 - 5) / 4 = 2 tabs. mIndent takes the values
        // 1, 5, 9 and so on, which are stops themselves, so indentText gets there by tabs alone.
        const int32_t tabs = 1 + (column - firstStop) / kIndentWidth;
        std::memset(p, '\t', static_cast<size_t>(tabs));
        n = static_cast<size_t>(tabs);
        mColumn = firstStop + (tabs - 1) * kIndentWidth;
    }
    if (mColumn < column) {
        std::memset(p + n, ' ', static_cast<size_t>(column - mColumn));
        n += static_cast<size_t>(column - mColumn);
        mColumn = column;
    }
    mSize += n;
}

// Leading spaces do not set mTextOnLine. A line that holds just spaces therefore counts as empty
// for ensureNewLine, and its indentation is still to come when the first other character arrives.
void JSONStreamingObjectOutput::putSpaced(std::string_view text)
{
    size_t spaces = 0;
    while (spaces < text.size() && text[spaces] == ' ')
        ++spaces;
    std::memset(room(spaces), ' ', spaces);
    mSize += spaces;
    mColumn += static_cast<int32_t>(spaces);
    if (spaces < text.size())
        putText(text.substr(spaces));
}

void JSONStreamingObjectOutput::putCodePoints(const String& text)
{
    const char32_t* p = text.data();
    const char32_t* const end = p + text.length();
    // The usual key: printable ASCII without spaces.
    if (std::all_of(p, end, [](char32_t c) { return c > 0x20 && c < 0x7F; })) {
        // indentText must run before room: it can append tabs, which moves the end of the text and
        // may reallocate the buffer, so a pointer taken earlier would be stale.
        indentText();
        const size_t n = static_cast<size_t>(end - p);
        uint8_t* const at = room(n);
        for (size_t i = 0; i < n; ++i)
            at[i] = static_cast<uint8_t>(p[i]);
        mSize += n;
        mColumn += static_cast<int32_t>(n);
        return;
    }
    while (p != end) {
        // Spaces before text do not indent; tabs and line feeds in a key are
        // laid out as IndentableOutput lays them out.
        const char32_t c = *p++;
        if (c == U' ') {
            put(" ");
            continue;
        }
        if (c == U'\t') {
            *room(1) = '\t';
            ++mSize;
            // A tab moves to the next stop and not by a fixed width: from column 6 it adds 4 - 1 =
            // 3 and lands on column 9.
            mColumn += kIndentWidth - ((mColumn - 1) % kIndentWidth);
            continue;
        }
        if (c == U'\n') {
            newLine();
            continue;
        }
        indentText();
        uint8_t* at = room(4);
        if (c < 0x80)
            *at = static_cast<uint8_t>(c), mSize += 1;
        else
            mSize += static_cast<size_t>(base::core::detail::encodeUtf8(c, at));
        ++mColumn;
    }
}

void JSONStreamingObjectOutput::drain()
{
    // mSize is kept in this case, since the text stays where it is. The next room call finds the
    // vector full and grow brings it back to its capacity, without a reallocation while that
    // suffices.
    if (mBytes != &mOwn) {
        // Straight into the stream's vector: its size is its text between calls.
        mBytes->resize(mSize);
        return;
    }
    if (mSize == 0)
        return;
    if (mSinkTakesUtf8) {
        mStream->write(mOwn.data(), mSize);
    } else {
        // The buffer holds UTF-8 of this writer's own making.
        const uint8_t* p = mOwn.data();
        const uint8_t* const end = p + mSize;
        while (p < end) {
            char32_t c = *p++;
            if (c >= 0x80) {
                // The lead byte tells how many bytes follow, and the mask strips its length bits.
                // For C4 81, extra is 1, C4 & 1F gives 4, and (4 << 6) | 1 is U+0101.
                const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
                c &= 0x3Fu >> extra;
                for (int i = 0; i < extra && p < end; ++i)
                    c = (c << 6) | (*p++ & 0x3Fu);
            }
            if (mIndentable)
                mIndentable->write(c);
            else
                mStream->print(c);
        }
    }
    // mOwn keeps its size as room for the next text. Column, indent and mTextOnLine also stay, so
    // a flush in the middle of a line does not disturb the layout that follows.
    mSize = 0;
}

// ---- values -------------------------------------------------------------------

void JSONStreamingObjectOutput::writeIntegerText(int64_t value)
{
    indentText();
    // The longest int64_t text, the minimum with its sign, has 20 characters, so to_chars cannot
    // run out of the 24 bytes. The value is not ended here, which lets ids inside headers and keys
    // use this method.
    char* const at = reinterpret_cast<char*>(room(24));
    const size_t n = static_cast<size_t>(std::to_chars(at, at + 24, value).ptr - at);
    mSize += n;
    mColumn += static_cast<int32_t>(n);
}

void JSONStreamingObjectOutput::writeInteger(int64_t value)
{
    writeIntegerText(value);
    endOfValue();
}

void JSONStreamingObjectOutput::writeBool(bool value)
{
    put(value ? "true" : "false");
    endOfValue();
}

void JSONStreamingObjectOutput::writeReal(double value, bool isFloat)
{
    indentText();
    char* const at = reinterpret_cast<char*>(room(32));
    const size_t n = realChars(value, isFloat, at);
    mSize += n;
    mColumn += static_cast<int32_t>(n);
}

void JSONStreamingObjectOutput::writeFloat(float value)
{
    writeReal(static_cast<double>(value), true);
    endOfValue();
}

void JSONStreamingObjectOutput::writeDouble(double value)
{
    writeReal(value, false);
    endOfValue();
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of each code point below 0x80 that is not written as it is
// ("" for those that are).
struct EscapeTable {
    const char* text[0x80];
    constexpr EscapeTable() : text{}
    {
        for (auto& t : text)
            t = "";
        // This entry is a marker: openQuoted looks at its second character, u, and then has
        // escape4 build the whole escape from the code point. The short escapes must be assigned
        // after this loop, because \b, \f, \n, \r and \t lie in its range and would be
        // overwritten.
        for (int c = 0; c < 0x20; ++c)
            text[c] = "\\u00";
        text[static_cast<int>('"')] = "\\\"";
        text[static_cast<int>('\\')] = "\\\\";
        text[static_cast<int>('\b')] = "\\b";
        text[static_cast<int>('\f')] = "\\f";
        text[static_cast<int>('\n')] = "\\n";
        text[static_cast<int>('\r')] = "\\r";
        text[static_cast<int>('\t')] = "\\t";
    }
};
constexpr EscapeTable kEscapes;

// Must agree with kEscapes: a code point below 0x80 that is refused here needs an entry of at
// least two characters, because openQuoted reads escape[1] unchecked. U+007F counts as plain and
// is written raw.
inline bool isPlain(char32_t c) { return c >= 0x20 && c < 0x80 && c != U'"' && c != U'\\'; }

// \uXXXX of the unit's low 16 bits.
inline uint8_t* escape4(uint8_t* p, uint32_t unit)
{
    p[0] = '\\';
    p[1] = 'u';
    p[2] = static_cast<uint8_t>(kHex[(unit >> 12) & 0xF]);
    p[3] = static_cast<uint8_t>(kHex[(unit >> 8) & 0xF]);
    p[4] = static_cast<uint8_t>(kHex[(unit >> 4) & 0xF]);
    p[5] = static_cast<uint8_t>(kHex[unit & 0xF]);
    return p + 6;
}

} // namespace

void JSONStreamingObjectOutput::openQuoted(const char32_t* text, size_t length)
{
    indentText();
    // At most 12 bytes a code point (a pair of \u escapes), and the quote.
    uint8_t* const start = room(length * 12 + 1);
    uint8_t* p = start;
    *p++ = '"';
    // Counts columns apart from bytes. An escape takes as many columns as it has characters, while
    // a code point written in UTF-8 takes one column whatever its length.
    int32_t columns = 1;
    const char32_t* const end = text + length;
    for (const char32_t* c = text; c != end;) {
        // A run of plain ASCII.
        const char32_t* run = c;
        while (run != end && isPlain(*run))
            *p++ = static_cast<uint8_t>(*run++);
        columns += static_cast<int32_t>(run - c);
        c = run;
        if (c == end)
            break;
        const char32_t u = *c++;
        uint8_t* const before = p;
        if (u < 0x80) {
            const char* escape = kEscapes.text[u];
            if (escape[1] == 'u') {
                // The other control characters as escapes too: raw, a
                // U+0000 would end the text for the scanner.
                p = escape4(p, static_cast<uint32_t>(u));
            } else {
                *p++ = static_cast<uint8_t>(escape[0]);
                *p++ = static_cast<uint8_t>(escape[1]);
            }
            columns += static_cast<int32_t>(p - before);
        } else if (u > 0xFF && mEscapeNonLatin1) {
            if (u > 0xFFFF && u <= 0x10FFFF) {
                // A UTF-16 pair of escapes, which the scanner joins again.
                p = escape4(p, 0xD800 | ((u - 0x10000) >> 10));
                p = escape4(p, 0xDC00 | ((u - 0x10000) & 0x3FF));
            } else {
                p = escape4(p, static_cast<uint32_t>(u));
            }
            columns += static_cast<int32_t>(p - before);
        } else {
            // Reached by U+0080 to U+00FF, and by higher code points too when mEscapeNonLatin1 is
            // false.
            p += base::core::detail::encodeUtf8(u, p);
            ++columns;
        }
    }
    mSize += static_cast<size_t>(p - start);
    mColumn += columns;
}

void JSONStreamingObjectOutput::writeQuotedAscii(std::string_view text)
{
    // Text of this writer's own: plain ASCII, nothing to escape.
    indentText();
    uint8_t* const p = room(text.size() + 2);
    p[0] = '"';
    std::memcpy(p + 1, text.data(), text.size());
    p[text.size() + 1] = '"';
    mSize += text.size() + 2;
    mColumn += static_cast<int32_t>(text.size() + 2);
}

void JSONStreamingObjectOutput::writeString(const String& value)
{
    writeQuoted(value);
    endOfValue();
}

// Called by the writers of objects, references and null before their text. As the value of a
// property or map entry these find OBJECT or MAP on top and put nothing, since beginProperty and
// writeMapKey place those separators.
void JSONStreamingObjectOutput::listSeparator()
{
    if (mContexts.back() != LIST)
        return;
    if (mFirstItems.back())
        mFirstItems.back() = false;
    else
        put(",");
}

void JSONStreamingObjectOutput::writeObjectReference(int32_t writeId)
{
    listSeparator();
    put("{ object_ref : ");
    // writeInteger would not do here: it ends the value, and at top level that would drain the
    // text before the closing brace is put.
    writeIntegerText(writeId);
    put(" }");
    endOfValue();
}

void JSONStreamingObjectOutput::writeExternalObjectReference(const String& reference)
{
    listSeparator();
    put("{ ext_object_ref : ");
    writeQuoted(reference);
    put(" }");
    endOfValue();
}

void JSONStreamingObjectOutput::writeUUID(const base::core::UUID& value)
{
    writeQuoted(value.toString());
    endOfValue();
}

void JSONStreamingObjectOutput::beginObject(int32_t classId, const String& qualifiedName)
{
    // Must come before OBJECT is pushed, because it looks at the context that surrounds the
    // object. The comma also has to precede ensureNewLine, so that it lands behind the previous
    // item and not in front of the brace.
    listSeparator();
    ensureNewLine();
    putLine("{");
    indent();
    put("class : ");
    if (qualifiedName.isEmpty()) {
        writeQuoted(keyText(qualifiedName, classId));
    } else {
        // keyText's "name(id)" without building it.
        openQuoted(qualifiedName.data(), static_cast<size_t>(qualifiedName.length()));
        if (classId != 0) {
            put("(");
            writeIntegerText(classId);
            put(")");
        }
        closeQuote();
    }
    putLine(",");
    if (mWriteObjectIds) {
        put("object_id : ");
        writeIntegerText(mNextObjectId);
        putLine(",");
    }
    putLine("data :");
    putLine("{");
    // The second indent, for the data braces inside the object's own. endObject takes back both.
    indent();
    mFirstProperties.push_back(true);
    mContexts.push_back(OBJECT);
    // Counts even when ids are not written, because back references rely on the numbering. The
    // parent takes its number before its children: a root is 1 and the first object begun inside
    // it is 2.
    ++mNextObjectId;
}

void JSONStreamingObjectOutput::endObject()
{
    unindent();
    ensureNewLine();
    putLine("}");
    unindent();
    // No line feed follows, so the comma of a next item or property goes right behind the brace.
    put("}");
    // The stacks are popped before endOfValue, which has to see the surrounding context: after a
    // top-level object just TOP is left and the text is drained.
    mFirstProperties.pop_back();
    mContexts.pop_back();
    endOfValue();
}

void JSONStreamingObjectOutput::writeNull()
{
    listSeparator();
    put("null");
    endOfValue();
}

// Writes the same forms as keyText, straight into the buffer: name level with id 60 gives
// "level(60)". It needs an object begun beforehand, since mFirstProperties has no entry otherwise.
void JSONStreamingObjectOutput::beginProperty(const String& name, int32_t memberId)
{
    if (mFirstProperties.back())
        mFirstProperties.back() = false;
    else
        put(",");
    ensureNewLine();
    put("\"");
    if (name.isEmpty()) {
        writeIntegerText(memberId);
    } else {
        putCodePoints(name);
        if (memberId != 0) {
            put("(");
            writeIntegerText(memberId);
            put(")");
        }
    }
    put("\" : ");
}

void JSONStreamingObjectOutput::beginList()
{
    ensureNewLine();
    putLine("[");
    indent();
    // Pushed together with an entry in mFirstItems, which maps share. An object inside the list
    // pushes OBJECT but no such entry, so the list's own flag is on top again when the object
    // ends.
    mContexts.push_back(LIST);
    mFirstItems.push_back(true);
}

void JSONStreamingObjectOutput::endList()
{
    unindent();
    ensureNewLine();
    put("]");
    mContexts.pop_back();
    mFirstItems.pop_back();
    endOfValue();
}

void JSONStreamingObjectOutput::beginMap()
{
    mContexts.push_back(MAP);
    mFirstItems.push_back(true);
    ensureNewLine();
    putLine("{");
    indent();
    put("type : ");
    writeQuotedAscii("map<string,object>");
    putLine(",");
    putLine("data : ");
    putLine("{");
    indent();
}

// Unlike property names, which putCodePoints copies as they are, map keys are quoted with escapes.
// The comma ends its line here, so the next key starts a new one.
void JSONStreamingObjectOutput::writeMapKey(const String& key)
{
    if (mFirstItems.back())
        mFirstItems.back() = false;
    else
        putLine(",");
    writeQuoted(key);
    put(" : ");
}

void JSONStreamingObjectOutput::endMap()
{
    mContexts.pop_back();
    mFirstItems.pop_back();
    unindent();
    ensureNewLine();
    putLine("}");
    unindent();
    ensureNewLine();
    // Unlike endObject and endList, this ends the line after its closing brace, so a separator
    // that follows stands at the start of the next line.
    putLine("}");
    endOfValue();
}

// Puts the commas itself, because the element writers passed in do not call listSeparator. No
// context is pushed either, so in an array written at top level the number and bool writers drain
// after each element; the text comes out the same, in smaller pieces.
template <typename T, typename WriteElement>
void JSONStreamingObjectOutput::writeContainer(const char* typeName, const std::vector<T>& values,
                                               WriteElement&& writeElement)
{
    ensureNewLine();
    putLine("{");
    indent();
    put("type : ");
    writeQuotedAscii(typeName);
    putLine(",");
    put("data : [");
    bool first = true;
    for (const auto& v : values) {
        if (!first)
            put(",");
        first = false;
        writeElement(v);
    }
    putLine("]");
    unindent();
    put("}");
    endOfValue();
}

void JSONStreamingObjectOutput::writeByteArray(const std::vector<int8_t>& values)
{
    // The lambda's int8_t widens to int64_t, so bytes appear as signed numbers: -2 is written as
    // -2 and not as a character or as 254.
    writeContainer("byte[]", values, [this](int8_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeInt16Array(const std::vector<int16_t>& values)
{
    writeContainer("int16[]", values, [this](int16_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeInt32Array(const std::vector<int32_t>& values)
{
    writeContainer("int32[]", values, [this](int32_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeInt64Array(const std::vector<int64_t>& values)
{
    writeContainer("int64[]", values, [this](int64_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    // Goes through writeFloat so that the digits are chosen for a float: 0.1f is written as 0.1
    // and not with the digits of its double value.
    writeContainer("float[]", values, [this](float v) { writeFloat(v); });
}

void JSONStreamingObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeContainer("double[]", values, [this](double v) { writeDouble(v); });
}

void JSONStreamingObjectOutput::writeStringArray(const std::vector<String>& values)
{
    // Uses writeQuoted rather than writeString, so a single string does not end a value;
    // writeContainer does that once after the closing brace.
    writeContainer("string[]", values, [this](const String& v) { writeQuoted(v); });
}

void JSONStreamingObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeContainer("bool[]", values, [this](bool v) { writeBool(v); });
}

} // namespace ostrel::json_io
