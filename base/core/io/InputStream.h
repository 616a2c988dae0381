// Byte input with typed readers in a chosen byte order.
//
// read() answers 0 at the end of the input; readFully and the typed readers
// raise EOSException there, after consuming what was available. Input treats
// mode 0 as big-endian and any other value as little-endian.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/text/TextEncoding.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

class InputStream : public RefCountable {};

class AbstractInputStream : public InputStream {
public:
    // The longest String the wire format is read with: 16 Mi units (ASCII
    // bytes or UTF-16 units), 64 MiB of code points, far beyond any text of
    // a document; the header's 31 bits could announce 2 Gi.
    static constexpr uint32_t MAXIMUM_STRING_UNITS = uint32_t{1} << 24;

    explicit AbstractInputStream(const TextEncoding* encoding = nullptr, int32_t endianMode = 0);

    virtual int32_t getEndianMode() const { return mEndianMode; }
    virtual int readByte();
    virtual size_t read(void* buffer, size_t byteCount) = 0;
    virtual void readFully(void* buffer, size_t byteCount);
    virtual void skip(size_t byteCount);
    virtual size_t available() { return 0; }
    virtual void close() {}
    virtual const TextEncoding& getEncoding() const { return *mEncoding; }

    virtual void readChar(DecodedChar& out) { readChar(out, getEncoding()); }
    virtual void readChar(DecodedChar& out, const TextEncoding& encoding) { out = encoding.decodeChar(*this); }
    virtual void readUntil(String& out, char32_t delimiter, int maxCount)
    {
        readUntil(out, delimiter, maxCount, getEncoding());
    }
    virtual void readUntil(String& out, char32_t delimiter, int maxCount, const TextEncoding& encoding)
    {
        out = encoding.readUntil(*this, delimiter, maxCount);
    }
    virtual void readText(String& out, int maxCount) { readText(out, maxCount, getEncoding()); }
    virtual void readText(String& out, int maxCount, const TextEncoding& encoding)
    {
        out = encoding.decode(*this, maxCount);
    }
    // Up to '\n' (not kept); a carriage return before it stays in the text.
    virtual void readLine(String& out) { readLine(out, getEncoding()); }
    virtual void readLine(String& out, const TextEncoding& encoding) { readUntil(out, U'\n', -1, encoding); }
    // The String wire format. A count above MAXIMUM_STRING_UNITS raises
    // IOException before any text is read; memory grows only as the text
    // arrives, and the code points are decoded straight into the String.
    virtual void readString(String& out);
    String readString()
    {
        String s;
        readString(s);
        return s;
    }
    virtual bool readBool();

    virtual int16_t readInt16BE();
    virtual int16_t readInt16LE();
    virtual int16_t readInt16Native() { return readInt16LE(); }
    virtual int16_t readInt16(int32_t mode) { return mode == 0 ? readInt16BE() : readInt16LE(); }
    virtual int16_t readInt16() { return readInt16(getEndianMode()); }

    virtual int32_t readInt32BE();
    virtual int32_t readInt32LE();
    virtual int32_t readInt32Native() { return readInt32LE(); }
    virtual int32_t readInt32(int32_t mode) { return mode == 0 ? readInt32BE() : readInt32LE(); }
    virtual int32_t readInt32() { return readInt32(getEndianMode()); }

    virtual int64_t readInt64BE();
    virtual int64_t readInt64LE();
    virtual int64_t readInt64Native() { return readInt64LE(); }
    virtual int64_t readInt64(int32_t mode) { return mode == 0 ? readInt64BE() : readInt64LE(); }
    virtual int64_t readInt64() { return readInt64(getEndianMode()); }

    virtual float readFloatBE();
    virtual float readFloatLE();
    virtual float readFloatNative() { return readFloatLE(); }
    virtual float readFloat(int32_t mode) { return mode == 0 ? readFloatBE() : readFloatLE(); }
    virtual float readFloat() { return readFloat(getEndianMode()); }

    virtual double readDoubleBE();
    virtual double readDoubleLE();
    virtual double readDoubleNative() { return readDoubleLE(); }
    virtual double readDouble(int32_t mode) { return mode == 0 ? readDoubleBE() : readDoubleLE(); }
    virtual double readDouble() { return readDouble(getEndianMode()); }

protected:
    void setEndianMode(int32_t mode) { mEndianMode = mode; }

private:
    const TextEncoding* mEncoding;
    int32_t mEndianMode;
};

} // namespace base::core
