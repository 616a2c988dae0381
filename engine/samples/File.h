// The engine's file handle and the RIFF reader and writer on it.
//
// File wraps one open file with blocking reads and writes that complete or
// throw (IOException; EOSException at the end of the file). RiffFile adds
// what the WAV layer needs: the window of the file that holds the RIFF form,
// chunk headers, whole chunks written with their pad byte, and chunk
// payloads read with the rest of the chunk skipped.
//
// A file belongs to one thread at a time; callers that share one serialise
// access themselves. Nothing here locks. Opening shares freely: another
// opener may read a file while it is being written (that is how a recording
// is streamed while it grows); the exclusive read-write open of the original
// platform has no counterpart here and is not enforced.
#pragma once

#include "base/core/io/RandomAccessFile.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace engine {

// A four-character code as a 32-bit number, first character in the most
// significant byte: fourCC("RIFF").
constexpr uint32_t fourCC(const char (&code)[5]) noexcept
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

class File {
public:
    static constexpr int32_t MODE_READ = 0;
    static constexpr int32_t MODE_READ_WRITE = 1;
    static constexpr int32_t MODE_WRITE = 2; // created or truncated
    static constexpr int32_t MODE_CLOSED = 4;

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes the file.
    virtual ~File();

    // Opens path (a native path) with MODE_READ, MODE_READ_WRITE or
    // MODE_WRITE and reads the file's size. Failure: mode becomes
    // MODE_CLOSED and IOException "Could not open File: " + path, with the
    // system's text as its cause; any other mode: IOException "Invalid File mode".
    void open(const base::core::String& path, int32_t mode);
    // Closes the file if one is open; mode becomes MODE_CLOSED.
    void close() noexcept;

    // Reads at least 1 and at most byteCount bytes; EOSException at the end
    // of the file. 0 bytes asked answer 0.
    int32_t read(void* buffer, int32_t byteCount);
    // Reads exactly byteCount bytes; EOSException when the file ends first
    // (the bytes that were there are consumed).
    void readFully(void* buffer, int64_t byteCount);
    // Writes all bytes and answers their count; IOException with the
    // system's text on failure.
    int64_t write(const void* data, int64_t byteCount);

    // Absolute and relative positioning; IOException "Error seeking to
    // position in file" on failure.
    void seek(int64_t position);
    void skip(int64_t byteCount);
    int64_t getPosition() const;
    // The size of the file now, asked of the system.
    int64_t querySize() const;

    int32_t getMode() const noexcept { return mMode; }
    bool isOpen() const noexcept { return mHandle.isOpen(); }
    // The size when opened; RiffFile reuses the field as the extent of the
    // RIFF form while a form is parsed.
    int64_t getFileSize() const noexcept { return mFileSize; }
    void setFileSize(int64_t size) noexcept { mFileSize = size; }

private:
    base::core::RandomAccessFile mHandle;
    int32_t mMode = MODE_CLOSED;
    int64_t mFileSize = 0;
};

class RiffFile : public File {
public:
    struct ChunkHeader {
        uint32_t id;   // fourCC order
        uint32_t size; // the payload size as stored, without the pad byte
    };

    // Where the RIFF form starts in the file (0 for an ordinary WAV file).
    int64_t getRiffBase() const noexcept { return mRiffBase; }
    void setRiffBase(int64_t position) noexcept { mRiffBase = position; }
    // The payload size of the chunk whose header was read last, rounded up
    // to even (so it includes the pad byte of an odd-sized chunk).
    int64_t getChunkSize() const noexcept { return mChunkSize; }

    // Writes a code as its 4 characters in order.
    void writeId(uint32_t id);
    // Identifier, the low 32 bits of size little-endian, the payload, and a
    // zero byte when size is odd.
    void writeChunk(uint32_t id, const void* payload, uint64_t size);
    // Reads an 8-byte chunk header and sets the chunk size; EOSException
    // when the header is cut short by the end of the file.
    ChunkHeader readChunkHeader();
    // Reads min(capacity, chunk size) bytes and skips the rest of the chunk,
    // leaving the file at the next chunk header.
    void readChunkData(void* buffer, int64_t capacity);

private:
    int64_t mRiffBase = 0;
    int64_t mChunkSize = 0;
};

} // namespace engine
