/*
 * Puts blocking calls that finish or throw over a raw file handle, and builds the reading and
 * writing of RIFF chunks on them. Chunk calls move the same file position as plain reads and
 * writes, so their order matters. readChunkHeader() leaves the padded payload size for
 * readChunkData(), which must follow it directly.
 */
#include "engine/samples/File.h"

#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"

#include <algorithm>

namespace engine {

using base::core::EOSException;
using base::core::IOException;
using base::core::RandomAccessFile;
using base::core::String;

namespace {

const char* const SEEK_ERROR = "Error seeking to position in file";

} // namespace

File::~File() { close(); }

void File::open(const String& path, int32_t mode)
{
    RandomAccessFile::Access access;
    // The mode is checked before close(), so an invalid one leaves a file that is already open
    // untouched.
    switch (mode) {
    case MODE_READ: access = RandomAccessFile::Access::Read; break;
    case MODE_READ_WRITE: access = RandomAccessFile::Access::ReadWrite; break;
    case MODE_WRITE: access = RandomAccessFile::Access::CreateTruncate; break;
    default: throw IOException("Invalid File mode");
    }
    close();
    try {
        mHandle.open(path, access);
        mFileSize = mHandle.size();
    } catch (const IOException& e) {
        // size() can fail after the handle has opened, so the handle is closed here too.
        mHandle.close();
        mMode = MODE_CLOSED;
        throw IOException(String("Could not open File: ") + path, e);
    }
    mMode = mode;
}

void File::close() noexcept
{
    mHandle.close();
    mMode = MODE_CLOSED;
}

int32_t File::read(void* buffer, int32_t byteCount)
{
    if (byteCount <= 0)
        return 0;
    const size_t n = mHandle.read(buffer, static_cast<size_t>(byteCount));
    if (n == 0)
        throw EOSException();
    return static_cast<int32_t>(n);
}

void File::readFully(void* buffer, int64_t byteCount)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (byteCount > 0) {
        // The handle may deliver fewer bytes than asked, so the loop goes on until all have come
        // or a read gives 0.
        const size_t n = mHandle.read(p, static_cast<size_t>(byteCount));
        if (n == 0)
            throw EOSException();
        p += n;
        byteCount -= static_cast<int64_t>(n);
    }
}

int64_t File::write(const void* data, int64_t byteCount)
{
    if (byteCount <= 0)
        return 0;
    mHandle.write(data, static_cast<size_t>(byteCount));
    return byteCount;
}

void File::seek(int64_t position)
{
    try {
        mHandle.seek(position);
    } catch (const IOException& e) {
        throw IOException(SEEK_ERROR, e);
    }
}

void File::skip(int64_t byteCount)
{
    try {
        mHandle.seekRelative(byteCount);
    } catch (const IOException& e) {
        throw IOException(SEEK_ERROR, e);
    }
}

int64_t File::getPosition() const
{
    try {
        return mHandle.position();
    } catch (const IOException& e) {
        throw IOException(SEEK_ERROR, e);
    }
}

int64_t File::querySize() const { return mHandle.size(); }

void RiffFile::writeId(uint32_t id)
{
    uint8_t bytes[4];
    base::core::endian::store32BE(bytes, id);
    write(bytes, 4);
}

void RiffFile::writeChunk(uint32_t id, const void* payload, uint64_t size)
{
    uint8_t header[8];
    base::core::endian::store32BE(header, id);
    base::core::endian::store32LE(header + 4, static_cast<uint32_t>(size));
    write(header, 8);
    write(payload, static_cast<int64_t>(size));
    // RIFF chunks start at even offsets: a payload of 5 bytes takes 8 + 5 + 1 = 14. The stored
    // size stays 5.
    if (size & 1) {
        const uint8_t pad = 0;
        write(&pad, 1);
    }
}

RiffFile::ChunkHeader RiffFile::readChunkHeader()
{
    uint8_t header[8];
    readFully(header, 8);
    const ChunkHeader result{base::core::endian::load32BE(header), base::core::endian::load32LE(header + 4)};
    // Widened to 64 bits before the addition, so a size of 0xFFFFFFFF rounds up to 4294967296 and
    // does not wrap to 0. A size of 5 gives 6.
    mChunkSize = (int64_t{result.size} + 1) & ~int64_t{1};
    return result;
}

void RiffFile::readChunkData(void* buffer, int64_t capacity)
{
    // A negative capacity reads nothing and skips the whole chunk. With a chunk size of 6 and a
    // capacity of 4, 4 bytes are read and 2 skipped. mChunkSize is not reduced, so call this once
    // per header.
    const int64_t n = std::min(std::max<int64_t>(capacity, 0), mChunkSize);
    readFully(buffer, n);
    if (mChunkSize - n >= 1)
        skip(mChunkSize - n);
}

} // namespace engine
