// Immutable, reference-counted strings of 32-bit code points.
//
// The null String is the empty String: no String of length 0 holds a buffer.
// Positions that report an absent text are NOT_FOUND (0x7FFFFFFF), never -1;
// the same value as an end position means "to the end".
//
// StringBuilder assembles text on the stack (127 code points inline) and
// moves to the heap when it grows. Number text is formatted and parsed in the
// C locale whatever the process locale is.
#pragma once

#include "base/core/object/Object.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::core {

class TextEncoding;
class StringBuilder;

class StringBuffer final : public RefCountable {
public:
    // One block holds the header and length + 1 code points (the last is 0).
    static StringBuffer* create(const char32_t* codePoints, int32_t length);
    // The same block unfilled: the caller writes the length code points
    // through writableData before the buffer is shared (String::adopt).
    static StringBuffer* allocate(int32_t length);
    char32_t* writableData() noexcept { return mData; }
    static void operator delete(void* p) { ::operator delete(p); }

    const char32_t* data() const noexcept { return mData; }
    // Code points plus the terminating 0.
    int32_t count() const noexcept { return mCount; }

private:
    explicit StringBuffer(int32_t count) : mData(reinterpret_cast<char32_t*>(this + 1)), mCount(count) {}
    char32_t* mData;
    int32_t mCount;
};

class String {
public:
    static constexpr int32_t NOT_FOUND = 0x7FFFFFFF;

    String() noexcept = default;
    // UTF-8; a null pointer gives the empty String.
    String(const char* utf8);
    String(const std::string& utf8);
    String(std::string_view utf8);
    // UTF-16 (native byte order); surrogate pairs are joined.
    String(const char16_t* utf16);
    String(const std::u16string& utf16);
    String(const char32_t* codePoints, int32_t length);
    String(const void* bytes, size_t byteCount, const TextEncoding& encoding);
    String(const StringBuilder& builder);

    static String valueOf(int value);
    static String valueOf(int64_t value);
    // Takes over a filled buffer of StringBuffer::allocate (length above 0).
    static String adopt(StringBuffer* buffer) noexcept { return String(buffer); }

    int32_t length() const noexcept { return mBuffer ? mBuffer->count() - 1 : 0; }
    bool isEmpty() const noexcept { return !mBuffer; }
    // The caller keeps the index below the length.
    char32_t operator[](int32_t index) const noexcept { return mBuffer->data()[index]; }
    char32_t charAt(int32_t index) const noexcept { return mBuffer->data()[index]; }
    // Code points, or null for the empty String.
    const char32_t* data() const noexcept { return mBuffer ? mBuffer->data() : nullptr; }
    const char32_t* begin() const noexcept { return data(); }
    const char32_t* end() const noexcept { return data() + length(); }

    bool equals(const String& other) const noexcept;
    bool equals(const char* utf8) const { return compareTo(utf8) == 0; }
    int32_t compareTo(const String& other) const noexcept;
    int32_t compareTo(const char* utf8) const;
    int32_t compareToIgnoreCase(const char* utf8) const;

    int32_t indexOf(const String& other) const noexcept;
    int32_t indexOf(char32_t codePoint, int32_t from = 0) const noexcept;
    int32_t lastIndexOf(char32_t codePoint) const noexcept;
    bool startsWith(const String& prefix) const noexcept;
    bool endsWith(const String& suffix) const noexcept;
    bool contains(const String& other) const noexcept { return indexOf(other) != NOT_FOUND; }
    bool contains(char32_t codePoint) const noexcept { return indexOf(codePoint) != NOT_FOUND; }

    String substring(int32_t begin, int32_t end = NOT_FOUND) const;
    // Appends the pieces to out; see the implementation for the empty-piece rules.
    void split(char32_t separator, std::vector<String>& out) const;
    String replace(char32_t from, char32_t to) const;
    String trim() const;
    String toLowerCaseAscii() const;

    std::string toStdString() const;
    std::u16string toWideString() const;

    int32_t parseInt() const;
    int64_t parseInt64() const;
    uint32_t parseHexInt() const;
    double parseDouble() const;

    size_t hash() const noexcept;

    friend bool operator==(const String& a, const String& b) noexcept { return a.equals(b); }
    friend bool operator==(const String& a, const char* b) { return a.compareTo(b) == 0; }
    friend bool operator<(const String& a, const String& b) noexcept { return a.compareTo(b) < 0; }
    friend String operator+(const String& a, const String& b);

    const SmartPtr<StringBuffer>& buffer() const noexcept { return mBuffer; }

private:
    explicit String(StringBuffer* buffer) noexcept : mBuffer(buffer) {}
    SmartPtr<StringBuffer> mBuffer;
};

struct StringHash {
    size_t operator()(const String& s) const noexcept { return s.hash(); }
};

// vsnprintf semantics in the C locale: cut to size-1 bytes and terminated;
// answers the length the full text would have.
int formatIntoBuffer(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

class StringBuilder {
public:
    static constexpr int32_t INLINE_CAPACITY = 128;

    StringBuilder() noexcept { mInline[0] = 0; }
    explicit StringBuilder(const char* utf8);
    explicit StringBuilder(const String& text);
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    StringBuilder& append(char32_t codePoint);
    StringBuilder& append(const char32_t* codePoints, int32_t count);
    StringBuilder& append(const uint32_t* codePoints, int32_t count)
    {
        return append(reinterpret_cast<const char32_t*>(codePoints), count);
    }
    StringBuilder& append(const String& text) { return append(text.data(), text.length()); }
    StringBuilder& append(const char* utf8);
    StringBuilder& append(std::string_view utf8);
    StringBuilder& append(const std::string& utf8) { return append(std::string_view(utf8)); }
    StringBuilder& append(const char16_t* utf16);
    StringBuilder& append(const char16_t* utf16, int32_t count);
    // The general form behind all byte appends; stops at a decoded 0.
    StringBuilder& append(const void* bytes, size_t byteCount, const TextEncoding& encoding);
    StringBuilder& append(int value, int radix);
    StringBuilder& append(uint64_t value, int radix);
    StringBuilder& append(double value);
    StringBuilder& appendInt(int64_t value);
    // "0x" and 2 * byteCount lower-case hex digits of the low bytes.
    StringBuilder& appendHex(uint64_t value, int byteCount);
    StringBuilder& appendLine(const String& text) { return append(text).append(U'\n'); }
    StringBuilder& appendNewline() { return append(U'\n'); }

    StringBuilder& operator<<(const String& text) { return append(text); }
    StringBuilder& operator<<(const char* utf8) { return append(utf8); }
    StringBuilder& operator<<(const std::string& utf8) { return append(utf8); }
    StringBuilder& operator<<(char32_t codePoint) { return append(codePoint); }
    StringBuilder& operator<<(char c) { return append(static_cast<char32_t>(static_cast<unsigned char>(c))); }
    StringBuilder& operator<<(int value) { return append(value, 10); }
    StringBuilder& operator<<(int64_t value) { return appendInt(value); }
    StringBuilder& operator<<(uint64_t value) { return append(value, 10); }
    StringBuilder& operator<<(double value) { return append(value); }

    int32_t length() const noexcept { return mLength; }
    int32_t capacity() const noexcept { return mCapacity; }
    bool isOnHeap() const noexcept { return mHeapData != nullptr; }
    const char32_t* data() const noexcept { return mHeapData ? mHeapData : mInline; }
    char32_t operator[](int32_t index) const noexcept { return data()[index]; }
    void clear() noexcept;
    String toString() const { return String(*this); }

    // Capacity becomes the larger of 4 * capacity and 2 * needed.
    void grow(int32_t needed);

private:
    char32_t* writable() noexcept { return mHeapData ? mHeapData : mInline; }
    void appendAscii(const char* text, size_t count);

    char32_t mInline[INLINE_CAPACITY];
    char32_t* mHeapData = nullptr;
    int32_t mLength = 0;
    int32_t mCapacity = INLINE_CAPACITY;
};

// Shared literal-free text helpers.
namespace detail {
// Lenient UTF-8 decoding as the UTF-8 encoding does it; stops at a decoded 0.
// Throws TextDecodingException.
void appendUtf8(StringBuilder& out, const uint8_t* bytes, size_t count);
// UTF-8 bytes of one code point; nothing above U+10FFFF. Answers the byte count.
int encodeUtf8(char32_t codePoint, uint8_t out[4]) noexcept;
} // namespace detail

} // namespace base::core

template <>
struct std::hash<base::core::String> {
    size_t operator()(const base::core::String& s) const noexcept { return s.hash(); }
};
