/*
 * Turns code points into bytes and back one step at a time, with loops for whole texts built on
 * those steps. The base encode, decode and readUntil rest on the virtual encodeChar and
 * decodeChar, so an encoding overrides a loop only where it can do better, as UTF-8 does for whole
 * strings. The reading loops go through the stream's readChar and take EOSException as the normal
 * end of text; a TextDecodingException passes through them to the caller.
 */
#include "base/core/text/TextEncoding.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"

#include <cstring>

namespace base::core {

// ---------------------------------------------------------------- shared instances
// Constant-initialisable objects: they exist before any dynamic initialiser runs.

namespace {
constinit const ASCIIEncoding gAscii;
constinit const SafeASCIIEncoding gSafeAscii;
constinit const ExtendedASCIIEncoding gExtendedAscii;
constinit const Latin1Encoding gLatin1;
constinit const UTF8Encoding gUtf8;
constinit const UTF16Encoding gUtf16LE(1);
constinit const UTF16Encoding gUtf16BE(0);
constinit const UTF32Encoding gUtf32LE(1);
constinit const UTF32Encoding gUtf32BE(0);
} // namespace

const TextEncoding& TextEncoding::ascii() { return gAscii; }
const TextEncoding& TextEncoding::safeAscii() { return gSafeAscii; }
const TextEncoding& TextEncoding::extendedAscii() { return gExtendedAscii; }
const TextEncoding& TextEncoding::latin1() { return gLatin1; }
const TextEncoding& TextEncoding::utf8() { return gUtf8; }
const TextEncoding& TextEncoding::utf16LE() { return gUtf16LE; }
const TextEncoding& TextEncoding::utf16BE() { return gUtf16BE; }
const TextEncoding& TextEncoding::utf32LE() { return gUtf32LE; }
const TextEncoding& TextEncoding::utf32BE() { return gUtf32BE; }

// ---------------------------------------------------------------- base operations

void TextEncoding::encode(const char* text, OutputStream& out) const
{
    if (!text || !*text)
        return;
    StringBuilder b;
    // The whole text is decoded before the first write, so malformed UTF-8 throws with nothing
    // written. A code point the encoding refuses throws later, after the ones before it have gone
    // out.
    detail::appendUtf8(b, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    for (int32_t i = 0; i < b.length(); ++i)
        encodeChar(b[i], out);
}

void TextEncoding::encode(const String& text, OutputStream& out) const
{
    for (char32_t c : text)
        encodeChar(c, out);
}

String TextEncoding::decode(AbstractInputStream& in, int maxCount) const
{
    StringBuilder b;
    char32_t chunk[4096];
    int inChunk = 0;
    int taken = 0;
    auto take = [&](uint32_t c) {
        chunk[inChunk++] = static_cast<char32_t>(c);
        ++taken;
        if (inChunk == 4096) {
            b.append(chunk, inChunk);
            inChunk = 0;
        }
    };
    // taken counts kept code points only: with maxCount 3, the ASCII bytes 'a', 0, 'b', 'c' give
    // "abc" after four steps.
    while (maxCount == -1 || taken < maxCount) {
        DecodedChar d;
        try {
            in.readChar(d, *this);
        } catch (const EOSException&) {
            break;
        }
        // A 0 drops the rest of its step.
        if (d.first == 0)
            continue;
        take(d.first);
        if (d.extra && (maxCount == -1 || taken < maxCount) && d.second != 0)
            take(d.second);
    }
    b.append(chunk, inChunk);
    return String(b);
}

String TextEncoding::readUntil(AbstractInputStream& in, char32_t delimiter, int maxCount) const
{
    StringBuilder b;
    int taken = 0;
    // The limit is tested before reading, so a delimiter right after the last allowed code point
    // stays in the stream: "a:b" with maxCount 1 gives "a" and leaves the colon unread.
    while (maxCount == -1 || taken < maxCount) {
        DecodedChar d;
        try {
            in.readChar(d, *this);
        } catch (const EOSException&) {
            break;
        }
        const uint32_t points[2] = {d.first, d.second};
        for (int i = 0; i <= d.extra; ++i) {
            if (maxCount != -1 && taken >= maxCount)
                return String(b);
            const auto c = static_cast<char32_t>(points[i]);
            // A 0 ends the text here, whereas decode skips it and reads on.
            if (c == delimiter || c == 0)
                return String(b);
            b.append(c);
            ++taken;
        }
    }
    return String(b);
}

// Counts to the first 0 byte, which fits encodings where only code point 0 contains one. UTF-16
// and UTF-32 override it, since 'A' already has 0 bytes there.
size_t TextEncoding::byteLength(const void* text) const { return std::strlen(static_cast<const char*>(text)); }

// ---------------------------------------------------------------- single-byte encodings

namespace {
void writeOne(OutputStream& out, uint32_t byte)
{
    const auto b = static_cast<uint8_t>(byte);
    out.write(&b, 1);
}

DecodedChar single(uint32_t c) { return DecodedChar{c, 0, 0}; }
} // namespace

void ASCIIEncoding::encodeChar(char32_t c, OutputStream& out) const
{
    if (c >= 0x80)
        throw TextEncodingException(
            StringBuilder("Character '").append(c).append("' cannot be encoded in ASCII format").toString());
    writeOne(out, c);
}

DecodedChar ASCIIEncoding::decodeChar(AbstractInputStream& in) const
{
    const int b = in.readByte();
    if (b >= 0x80)
        throw TextDecodingException(StringBuilder("Invalid ASCII byte: ").append(b, 16).toString());
    return single(static_cast<uint32_t>(b));
}

void SafeASCIIEncoding::encodeChar(char32_t c, OutputStream& out) const { writeOne(out, c < 0x80 ? c : U'?'); }

// Replaces per byte, not per character: the UTF-8 pair C3 A9 comes out as two question marks.
DecodedChar SafeASCIIEncoding::decodeChar(AbstractInputStream& in) const
{
    const int b = in.readByte();
    return single(b >= 0x80 ? U'?' : static_cast<uint32_t>(b));
}

void ExtendedASCIIEncoding::encodeChar(char32_t c, OutputStream& out) const
{
    if (c >= 0x100)
        throw TextEncodingException(
            StringBuilder("Character '").append(c).append("' cannot be encoded in Extended ASCII format").toString());
    writeOne(out, c);
}

DecodedChar ExtendedASCIIEncoding::decodeChar(AbstractInputStream& in) const
{
    return single(static_cast<uint32_t>(in.readByte()));
}

// Writes the same bytes as ExtendedASCII up to 0xFF, but a code point above that, such as U+20AC,
// becomes '?' instead of throwing.
void Latin1Encoding::encodeChar(char32_t c, OutputStream& out) const { writeOne(out, c < 0x100 ? c : U'?'); }

DecodedChar Latin1Encoding::decodeChar(AbstractInputStream& in) const
{
    return single(static_cast<uint32_t>(in.readByte()));
}

// ---------------------------------------------------------------- UTF-8

void UTF8Encoding::encodeChar(char32_t c, OutputStream& out) const
{
    uint8_t bytes[4];
    // n is 0 above U+10FFFF, and such a code point is left out without an error.
    const int n = detail::encodeUtf8(c, bytes);
    if (n)
        out.write(bytes, static_cast<size_t>(n));
}

void UTF8Encoding::encode(const String& text, OutputStream& out) const
{
    // Whole runs at once: the same bytes as code point by code point.
    uint8_t chunk[1024];
    size_t used = 0;
    for (char32_t c : text) {
        // One code point needs up to 4 bytes, so the chunk is flushed when fewer are free: at 1020
        // used the next one still fits, at 1021 it might not.
        if (used > sizeof(chunk) - 4) {
            out.write(chunk, used);
            used = 0;
        }
        used += static_cast<size_t>(detail::encodeUtf8(c, chunk + used));
    }
    if (used)
        out.write(chunk, used);
}

DecodedChar UTF8Encoding::decodeChar(AbstractInputStream& in) const
{
    const int b = in.readByte();
    if (b < 0x80)
        return single(static_cast<uint32_t>(b));
    int extra;
    uint32_t c;
    // The lead byte's high bits give the number of continuation bytes, its low bits the top of the
    // code point. A stray continuation byte (80 to BF) or anything from F8 up matches no form and
    // throws.
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = static_cast<uint32_t>(b & 0x1F);
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = static_cast<uint32_t>(b & 0x0F);
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = static_cast<uint32_t>(b & 0x07);
    } else {
        throw TextDecodingException("Invalid UTF8 encoding");
    }
    uint8_t cont[3];
    try {
        in.readFully(cont, static_cast<size_t>(extra));
    } catch (const EOSException&) {
        // Turned into a decoding error because decode and readUntil would take EOSException for a
        // normal end and lose the cut sequence unnoticed.
        throw TextDecodingException("Unexpected end of string");
    }
    for (int i = 0; i < extra; ++i) {
        if ((cont[i] & 0xC0) != 0x80)
            throw TextDecodingException("Invalid UTF8 encoding");
        // Each continuation byte adds 6 bits: E2 82 AC starts with 2, then gives 0x82, then
        // 0x20AC.
        c = (c << 6) | (cont[i] & 0x3Fu);
    }
    // Beyond U+10FFFF no writer has a form for it (UTF-16 cannot reach it).
    if (c > 0x10FFFF)
        throw TextDecodingException("Invalid UTF8 encoding");
    return single(c);
}

// ---------------------------------------------------------------- UTF-16, UTF-32

void UTF16Encoding::encodeChar(char32_t c, OutputStream& out) const
{
    if (c >= 0x10000) {
        // Subtracting 64 (0x10000 >> 10) removes the offset of the range above U+FFFF: U+1F600
        // gives 0x7D - 0x40 = 0x3D, so the pair is D83D DE00.
        out.writeInt16(static_cast<int16_t>(0xD800 | ((c >> 10) - 64)), mByteOrder);
        out.writeInt16(static_cast<int16_t>(0xDC00 | (c & 0x3FF)), mByteOrder);
    } else {
        out.writeInt16(static_cast<int16_t>(c), mByteOrder);
    }
}

DecodedChar UTF16Encoding::decodeChar(AbstractInputStream& in) const
{
    const auto u = static_cast<uint16_t>(in.readInt16(mByteOrder));
    if (u < 0xD800 || u > 0xDBFF)
        return single(u);
    uint16_t v;
    try {
        v = static_cast<uint16_t>(in.readInt16(mByteOrder));
    } catch (const EOSException&) {
        return single(u);
    }
    if (v >= 0xDC00 && v <= 0xDFFF)
        return single(((u & 0x3FFu) << 10 | (v & 0x3FFu)) + 0x10000u);
    // v has already left the stream, so it is handed over together with u: D83D 0041 gives both
    // units as two code points.
    return DecodedChar{u, v, 1};
}

size_t UTF16Encoding::byteLength(const void* text) const
{
    const auto* p = static_cast<const uint8_t*>(text);
    size_t n = 0;
    // Compares whole 2-byte units, so zeros from neighbouring units do not end the text: 41 00 00
    // 4E 00 00 gives 4. Reading single bytes needs no alignment and serves either byte order.
    while (p[2 * n] != 0 || p[2 * n + 1] != 0)
        ++n;
    return 2 * n;
}

void UTF32Encoding::encodeChar(char32_t c, OutputStream& out) const
{
    out.writeInt32(static_cast<int32_t>(c), mByteOrder);
}

DecodedChar UTF32Encoding::decodeChar(AbstractInputStream& in) const
{
    const auto c = static_cast<uint32_t>(in.readInt32(mByteOrder));
    // c is unsigned, so values with the top bit set are refused here too.
    if (c > 0x10FFFF)
        throw TextDecodingException("Invalid UTF32 encoding");
    return single(c);
}

size_t UTF32Encoding::byteLength(const void* text) const
{
    const auto* p = static_cast<const uint8_t*>(text);
    size_t n = 0;
    while (p[4 * n] | p[4 * n + 1] | p[4 * n + 2] | p[4 * n + 3])
        ++n;
    return 4 * n;
}

} // namespace base::core
