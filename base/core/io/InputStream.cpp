/*
 * Builds typed reads on the single primitive read(), which subclasses supply. The number readers
 * fetch their exact byte count through readFully and then assemble the value in the requested byte
 * order. readString takes a 32-bit header in the stream's own byte order, collects all the
 * announced bytes and only then decodes them, so text that fails to decode has still been consumed
 * completely. An input that ends early surfaces as EOSException from readFully or skip.
 */
#include "base/core/io/InputStream.h"

#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <vector>

namespace base::core {

// A null encoding selects the default one. Only the pointer is kept, so the encoding has to
// outlive the stream.
AbstractInputStream::AbstractInputStream(const TextEncoding* encoding, int32_t endianMode)
    : mEncoding(encoding ? encoding : &TextEncoding::defaultEncoding()), mEndianMode(endianMode)
{
}

int AbstractInputStream::readByte()
{
    uint8_t b;
    readFully(&b, 1);
    return b;
}

// read() may answer fewer bytes than asked, so this loops until the buffer is full. A count of
// zero returns without touching the input. When EOSException is raised, the bytes read before it
// are already in the buffer and gone from the input.
void AbstractInputStream::readFully(void* buffer, size_t byteCount)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (byteCount > 0) {
        const size_t n = read(p, byteCount);
        if (n == 0)
            throw EOSException();
        p += n;
        byteCount -= n;
    }
}

// Reads into a scratch buffer and drops the data, so it works on inputs that cannot seek.
void AbstractInputStream::skip(size_t byteCount)
{
    uint8_t scratch[1024];
    while (byteCount > 0) {
        const size_t n = read(scratch, byteCount < sizeof(scratch) ? byteCount : sizeof(scratch));
        if (n == 0)
            throw EOSException();
        byteCount -= n;
    }
}

namespace {

// The bytes of one String's text, in blocks of equal size (the last one may
// be shorter): the whole text is read before any of it is decoded.
struct WireText {
    // Blocks have to be filled in this size, because byte() finds its block by division: index
    // 65537 is byte 1 of block 1.
    static constexpr size_t kBlock = 64 * 1024;
    const uint8_t* const* blocks;
    size_t byteCount;
    uint8_t byte(size_t i) const { return blocks[i / kBlock][i % kBlock]; }
    // Always high byte first, whatever the stream's endian mode is.
    uint16_t unit(size_t i) const { return static_cast<uint16_t>(byte(2 * i) << 8 | byte(2 * i + 1)); }
};

// Decodes the text straight into the String: a first pass finds the length
// (and checks the bytes), the second writes the code points. A decoded 0
// ends the text.
String decodeWireText(const WireText& text, bool wide)
{
    if (!wide) {
        size_t length = 0;
        // Stops at the first zero byte, so bytes after it are neither checked nor kept.
        for (; length < text.byteCount; ++length) {
            const uint8_t c = text.byte(length);
            if (c >= 0x80)
                throw TextDecodingException(StringBuilder("Invalid ASCII byte: ").append(int{c}, 16).toString());
            if (c == 0)
                break;
        }
        if (length == 0)
            return String();
        // The cast cannot overflow: readString caps the count at 16 Mi before it gets here.
        StringBuffer* buffer = StringBuffer::allocate(static_cast<int32_t>(length));
        char32_t* out = buffer->writableData();
        for (size_t i = 0; i < length; ++i)
            out[i] = text.byte(i);
        return String::adopt(buffer);
    }
    const size_t units = text.byteCount / 2;
    // Calls f with each code point until a decoded 0.
    const auto forEachCodePoint = [&](auto&& f) {
        for (size_t i = 0; i < units; ++i) {
            const uint16_t u = text.unit(i);
            char32_t c = u;
            // Only a high surrogate directly followed by a low one is joined. 0xD83D 0xDE00 gives
            // 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 = 0x1F600. An unpaired surrogate passes
            // through as its own code point.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
                const uint16_t v = text.unit(i + 1);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    c = ((u & 0x3FFu) << 10 | (v & 0x3FFu)) + 0x10000u;
                    ++i;
                }
            }
            if (c == 0)
                return;
            f(c);
        }
    };
    size_t length = 0;
    // Counting first is needed because a surrogate pair is two units but one code point. Both
    // passes share the same walk, so the second writes exactly as many code points as were
    // allocated.
    forEachCodePoint([&](char32_t) { ++length; });
    if (length == 0)
        return String();
    StringBuffer* buffer = StringBuffer::allocate(static_cast<int32_t>(length));
    char32_t* out = buffer->writableData();
    forEachCodePoint([&](char32_t c) { *out++ = c; });
    return String::adopt(buffer);
}

} // namespace

// The header's top bit marks UTF-16 and its low 31 bits count units, not bytes: 0x80000003
// announces three units, six bytes. If anything throws, out keeps its former value, since it is
// assigned only after decoding succeeded.
void AbstractInputStream::readString(String& out)
{
    const auto header = static_cast<uint32_t>(readInt32());
    const bool wide = (header & 0x80000000u) != 0;
    const uint32_t count = header & 0x7FFFFFFFu;
    if (count == 0) {
        out = String();
        return;
    }
    if (count > MAXIMUM_STRING_UNITS)
        throw IOException(StringBuilder("A string of ")
                              .append(uint64_t{count}, 10)
                              .append(wide ? " UTF-16 units" : " bytes")
                              .append(" exceeds the limit of ")
                              .append(uint64_t{MAXIMUM_STRING_UNITS}, 10)
                              .toString());
    // Widened to size_t before doubling, so the product is not computed in 32 bits.
    const size_t byteLength = wide ? size_t{count} * 2 : size_t{count};
    // Short texts avoid the heap. They form one block, and every index below 1024 falls into block
    // 0.
    if (byteLength < 1024) {
        uint8_t local[1024];
        readFully(local, byteLength);
        const uint8_t* const blocks[1] = {local};
        out = decodeWireText(WireText{blocks, byteLength}, wide);
        return;
    }
    // A header from outside may announce far more than will arrive: memory
    // grows a block at a time, only as the bytes actually come in.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // Plain pointers for WireText, while blocks owns the memory. Growing the vector moves the
    // owners but not the arrays, so the pointers stay valid.
    std::vector<const uint8_t*> views;
    try {
        // 150000 bytes arrive as two blocks of 65536 and one of 18928.
        for (size_t at = 0; at < byteLength; at += WireText::kBlock) {
            const size_t part = std::min(WireText::kBlock, byteLength - at);
            blocks.emplace_back(new uint8_t[part]);
            views.push_back(blocks.back().get());
            readFully(blocks.back().get(), part);
        }
    } catch (const std::bad_alloc&) {
        throw IOException(StringBuilder("Could not allocate ")
                              .append(static_cast<uint64_t>(byteLength), 10)
                              .append(" bytes for reading a string")
                              .toString());
    }
    out = decodeWireText(WireText{views.data(), byteLength}, wide);
}

// Strict on purpose of the format: a byte other than 0 or 1 raises IOException instead of counting
// as true.
bool AbstractInputStream::readBool()
{
    const int b = readByte();
    if (b == 0)
        return false;
    if (b == 1)
        return true;
    throw IOException("Unexpected value for bool");
}

// The bytes 0x12 0x34 give 0x1234 here and 0x3412 in readInt16LE.
int16_t AbstractInputStream::readInt16BE()
{
    uint8_t b[2];
    readFully(b, 2);
    return static_cast<int16_t>(endian::load16BE(b));
}

int16_t AbstractInputStream::readInt16LE()
{
    uint8_t b[2];
    readFully(b, 2);
    return static_cast<int16_t>(endian::load16LE(b));
}

int32_t AbstractInputStream::readInt32BE()
{
    uint8_t b[4];
    readFully(b, 4);
    return static_cast<int32_t>(endian::load32BE(b));
}

int32_t AbstractInputStream::readInt32LE()
{
    uint8_t b[4];
    readFully(b, 4);
    return static_cast<int32_t>(endian::load32LE(b));
}

int64_t AbstractInputStream::readInt64BE()
{
    uint8_t b[8];
    readFully(b, 8);
    return static_cast<int64_t>(endian::load64BE(b));
}

int64_t AbstractInputStream::readInt64LE()
{
    uint8_t b[8];
    readFully(b, 8);
    return static_cast<int64_t>(endian::load64LE(b));
}

// Floating-point values travel as their bit pattern, so the integer readers settle the byte order:
// 3F 80 00 00 read big-endian is 1.0f.
float AbstractInputStream::readFloatBE() { return std::bit_cast<float>(readInt32BE()); }
float AbstractInputStream::readFloatLE() { return std::bit_cast<float>(readInt32LE()); }
double AbstractInputStream::readDoubleBE() { return std::bit_cast<double>(readInt64BE()); }
double AbstractInputStream::readDoubleLE() { return std::bit_cast<double>(readInt64LE()); }

} // namespace base::core
