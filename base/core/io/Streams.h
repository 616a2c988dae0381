// Concrete streams: buffering, locking and forwarding wrappers, files,
// memory blocks, byte vectors, Strings, standard byte strings and the
// process's standard file descriptors.
//
// Only ThreadSafeOutputStream and StdOutputStream lock (recursively); every
// other stream is for one thread at a time. Streams over caller storage do
// not own it; the storage must outlive them.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/threads/Mutex.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace base::core {

// ---------------------------------------------------------------- output

class BufferedOutputStream final : public OutputStream {
public:
    BufferedOutputStream(const SmartPtr<OutputStream>& inner, size_t bufferSize);
    // Writes what is still buffered; a failure is reported on the error
    // stream, never thrown.
    ~BufferedOutputStream() override;

    void write(const void* data, size_t byteCount) override;
    void flush() override;
    void close() override;

    size_t buffered() const { return mUsed; }

private:
    SmartPtr<OutputStream> mInner;
    std::unique_ptr<uint8_t[]> mBuffer;
    size_t mUsed = 0;
    size_t mSize;
};

// Every operation runs under one recursive mutex; a whole print or println
// is one locked call, so lines from different threads do not interleave.
class ThreadSafeOutputStream final : public OutputStream {
public:
    explicit ThreadSafeOutputStream(const SmartPtr<OutputStream>& inner);

    int32_t getEndianMode() const override;
    void writeByte(int value) override;
    void write(const void* data, size_t byteCount) override;
    const TextEncoding& getEncoding() const override;
    void print(const char* text) override;
    void print(const char* text, const TextEncoding& encoding) override;
    void print(const StringBuilder& text) override;
    void print(const StringBuilder& text, const TextEncoding& encoding) override;
    void print(const String& text) override;
    void print(const String& text, const TextEncoding& encoding) override;
    void print(char32_t codePoint) override;
    void print(char32_t codePoint, const TextEncoding& encoding) override;
    void println() override;
    void println(const char* text) override;
    void println(const char* text, const TextEncoding& encoding) override;
    void println(const StringBuilder& text) override;
    void println(const StringBuilder& text, const TextEncoding& encoding) override;
    void println(const String& text) override;
    void println(const String& text, const TextEncoding& encoding) override;
    void writeString(const String& text) override;
    void writeInt8(int value) override;
    void writeInt32LE(int32_t value) override;
    void writeInt32BE(int32_t value) override;
    void writeInt32(int32_t value) override;
    void writeInt32(int32_t value, int32_t mode) override;
    void writeInt32Native(int32_t value) override;
    void writeInt64Native(int64_t value) override;
    void writeInt64BE(int64_t value) override;
    void writeInt64LE(int64_t value) override;
    void writeInt64(int64_t value, int32_t mode) override;
    void writeFloat(float value) override;
    using OutputStream::writeFloat;
    using OutputStream::writeInt64;
    void flush() override;
    void close() override;

private:
    template <typename F>
    void locked(F&& f);
    template <typename F>
    void lockedLine(F&& f);

    SmartPtr<OutputStream> mInner;
    bool mFlushOnNewline = true;
    mutable RecursiveMutex mMutex;
};

// Forwards write, flush and close; carries its own encoding and endian mode.
class DelegatingOutputStream : public OutputStream {
public:
    explicit DelegatingOutputStream(const SmartPtr<OutputStream>& inner, const TextEncoding* encoding = nullptr,
                                    int32_t endianMode = BIG_ENDIAN_MODE)
        : OutputStream(encoding, endianMode), mInner(inner)
    {
    }

    void write(const void* data, size_t byteCount) override { mInner->write(data, byteCount); }
    void flush() override { mInner->flush(); }
    void close() override { mInner->close(); }

protected:
    const SmartPtr<OutputStream>& inner() const { return mInner; }

private:
    SmartPtr<OutputStream> mInner;
};

class FileOutputStream final : public OutputStream {
public:
    // Creates or truncates the file; answers a 1024-byte buffered stream over it.
    static SmartPtr<OutputStream> create(const String& nativePath, const TextEncoding* encoding = nullptr);
    ~FileOutputStream() override;

    void write(const void* data, size_t byteCount) override;
    void flush() override;
    void close() override;

private:
    FileOutputStream(const String& path, std::FILE* file, const TextEncoding* encoding);
    String mPath;
    std::FILE* mFile;
};

class MemoryOutputStream final : public OutputStream {
public:
    MemoryOutputStream(void* block, size_t size, const TextEncoding* encoding = nullptr,
                       int32_t endianMode = BIG_ENDIAN_MODE)
        : OutputStream(encoding, endianMode), mBlock(static_cast<uint8_t*>(block)), mSize(size)
    {
    }

    void writeByte(int value) override;
    void write(const void* data, size_t byteCount) override;
    size_t bytesWritten() const { return mWritten; }

private:
    uint8_t* mBlock;
    size_t mSize;
    size_t mWritten = 0;
};

// Appends to a byte vector: the caller's, or one of its own.
class VectorOutputStream final : public OutputStream {
public:
    explicit VectorOutputStream(std::vector<uint8_t>& target, const TextEncoding* encoding = nullptr,
                                int32_t endianMode = BIG_ENDIAN_MODE)
        : OutputStream(encoding, endianMode), mTarget(&target)
    {
    }
    explicit VectorOutputStream(size_t initialCapacity = 0, int32_t endianMode = BIG_ENDIAN_MODE)
        : OutputStream(nullptr, endianMode), mTarget(&mOwn)
    {
        mOwn.reserve(initialCapacity);
    }

    void writeByte(int value) override { mTarget->push_back(static_cast<uint8_t>(value)); }
    void write(const void* data, size_t byteCount) override;
    const std::vector<uint8_t>& bytes() const { return *mTarget; }
    std::vector<uint8_t> takeBytes() { return std::move(*mTarget); }
    // The vector written to, for a writer that appends to it directly.
    std::vector<uint8_t>& target() { return *mTarget; }

private:
    std::vector<uint8_t> mOwn;
    std::vector<uint8_t>* mTarget;
};

class StdStringOutputStream final : public OutputStream {
public:
    explicit StdStringOutputStream(std::string& target, const TextEncoding* encoding = nullptr)
        : OutputStream(encoding), mTarget(target)
    {
    }
    void write(const void* data, size_t byteCount) override
    {
        mTarget.append(static_cast<const char*>(data), byteCount);
    }

private:
    std::string& mTarget;
};

// Collects text. The byte view is UTF-32 big-endian; print of text or of a
// code point appends the code points directly, whatever the encoding.
class StringOutputStream final : public OutputStream {
public:
    StringOutputStream() = default;

    void writeByte(int value) override;
    void write(const void* data, size_t byteCount) override;
    void print(const char* text) override { mBuilder.append(text); }
    void print(const char* text, const TextEncoding&) override { mBuilder.append(text); }
    void print(const StringBuilder& text) override { mBuilder.append(text.data(), text.length()); }
    void print(const StringBuilder& text, const TextEncoding&) override { mBuilder.append(text.data(), text.length()); }
    void print(const String& text) override { mBuilder.append(text); }
    void print(const String& text, const TextEncoding&) override { mBuilder.append(text); }
    void print(char32_t codePoint) override { mBuilder.append(codePoint); }
    void print(char32_t codePoint, const TextEncoding&) override { mBuilder.append(codePoint); }
    using OutputStream::print;

    String toString() const override { return String(mBuilder); }
    const StringBuilder& builder() const { return mBuilder; }

private:
    StringBuilder mBuilder;
    uint8_t mWindow[4] = {};
    int32_t mInWindow = 0;
};

// UTF-8 bytes on a file descriptor (1 standard output, 2 standard error).
class StdOutputStream final : public OutputStream {
public:
    StdOutputStream(int fd, bool checkErrors);

    void write(const void* data, size_t byteCount) override;
    void println(const char* text, const TextEncoding& encoding) override;
    void println(const String& text, const TextEncoding& encoding) override;
    using OutputStream::println;
    void flush() override {}
    int fd() const { return mFd; }

private:
    int mFd;
    bool mCheckErrors;
    // Held by write and println, so a line and its end go out together
    // (recursive: println writes through write).
    RecursiveMutex mMutex;
};

// ---------------------------------------------------------------- input

class DelegatingInputStream : public AbstractInputStream {
public:
    explicit DelegatingInputStream(const SmartPtr<AbstractInputStream>& inner, const TextEncoding* encoding = nullptr,
                                   int32_t endianMode = BIG_ENDIAN_MODE)
        : AbstractInputStream(encoding, endianMode), mInner(inner)
    {
    }

    int readByte() override { return mInner->readByte(); }
    size_t read(void* buffer, size_t byteCount) override { return mInner->read(buffer, byteCount); }
    void skip(size_t byteCount) override { mInner->skip(byteCount); }
    size_t available() override { return mInner->available(); }
    void close() override { mInner->close(); }

protected:
    const SmartPtr<AbstractInputStream>& inner() const { return mInner; }

private:
    SmartPtr<AbstractInputStream> mInner;
};

class BufferedInputStream final : public AbstractInputStream {
public:
    BufferedInputStream(const SmartPtr<AbstractInputStream>& inner, size_t bufferSize);

    size_t read(void* buffer, size_t byteCount) override;
    size_t available() override;
    void close() override { mInner->close(); }

private:
    SmartPtr<AbstractInputStream> mInner;
    std::unique_ptr<uint8_t[]> mBuffer;
    size_t mSize;
    size_t mPosition = 0;
    size_t mFill = 0;
};

class FileInputStream final : public AbstractInputStream {
public:
    static SmartPtr<FileInputStream> open(const String& nativePath, const TextEncoding* encoding = nullptr);
    ~FileInputStream() override;

    size_t read(void* buffer, size_t byteCount) override;
    void close() override;

private:
    FileInputStream(const String& path, std::FILE* file, const TextEncoding* encoding);
    String mPath;
    std::FILE* mFile;
};

class MemoryInputStream final : public AbstractInputStream {
public:
    MemoryInputStream(const void* block, size_t size, const TextEncoding* encoding = nullptr,
                      int32_t endianMode = BIG_ENDIAN_MODE)
        : AbstractInputStream(encoding, endianMode), mBlock(static_cast<const uint8_t*>(block)), mSize(size)
    {
    }

    size_t read(void* buffer, size_t byteCount) override;
    size_t available() override { return mSize - mPosition; }
    size_t position() const { return mPosition; }

private:
    const uint8_t* mBlock;
    size_t mSize;
    size_t mPosition = 0;
};

// Reads the vector it is given, which it does not copy: the vector must
// outlive the stream, and its bytes must not change (no write, no growth)
// while the stream or a reader over it is in use. Readers that look ahead
// through unreadBytes keep pointers into it (the JSON scanner's values are
// views of these bytes until it is done).
class VectorInputStream final : public AbstractInputStream {
public:
    explicit VectorInputStream(const std::vector<uint8_t>& bytes, const TextEncoding* encoding = nullptr,
                               int32_t endianMode = BIG_ENDIAN_MODE)
        : AbstractInputStream(encoding, endianMode), mBytes(bytes)
    {
    }

    size_t read(void* buffer, size_t byteCount) override;
    // The same as the stream's own, straight from the vector.
    int readByte() override;
    int32_t readInt32BE() override;
    int64_t readInt64BE() override;
    size_t available() override { return mBytes.size() - mPosition; }
    size_t position() const { return mPosition; }
    // Takes the next byte when it is below 0x80 (a whole character in UTF-8)
    // and answers true; answers false and takes nothing otherwise. For
    // readers that decode characters themselves in a loop.
    bool takeAsciiByte(char32_t& out)
    {
        if (mPosition == mBytes.size() || mBytes[mPosition] >= 0x80)
            return false;
        out = mBytes[mPosition++];
        return true;
    }
    // The bytes not read yet, for such readers to look ahead; takeUnread
    // moves on by count of them (at most available()).
    const uint8_t* unreadBytes() const { return mBytes.data() + mPosition; }
    void takeUnread(size_t count) { mPosition += count; }

private:
    const std::vector<uint8_t>& mBytes;
    size_t mPosition = 0;
};

// The byte view of a String is its code points as UTF-32 big-endian;
// readChar answers whole code points whatever the encoding.
class StringInputStream final : public AbstractInputStream {
public:
    explicit StringInputStream(const String& text) : mText(text) {}

    int readByte() override;
    size_t read(void* buffer, size_t byteCount) override;
    void readChar(DecodedChar& out) override;
    void readChar(DecodedChar& out, const TextEncoding& encoding) override;
    using AbstractInputStream::readChar;

private:
    String mText;
    int64_t mPosition = 0;
};

// Bytes from a file descriptor (0, standard input).
class StdInputStream final : public AbstractInputStream {
public:
    explicit StdInputStream(int fd) : mFd(fd) {}

    size_t read(void* buffer, size_t byteCount) override;
    size_t available() override;

private:
    int mFd;
};

// ---------------------------------------------------------------- process-wide streams
// Created during static initialisation in the order error, output, input and
// kept until the process exits (flushed at exit). Any thread may use them.

OutputStream& getOutputStream();
OutputStream& getErrorStream();
AbstractInputStream& getInputStream();

} // namespace base::core
