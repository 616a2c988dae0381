#include "base/core/io/InputStream.h"

#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"

#include <bit>
#include <new>
#include <vector>

namespace base::core {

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

// Decodes the wire bytes of a String; a decoded 0 ends the text.
String decodeWireText(const uint8_t* bytes, size_t byteCount, bool wide)
{
    StringBuilder b;
    if (!wide) {
        for (size_t i = 0; i < byteCount; ++i) {
            const uint8_t c = bytes[i];
            if (c >= 0x80)
                throw TextDecodingException(StringBuilder("Invalid ASCII byte: ").append(int{c}, 16).toString());
            if (c == 0)
                break;
            b.append(static_cast<char32_t>(c));
        }
        return String(b);
    }
    const size_t units = byteCount / 2;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = endian::load16BE(bytes + 2 * i);
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint16_t v = endian::load16BE(bytes + 2 * (i + 1));
            if (v >= 0xDC00 && v <= 0xDFFF) {
                c = ((u & 0x3FFu) << 10 | (v & 0x3FFu)) + 0x10000u;
                ++i;
            }
        }
        if (c == 0)
            break;
        b.append(c);
    }
    return String(b);
}

} // namespace

void AbstractInputStream::readString(String& out)
{
    const auto header = static_cast<uint32_t>(readInt32());
    const bool wide = (header & 0x80000000u) != 0;
    const uint32_t count = header & 0x7FFFFFFFu;
    if (count == 0) {
        out = String();
        return;
    }
    const size_t byteLength = wide ? size_t{count} * 2 : size_t{count};
    if (byteLength < 1024) {
        uint8_t local[1024];
        readFully(local, byteLength);
        out = decodeWireText(local, byteLength, wide);
        return;
    }
    // A header from outside may announce far more than will arrive: memory
    // grows only as the bytes actually come in.
    constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> bytes;
    try {
        bytes.reserve(byteLength < kChunk ? byteLength : kChunk);
        while (bytes.size() < byteLength) {
            const size_t part = std::min(kChunk, byteLength - bytes.size());
            const size_t at = bytes.size();
            bytes.resize(at + part);
            readFully(bytes.data() + at, part);
        }
    } catch (const std::bad_alloc&) {
        throw IOException(StringBuilder("Could not allocate ")
                              .append(static_cast<uint64_t>(byteLength), 10)
                              .append(" bytes for reading a string")
                              .toString());
    }
    out = decodeWireText(bytes.data(), byteLength, wide);
}

bool AbstractInputStream::readBool()
{
    const int b = readByte();
    if (b == 0)
        return false;
    if (b == 1)
        return true;
    throw IOException("Unexpected value for bool");
}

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

float AbstractInputStream::readFloatBE() { return std::bit_cast<float>(readInt32BE()); }
float AbstractInputStream::readFloatLE() { return std::bit_cast<float>(readInt32LE()); }
double AbstractInputStream::readDoubleBE() { return std::bit_cast<double>(readInt64BE()); }
double AbstractInputStream::readDoubleLE() { return std::bit_cast<double>(readInt64LE()); }

} // namespace base::core
