/*
 * Turns text and numbers into bytes for write(). The print family sends text through an encoding,
 * which writes back into this stream, and println adds a line feed in that same encoding. Numbers
 * are laid out in a small local buffer and written in one call, with floating-point values going
 * through the integer writers as bit patterns. writeString produces the format that
 * AbstractInputStream::readString reads.
 */
#include "base/core/io/OutputStream.h"

#include "base/core/object/Assert.h"
#include "base/core/text/TextEncoding.h"

#include <bit>

namespace base::core {

namespace {
constexpr const char* kOutputStreamSource = "base-cpp/core/src/main/cpp/outputstream";

// Ends the process. The report names kOutputStreamSource and the number handed in, not this file
// and its own line.
[[noreturn]] void unknownEndianMode(int line)
{
    abortWithMessage("Illegal state: Unknown endian mode", kOutputStreamSource, line);
}
} // namespace

// A null encoding selects the default. The mode is stored unchecked; the writers that take a mode
// accept only 0 and 1.
OutputStream::OutputStream(const TextEncoding* encoding, int32_t endianMode)
    : mEncoding(encoding ? encoding : &TextEncoding::defaultEncoding()), mEndianMode(endianMode)
{
}

void OutputStream::setEncoding(const TextEncoding* encoding)
{
    mEncoding = encoding ? encoding : &TextEncoding::defaultEncoding();
}

// Only the low eight bits are written, so -1 and 0x1FF both come out as 0xFF.
void OutputStream::writeByte(int value)
{
    const auto b = static_cast<uint8_t>(value);
    write(&b, 1);
}

// The overloads without an encoding ask getEncoding() on each call, so a change of encoding
// affects the next print.
void OutputStream::print(const char* text) { print(text, getEncoding()); }
void OutputStream::print(const char* text, const TextEncoding& encoding) { encoding.encode(text, *this); }
void OutputStream::print(const StringBuilder& text) { print(text, getEncoding()); }
// Encodes the builder's code points one at a time, without making a String of it first.
void OutputStream::print(const StringBuilder& text, const TextEncoding& encoding)
{
    for (int32_t i = 0; i < text.length(); ++i)
        encoding.encodeChar(text[i], *this);
}
void OutputStream::print(const String& text) { print(text, getEncoding()); }
void OutputStream::print(const String& text, const TextEncoding& encoding) { encoding.encode(text, *this); }
void OutputStream::print(char32_t codePoint) { print(codePoint, getEncoding()); }
void OutputStream::print(char32_t codePoint, const TextEncoding& encoding) { encoding.encodeChar(codePoint, *this); }
void OutputStream::println() { print(U'\n', getEncoding()); }
void OutputStream::println(const char* text) { println(text, getEncoding()); }
void OutputStream::println(const char* text, const TextEncoding& encoding)
{
    print(text, encoding);
    print(U'\n', encoding);
}
void OutputStream::println(const StringBuilder& text) { println(text, getEncoding()); }
void OutputStream::println(const StringBuilder& text, const TextEncoding& encoding)
{
    print(text, encoding);
    print(U'\n', encoding);
}
void OutputStream::println(const String& text) { println(text, getEncoding()); }
void OutputStream::println(const String& text, const TextEncoding& encoding)
{
    print(text, encoding);
    print(U'\n', encoding);
}

// One code point of 0x80 or above makes the entire text UTF-16; otherwise each character takes one
// byte. The count in the header is in units, so a code point beyond 0xFFFF adds two to it.
void OutputStream::writeString(const String& text)
{
    bool wide = false;
    int64_t units = 0;
    // The units are counted even before a wide character turns up, because the count must cover
    // the ASCII characters in front of it.
    for (char32_t c : text) {
        if (c >= 0x80)
            wide = true;
        units += c >= 0x10000 ? 2 : 1;
    }
    const int32_t count = static_cast<int32_t>(wide ? units : text.length());
    // The top bit tells the reader which form follows. "a" followed by U+00E9 gives 0x80000002 and
    // four bytes of text. An empty text is the header alone.
    writeInt32(static_cast<int32_t>((wide ? 0x80000000u : 0u) | static_cast<uint32_t>(count)));
    if (count == 0)
        return;
    // The same bytes as the shared ASCII or big-endian UTF-16 encoding writes,
    // handed on in chunks instead of unit by unit.
    uint8_t chunk[1024];
    size_t used = 0;
    for (char32_t c : text) {
        // One code point needs at most four bytes, so handing the chunk on once fewer than four
        // are free keeps every store below inside the buffer.
        if (used > sizeof(chunk) - 4) {
            write(chunk, used);
            used = 0;
        }
        if (!wide) {
            chunk[used++] = static_cast<uint8_t>(c);
        } else if (c >= 0x10000) {
            // Subtracting 64 after the shift equals subtracting 0x10000 before it. For 0x1F600 the
            // shift gives 125, less 64 is 0x3D, so the pair is 0xD83D 0xDE00.
            endian::store16BE(chunk + used, static_cast<uint16_t>(0xD800 | ((c >> 10) - 64)));
            endian::store16BE(chunk + used + 2, static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
            used += 4;
        } else {
            endian::store16BE(chunk + used, static_cast<uint16_t>(c));
            used += 2;
        }
    }
    // Hands on the last, partly filled chunk.
    if (used)
        write(chunk, used);
}

// The cast to unsigned keeps the bits: -2 is 0xFFFE and goes out as FE FF.
void OutputStream::writeInt16LE(int16_t value)
{
    uint8_t b[2];
    endian::store16LE(b, static_cast<uint16_t>(value));
    write(b, 2);
}

void OutputStream::writeInt16BE(int16_t value)
{
    uint8_t b[2];
    endian::store16BE(b, static_cast<uint16_t>(value));
    write(b, 2);
}

// Stricter than the input side, which takes any mode other than 0 as little-endian: here a mode
// besides 0 and 1 aborts before a byte is written.
void OutputStream::writeInt16(int16_t value, int32_t mode)
{
    if (mode == 0)
        writeInt16BE(value);
    else if (mode == 1)
        writeInt16LE(value);
    else
        unknownEndianMode(188);
}

// The value 1 goes out as 01 00 00 00; writeInt32BE sends 00 00 00 01.
void OutputStream::writeInt32LE(int32_t value)
{
    uint8_t b[4];
    endian::store32LE(b, static_cast<uint32_t>(value));
    write(b, 4);
}

void OutputStream::writeInt32BE(int32_t value)
{
    uint8_t b[4];
    endian::store32BE(b, static_cast<uint32_t>(value));
    write(b, 4);
}

void OutputStream::writeInt32(int32_t value, int32_t mode)
{
    if (mode == 0)
        writeInt32BE(value);
    else if (mode == 1)
        writeInt32LE(value);
    else
        unknownEndianMode(225);
}

// Most significant byte first, so 1 is seven zero bytes followed by 01.
void OutputStream::writeInt64BE(int64_t value)
{
    uint8_t b[8];
    endian::store64BE(b, static_cast<uint64_t>(value));
    write(b, 8);
}

void OutputStream::writeInt64LE(int64_t value)
{
    uint8_t b[8];
    endian::store64LE(b, static_cast<uint64_t>(value));
    write(b, 8);
}

void OutputStream::writeInt64(int64_t value, int32_t mode)
{
    if (mode == 0)
        writeInt64BE(value);
    else if (mode == 1)
        writeInt64LE(value);
    else
        unknownEndianMode(261);
}

// bit_cast copies the bits without converting the number: 1.0f travels as the integer 0x3F800000,
// and the bit pattern of a NaN is kept.
void OutputStream::writeFloatNative(float value) { writeInt32Native(std::bit_cast<int32_t>(value)); }
void OutputStream::writeFloatBE(float value) { writeInt32BE(std::bit_cast<int32_t>(value)); }
void OutputStream::writeFloatLE(float value) { writeInt32LE(std::bit_cast<int32_t>(value)); }
// The mode is tested here first, so an unknown one aborts before writeInt32 is called.
void OutputStream::writeFloat(float value, int32_t mode)
{
    if (mode != 0 && mode != 1)
        unknownEndianMode(225);
    writeInt32(std::bit_cast<int32_t>(value), mode);
}

void OutputStream::writeDoubleNative(double value) { writeInt64Native(std::bit_cast<int64_t>(value)); }
void OutputStream::writeDoubleBE(double value) { writeInt64BE(std::bit_cast<int64_t>(value)); }
void OutputStream::writeDoubleLE(double value) { writeInt64LE(std::bit_cast<int64_t>(value)); }
// Same order as in writeFloat, with the eight bytes going through writeInt64: 1.0 travels as
// 0x3FF0000000000000.
void OutputStream::writeDouble(double value, int32_t mode)
{
    if (mode != 0 && mode != 1)
        unknownEndianMode(261);
    writeInt64(std::bit_cast<int64_t>(value), mode);
}

} // namespace base::core
