// Conversions between code points and bytes on a stream.
//
// Seven encodings exist as process-wide instances built during static
// initialisation: ASCII, SafeASCII, ExtendedASCII, Latin1, UTF-8 (the
// default), UTF-16 and UTF-32 in either byte order. Encodings hold no mutable
// state and may be shared by any thread.
#pragma once

#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

class OutputStream;
class AbstractInputStream;

// One decode step: one code point, or two when extra is 1 (only UTF-16).
struct DecodedChar {
    uint32_t first = 0;
    uint32_t second = 0;
    uint8_t extra = 0;
};

class TextEncoding {
public:
    virtual ~TextEncoding() = default;

    virtual void encodeChar(char32_t codePoint, OutputStream& out) const = 0;
    // The zero-terminated text is decoded as UTF-8 first.
    virtual void encode(const char* text, OutputStream& out) const;
    virtual void encode(const String& text, OutputStream& out) const;
    // EOSException when the input ends before the first byte.
    virtual DecodedChar decodeChar(AbstractInputStream& in) const = 0;
    // Up to maxCount code points (-1: no limit) until the stream ends; 0s are dropped.
    virtual String decode(AbstractInputStream& in, int maxCount) const;
    // Code points up to the delimiter (consumed, not kept), a 0, maxCount or the end.
    virtual String readUntil(AbstractInputStream& in, char32_t delimiter, int maxCount) const;
    virtual int minBytesPerChar() const = 0;
    virtual int maxBytesPerChar() const = 0;
    // Bytes of a zero-terminated text in this encoding, without the terminator.
    virtual size_t byteLength(const void* text) const;

    static const TextEncoding& ascii();
    static const TextEncoding& safeAscii();
    static const TextEncoding& extendedAscii();
    static const TextEncoding& latin1();
    static const TextEncoding& utf8();
    static const TextEncoding& utf16LE();
    static const TextEncoding& utf16BE();
    static const TextEncoding& utf32LE();
    static const TextEncoding& utf32BE();
    // The encoding streams use when none is given.
    static const TextEncoding& defaultEncoding() { return utf8(); }
};

class ASCIIEncoding final : public TextEncoding {
public:
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 1; }
    int maxBytesPerChar() const override { return 1; }
};

class SafeASCIIEncoding final : public TextEncoding {
public:
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 1; }
    int maxBytesPerChar() const override { return 1; }
};

class ExtendedASCIIEncoding final : public TextEncoding {
public:
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 1; }
    int maxBytesPerChar() const override { return 1; }
};

class Latin1Encoding final : public TextEncoding {
public:
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 1; }
    int maxBytesPerChar() const override { return 4; }
};

class UTF8Encoding final : public TextEncoding {
public:
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    void encode(const String& text, OutputStream& out) const override;
    using TextEncoding::encode;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 1; }
    int maxBytesPerChar() const override { return 4; }
};

class UTF16Encoding final : public TextEncoding {
public:
    // 0 big-endian, 1 little-endian (the stream endian modes).
    explicit constexpr UTF16Encoding(int32_t byteOrder) : mByteOrder(byteOrder) {}
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 2; }
    int maxBytesPerChar() const override { return 2; }
    size_t byteLength(const void* text) const override;
    int32_t byteOrder() const { return mByteOrder; }

private:
    int32_t mByteOrder;
};

class UTF32Encoding final : public TextEncoding {
public:
    explicit constexpr UTF32Encoding(int32_t byteOrder) : mByteOrder(byteOrder) {}
    void encodeChar(char32_t codePoint, OutputStream& out) const override;
    DecodedChar decodeChar(AbstractInputStream& in) const override;
    int minBytesPerChar() const override { return 4; }
    int maxBytesPerChar() const override { return 4; }
    size_t byteLength(const void* text) const override;
    int32_t byteOrder() const { return mByteOrder; }

private:
    int32_t mByteOrder;
};

} // namespace base::core
