#include "base/core/text/String.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/HexDigit.h"
#include "base/core/text/TextEncoding.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>

namespace base::core {

// ---------------------------------------------------------------- StringBuffer

StringBuffer* StringBuffer::allocate(int32_t length)
{
    const size_t bytes = sizeof(StringBuffer) + (static_cast<size_t>(length) + 1) * sizeof(char32_t);
    void* block = ::operator new(bytes);
    auto* buffer = new (block) StringBuffer(length + 1);
    buffer->mData[length] = 0;
    return buffer;
}

StringBuffer* StringBuffer::create(const char32_t* codePoints, int32_t length)
{
    StringBuffer* buffer = allocate(length);
    std::memcpy(buffer->mData, codePoints, static_cast<size_t>(length) * sizeof(char32_t));
    return buffer;
}

// ---------------------------------------------------------------- UTF-8 helpers

namespace detail {

int encodeUtf8(char32_t c, uint8_t out[4]) noexcept
{
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c <= 0x7FF) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c <= 0xFFFF) {
        out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF) {
        out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

void appendUtf8(StringBuilder& out, const uint8_t* p, size_t count)
{
    const uint8_t* const end = p + count;
    while (p < end) {
        const uint8_t b = *p++;
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            throw TextDecodingException("Invalid UTF8 encoding");
        }
        // All continuation bytes are read before any is checked.
        if (end - p < extra)
            throw TextDecodingException("Unexpected end of string");
        for (int i = 0; i < extra; ++i) {
            const uint8_t cont = *p++;
            if ((cont & 0xC0) != 0x80)
                throw TextDecodingException("Invalid UTF8 encoding");
            c = (c << 6) | (cont & 0x3F);
        }
        // Beyond U+10FFFF no writer has a form for it.
        if (c > 0x10FFFF)
            throw TextDecodingException("Invalid UTF8 encoding");
        if (c == 0)
            return;
        out.append(c);
    }
}

} // namespace detail

namespace {

bool isBlank(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }

template <typename F>
void forEachUtf8(const char* text, F&& f)
{
    // Decodes into a builder first; texts here are short comparison operands.
    StringBuilder b;
    detail::appendUtf8(b, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    f(b.data(), b.length());
}

void appendUtf16(StringBuilder& out, const char16_t* s, size_t count)
{
    size_t i = 0;
    while (i < count) {
        const char16_t u = s[i++];
        if (u >= 0xD800 && u <= 0xDBFF && i < count && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            const char16_t v = s[i++];
            out.append(static_cast<char32_t>(((u & 0x3FF) << 10 | (v & 0x3FF)) + 0x10000));
        } else {
            out.append(static_cast<char32_t>(u));
        }
    }
}

size_t utf16Length(const char16_t* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Leading scan shared by the integer parsers: answers the index of the first
// digit and whether the sign is flipped; throws for anything else.
template <typename IsDigit>
int32_t scanToFirstDigit(const String& s, IsDigit isDigit, int& minusCount)
{
    minusCount = 0;
    const int32_t n = s.length();
    for (int32_t i = 0; i < n; ++i) {
        const char32_t c = s[i];
        if (c == U'-')
            ++minusCount;
        else if (isBlank(c))
            continue;
        else if (isDigit(c))
            return i;
        else
            throw NumberFormatException(s);
    }
    throw NumberFormatException(s);
}

bool isDecimalDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Digits from the first one to the end: trailing blanks are skipped, every
// other code point must be a digit. Accumulates into unsigned arithmetic and
// refuses values that do not fit in the target type.
template <typename Unsigned>
Unsigned accumulateDigits(const String& s, int32_t first, unsigned radix, Unsigned limit)
{
    int32_t last = s.length() - 1;
    while (last >= first && isBlank(s[last]))
        --last;
    Unsigned value = 0;
    for (int32_t i = first; i <= last; ++i) {
        const int d = radix == 10 ? (isDecimalDigit(s[i]) ? static_cast<int>(s[i] - U'0') : -1) : hexDigitValue(s[i]);
        if (d < 0)
            throw NumberFormatException(s);
        if (value > (limit - static_cast<Unsigned>(d)) / radix)
            throw NumberFormatException(s);
        value = value * radix + static_cast<Unsigned>(d);
    }
    return value;
}

template <typename Signed>
Signed parseSigned(const String& s)
{
    using Unsigned = std::make_unsigned_t<Signed>;
    if (s.isEmpty())
        throw NumberFormatException(s);
    int minus = 0;
    const int32_t first = scanToFirstDigit(s, isDecimalDigit, minus);
    const bool negative = (minus & 1) != 0;
    const Unsigned limit = negative ? static_cast<Unsigned>(std::numeric_limits<Signed>::max()) + 1u
                                    : static_cast<Unsigned>(std::numeric_limits<Signed>::max());
    const Unsigned magnitude = accumulateDigits<Unsigned>(s, first, 10, limit);
    return negative ? static_cast<Signed>(Unsigned(0) - magnitude) : static_cast<Signed>(magnitude);
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

// ---------------------------------------------------------------- String

String::String(const char* utf8)
{
    if (!utf8 || !*utf8)
        return;
    StringBuilder b;
    detail::appendUtf8(b, reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8));
    *this = String(b);
}

String::String(const std::string& utf8) : String(std::string_view(utf8)) {}

String::String(std::string_view utf8)
{
    if (utf8.empty())
        return;
    StringBuilder b;
    detail::appendUtf8(b, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    *this = String(b);
}

String::String(const char16_t* utf16)
{
    if (!utf16 || !*utf16)
        return;
    StringBuilder b;
    appendUtf16(b, utf16, utf16Length(utf16));
    *this = String(b);
}

String::String(const std::u16string& utf16)
{
    if (utf16.empty())
        return;
    StringBuilder b;
    appendUtf16(b, utf16.data(), utf16.size());
    *this = String(b);
}

String::String(const char32_t* codePoints, int32_t length)
{
    if (codePoints && length > 0)
        mBuffer.reset(StringBuffer::create(codePoints, length));
}

String::String(const void* bytes, size_t byteCount, const TextEncoding& encoding)
{
    if (byteCount == 0)
        return;
    StringBuilder b;
    b.append(bytes, byteCount, encoding);
    *this = String(b);
}

String::String(const StringBuilder& builder)
{
    if (builder.length() > 0)
        mBuffer.reset(StringBuffer::create(builder.data(), builder.length()));
}

String String::valueOf(int value)
{
    StringBuilder b;
    b << value;
    return String(b);
}

String String::valueOf(int64_t value)
{
    StringBuilder b;
    b.appendInt(value);
    return String(b);
}

bool String::equals(const String& other) const noexcept
{
    if (mBuffer == other.mBuffer)
        return true;
    const int32_t n = length();
    return n == other.length() && std::memcmp(data(), other.data(), static_cast<size_t>(n) * 4) == 0;
}

int32_t String::compareTo(const String& other) const noexcept
{
    const int32_t n = length();
    const int32_t m = other.length();
    const int32_t common = n < m ? n : m;
    const char32_t* a = data();
    const char32_t* b = other.data();
    for (int32_t i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return static_cast<uint32_t>(a[i]) > static_cast<uint32_t>(b[i]) ? 1 : -1;
    }
    if (n == m)
        return 0;
    return n < m ? -1 : 1;
}

namespace {
int32_t compareCodePoints(const char32_t* a, int32_t n, const char32_t* b, int32_t m, bool foldCase)
{
    auto fold = [foldCase](char32_t c) -> char32_t { return foldCase && c >= U'A' && c <= U'Z' ? c + 32 : c; };
    for (int32_t i = 0;; ++i) {
        if (i == n)
            return i == m ? 0 : -1;
        if (i == m)
            return 1;
        const char32_t x = fold(a[i]);
        const char32_t y = fold(b[i]);
        if (x != y)
            return static_cast<int32_t>(x) - static_cast<int32_t>(y);
    }
}
} // namespace

int32_t String::compareTo(const char* utf8) const
{
    int32_t result = 0;
    forEachUtf8(utf8 ? utf8 : "",
                [&](const char32_t* b, int32_t m) { result = compareCodePoints(data(), length(), b, m, false); });
    return result;
}

int32_t String::compareToIgnoreCase(const char* utf8) const
{
    int32_t result = 0;
    forEachUtf8(utf8 ? utf8 : "",
                [&](const char32_t* b, int32_t m) { result = compareCodePoints(data(), length(), b, m, true); });
    return result;
}

int32_t String::indexOf(const String& other) const noexcept
{
    const int32_t n = length();
    const int32_t m = other.length();
    if (n == 0)
        return NOT_FOUND;
    if (m == 0)
        return 0;
    const char32_t* a = data();
    const char32_t* b = other.data();
    for (int32_t i = 0; i + m <= n; ++i) {
        if (a[i] == b[0] && std::memcmp(a + i, b, static_cast<size_t>(m) * 4) == 0)
            return i;
    }
    return NOT_FOUND;
}

int32_t String::indexOf(char32_t codePoint, int32_t from) const noexcept
{
    const int32_t n = length();
    const char32_t* a = data();
    for (int32_t i = from < 0 ? 0 : from; i < n; ++i) {
        if (a[i] == codePoint)
            return i;
    }
    return NOT_FOUND;
}

int32_t String::lastIndexOf(char32_t codePoint) const noexcept
{
    const char32_t* a = data();
    for (int32_t i = length() - 1; i >= 0; --i) {
        if (a[i] == codePoint)
            return i;
    }
    return NOT_FOUND;
}

bool String::startsWith(const String& prefix) const noexcept
{
    const int32_t m = prefix.length();
    return m <= length() && (m == 0 || std::memcmp(data(), prefix.data(), static_cast<size_t>(m) * 4) == 0);
}

bool String::endsWith(const String& suffix) const noexcept
{
    const int32_t n = length();
    const int32_t m = suffix.length();
    return m <= n && (m == 0 || std::memcmp(data() + (n - m), suffix.data(), static_cast<size_t>(m) * 4) == 0);
}

String String::substring(int32_t begin, int32_t end) const
{
    const int32_t n = length();
    if (n == 0)
        return String();
    if (end > n)
        end = n;
    if (begin < 0)
        begin = 0;
    if (end <= begin)
        return String();
    if (begin == 0 && end == n)
        return *this;
    return String(data() + begin, end - begin);
}

void String::split(char32_t separator, std::vector<String>& out) const
{
    const int32_t n = length();
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        if ((*this)[i] == separator) {
            out.push_back(substring(start, i));
            start = i + 1;
        }
    }
    if (start < n)
        out.push_back(substring(start, n));
}

String String::replace(char32_t from, char32_t to) const
{
    if (indexOf(from) == NOT_FOUND)
        return *this;
    StringBuilder b;
    for (char32_t c : *this)
        b.append(c == from ? to : c);
    return String(b);
}

String String::trim() const
{
    int32_t begin = 0;
    int32_t end = length();
    while (begin < end && isBlank((*this)[begin]))
        ++begin;
    while (end > begin && isBlank((*this)[end - 1]))
        --end;
    return substring(begin, end);
}

String String::toLowerCaseAscii() const
{
    StringBuilder b;
    for (char32_t c : *this)
        b.append(c >= U'A' && c <= U'Z' ? static_cast<char32_t>(c + 32) : c);
    return String(b);
}

std::string String::toStdString() const
{
    std::string out;
    out.reserve(static_cast<size_t>(length()));
    uint8_t bytes[4];
    for (char32_t c : *this) {
        const int n = detail::encodeUtf8(c, bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    return out;
}

std::u16string String::toWideString() const
{
    std::u16string out;
    out.reserve(static_cast<size_t>(length()));
    for (char32_t c : *this) {
        if (c == 0)
            break;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 | ((c >> 10) - 64)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

int32_t String::parseInt() const { return parseSigned<int32_t>(*this); }

int64_t String::parseInt64() const { return parseSigned<int64_t>(*this); }

uint32_t String::parseHexInt() const
{
    if (isEmpty())
        throw NumberFormatException(*this);
    int minus = 0;
    const int32_t first = scanToFirstDigit(
        *this, [](char32_t c) { return hexDigitValue(c) >= 0; }, minus);
    if (minus & 1)
        throw NumberFormatException(*this);
    return accumulateDigits<uint32_t>(*this, first, 16, std::numeric_limits<uint32_t>::max());
}

double String::parseDouble() const
{
    const std::string text = toStdString();
    return strtod_l(text.c_str(), nullptr, cLocale());
}

size_t String::hash() const noexcept
{
    // FNV-1a over the code points.
    uint64_t h = 1469598103934665603ull;
    for (char32_t c : *this) {
        h ^= static_cast<uint64_t>(c);
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

String operator+(const String& a, const String& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    StringBuilder builder;
    builder.append(a).append(b);
    return String(builder);
}

int formatIntoBuffer(char* buffer, size_t size, const char* format, ...)
{
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    uselocale(previous);
    return n;
}

// ---------------------------------------------------------------- StringBuilder

StringBuilder::StringBuilder(const char* utf8) : StringBuilder() { append(utf8); }

StringBuilder::StringBuilder(const String& text) : StringBuilder() { append(text); }

StringBuilder::~StringBuilder() { std::free(mHeapData); }

void StringBuilder::clear() noexcept
{
    mLength = 0;
    writable()[0] = 0;
}

void StringBuilder::grow(int32_t needed)
{
    const int64_t wanted = std::max<int64_t>(int64_t{4} * mCapacity, int64_t{2} * needed);
    // Keep the capacity addressable by int32 positions.
    if (needed < 0 || needed >= std::numeric_limits<int32_t>::max() - 1)
        throw std::bad_alloc();
    const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(wanted, std::numeric_limits<int32_t>::max() - 1));
    if (!mHeapData) {
        auto* heap = static_cast<char32_t*>(std::malloc(static_cast<size_t>(capacity) * sizeof(char32_t)));
        if (!heap)
            throw std::bad_alloc();
        std::memcpy(heap, mInline, sizeof(mInline));
        mHeapData = heap;
    } else {
        auto* heap = static_cast<char32_t*>(std::realloc(mHeapData, static_cast<size_t>(capacity) * sizeof(char32_t)));
        if (!heap)
            throw std::bad_alloc();
        mHeapData = heap;
    }
    mCapacity = capacity;
}

StringBuilder& StringBuilder::append(char32_t codePoint)
{
    if (mCapacity < mLength + 2)
        grow(mLength + 1);
    char32_t* d = writable();
    d[mLength++] = codePoint;
    d[mLength] = 0;
    return *this;
}

StringBuilder& StringBuilder::append(const char32_t* codePoints, int32_t count)
{
    if (count <= 0)
        return *this;
    if (static_cast<int64_t>(mCapacity) < int64_t{mLength} + count + 1) {
        if (int64_t{mLength} + count >= std::numeric_limits<int32_t>::max() - 1)
            throw std::bad_alloc();
        grow(mLength + count);
    }
    char32_t* d = writable();
    std::memcpy(d + mLength, codePoints, static_cast<size_t>(count) * sizeof(char32_t));
    mLength += count;
    d[mLength] = 0;
    return *this;
}

void StringBuilder::appendAscii(const char* text, size_t count)
{
    if (static_cast<int64_t>(mCapacity) < int64_t{mLength} + static_cast<int64_t>(count) + 1)
        grow(mLength + static_cast<int32_t>(count));
    char32_t* d = writable();
    for (size_t i = 0; i < count; ++i)
        d[mLength++] = static_cast<unsigned char>(text[i]);
    d[mLength] = 0;
}

StringBuilder& StringBuilder::append(const char* utf8)
{
    if (utf8)
        detail::appendUtf8(*this, reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8));
    return *this;
}

StringBuilder& StringBuilder::append(std::string_view utf8)
{
    detail::appendUtf8(*this, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    return *this;
}

StringBuilder& StringBuilder::append(const char16_t* utf16)
{
    if (utf16)
        appendUtf16(*this, utf16, utf16Length(utf16));
    return *this;
}

StringBuilder& StringBuilder::append(const char16_t* utf16, int32_t count)
{
    if (utf16 && count > 0)
        appendUtf16(*this, utf16, static_cast<size_t>(count));
    return *this;
}

StringBuilder& StringBuilder::append(const void* bytes, size_t byteCount, const TextEncoding& encoding)
{
    if (byteCount == 0)
        return *this;
    if (&encoding == &TextEncoding::utf8()) {
        detail::appendUtf8(*this, static_cast<const uint8_t*>(bytes), byteCount);
        return *this;
    }
    const size_t estimate = byteCount / static_cast<size_t>(encoding.minBytesPerChar());
    if (estimate < static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2) &&
        static_cast<int64_t>(mCapacity) < int64_t{mLength} + static_cast<int64_t>(estimate) + 1)
        grow(mLength + static_cast<int32_t>(estimate));
    MemoryInputStream in(bytes, byteCount, &encoding);
    for (;;) {
        DecodedChar decoded;
        try {
            decoded = encoding.decodeChar(in);
        } catch (const EOSException&) {
            break;
        }
        if (decoded.first == 0)
            break;
        append(static_cast<char32_t>(decoded.first));
        if (decoded.extra) {
            if (decoded.second == 0)
                break;
            append(static_cast<char32_t>(decoded.second));
        }
    }
    return *this;
}

StringBuilder& StringBuilder::append(int value, int radix)
{
    char text[16];
    const auto r = radix == 10 ? std::to_chars(text, text + sizeof(text), value)
                               : std::to_chars(text, text + sizeof(text), static_cast<uint32_t>(value), 16);
    appendAscii(text, static_cast<size_t>(r.ptr - text));
    return *this;
}

StringBuilder& StringBuilder::append(uint64_t value, int radix)
{
    char text[24];
    const auto r = std::to_chars(text, text + sizeof(text), value, radix == 10 ? 10 : 16);
    appendAscii(text, static_cast<size_t>(r.ptr - text));
    return *this;
}

StringBuilder& StringBuilder::appendInt(int64_t value)
{
    char text[24];
    const auto r = std::to_chars(text, text + sizeof(text), value);
    appendAscii(text, static_cast<size_t>(r.ptr - text));
    return *this;
}

StringBuilder& StringBuilder::append(double value)
{
    // "%g" in the C locale, then ".0" when the text holds no '.'.
    char text[256];
    const auto r = std::to_chars(text, text + sizeof(text) - 2, value, std::chars_format::general, 6);
    size_t n = static_cast<size_t>(r.ptr - text);
    if (!std::memchr(text, '.', n)) {
        text[n++] = '.';
        text[n++] = '0';
    }
    appendAscii(text, n);
    return *this;
}

StringBuilder& StringBuilder::appendHex(uint64_t value, int byteCount)
{
    static constexpr char digits[] = "0123456789abcdef";
    char text[2 + 16];
    size_t n = 0;
    text[n++] = '0';
    text[n++] = 'x';
    for (int i = (byteCount > 8 ? 8 : byteCount) - 1; i >= 0; --i) {
        const auto byte = static_cast<unsigned>((value >> (8 * i)) & 0xFF);
        text[n++] = digits[byte >> 4];
        text[n++] = digits[byte & 0xF];
    }
    appendAscii(text, n);
    return *this;
}

} // namespace base::core
