// Byte output with typed writers in a chosen byte order.
//
// Endian mode 0 is big-endian (the default of every stream, sockets and the
// compact object encoding), 1 little-endian (named pipes). Every typed writer
// builds its bytes locally and hands them to write() in one call. Floating
// point values travel as their bit patterns. One thread at a time, unless
// wrapped in a ThreadSafeOutputStream.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

class TextEncoding;

enum EndianMode : int32_t { BIG_ENDIAN_MODE = 0, LITTLE_ENDIAN_MODE = 1 };

class OutputStream : public Object {
public:
    explicit OutputStream(const TextEncoding* encoding = nullptr, int32_t endianMode = BIG_ENDIAN_MODE);

    virtual int32_t getEndianMode() const { return mEndianMode; }
    virtual void writeByte(int value);
    virtual void write(const void* data, size_t byteCount) = 0;
    virtual const TextEncoding& getEncoding() const { return *mEncoding; }

    virtual void print(const char* text);
    virtual void print(const char* text, const TextEncoding& encoding);
    virtual void print(const StringBuilder& text);
    virtual void print(const StringBuilder& text, const TextEncoding& encoding);
    virtual void print(const String& text);
    virtual void print(const String& text, const TextEncoding& encoding);
    virtual void print(char32_t codePoint);
    virtual void print(char32_t codePoint, const TextEncoding& encoding);
    virtual void println();
    virtual void println(const char* text);
    virtual void println(const char* text, const TextEncoding& encoding);
    virtual void println(const StringBuilder& text);
    virtual void println(const StringBuilder& text, const TextEncoding& encoding);
    virtual void println(const String& text);
    virtual void println(const String& text, const TextEncoding& encoding);

    // Line-oriented names used by the analysis programs: text and one line feed.
    void writeLine(const char* text) { println(text); }
    void writeLine(const String& text) { println(text); }
    void writeLine(const StringBuilder& text) { println(text); }
    void writeLine() { println(); }

    // Header (bit 31 wide, bits 0-30 count) in the stream's mode, then ASCII
    // bytes or big-endian UTF-16 units.
    virtual void writeString(const String& text);
    virtual void writeInt8(int value) { writeByte(value); }
    void writeBool(bool value) { writeByte(value ? 1 : 0); }

    virtual void writeInt16LE(int16_t value);
    virtual void writeInt16BE(int16_t value);
    virtual void writeInt16(int16_t value) { writeInt16(value, getEndianMode()); }
    virtual void writeInt16(int16_t value, int32_t mode);
    virtual void writeInt16Native(int16_t value) { writeInt16LE(value); }

    virtual void writeInt32LE(int32_t value);
    virtual void writeInt32BE(int32_t value);
    virtual void writeInt32(int32_t value) { writeInt32(value, getEndianMode()); }
    virtual void writeInt32(int32_t value, int32_t mode);
    virtual void writeInt32Native(int32_t value) { writeInt32LE(value); }

    virtual void writeInt64Native(int64_t value) { writeInt64LE(value); }
    virtual void writeInt64BE(int64_t value);
    virtual void writeInt64LE(int64_t value);
    virtual void writeInt64(int64_t value) { writeInt64(value, getEndianMode()); }
    virtual void writeInt64(int64_t value, int32_t mode);

    virtual void writeFloatNative(float value);
    virtual void writeFloatBE(float value);
    virtual void writeFloatLE(float value);
    virtual void writeFloat(float value) { writeFloat(value, getEndianMode()); }
    virtual void writeFloat(float value, int32_t mode);

    virtual void writeDoubleNative(double value);
    virtual void writeDoubleBE(double value);
    virtual void writeDoubleLE(double value);
    virtual void writeDouble(double value) { writeDouble(value, getEndianMode()); }
    virtual void writeDouble(double value, int32_t mode);

    virtual void flush() {}
    virtual void close() {}

protected:
    void setEndianMode(int32_t mode) { mEndianMode = mode; }
    void setEncoding(const TextEncoding* encoding);

private:
    const TextEncoding* mEncoding;
    int32_t mEndianMode;
};

// Byte-order helpers shared by the streams.
namespace endian {
inline void store16BE(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void store16LE(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32BE(uint8_t* p, uint32_t v)
{
    store16BE(p, uint16_t(v >> 16));
    store16BE(p + 2, uint16_t(v));
}
inline void store32LE(uint8_t* p, uint32_t v)
{
    store16LE(p, uint16_t(v));
    store16LE(p + 2, uint16_t(v >> 16));
}
inline void store64BE(uint8_t* p, uint64_t v)
{
    store32BE(p, uint32_t(v >> 32));
    store32BE(p + 4, uint32_t(v));
}
inline void store64LE(uint8_t* p, uint64_t v)
{
    store32LE(p, uint32_t(v));
    store32LE(p + 4, uint32_t(v >> 32));
}
inline uint16_t load16BE(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint16_t load16LE(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t load32BE(const uint8_t* p) { return uint32_t(load16BE(p)) << 16 | load16BE(p + 2); }
inline uint32_t load32LE(const uint8_t* p) { return uint32_t(load16LE(p + 2)) << 16 | load16LE(p); }
inline uint64_t load64BE(const uint8_t* p) { return uint64_t(load32BE(p)) << 32 | load32BE(p + 4); }
inline uint64_t load64LE(const uint8_t* p) { return uint64_t(load32LE(p + 4)) << 32 | load32LE(p); }
} // namespace endian

} // namespace base::core
