// A file opened by path for positioned byte input and output: the thin layer
// over the system's file descriptor that file formats build on.
//
// Reads and writes happen at the current position and move it. A write
// writes everything or throws; a read answers at least one byte, or 0 at the
// end of the file. Every failure is an IOException whose message is the
// system's text for the error (strerror); the descriptor stays open after a
// failed read, write or seek. Interrupted system calls are retried.
//
// There are no sharing rules: another process may open, read or write the
// file at the same time (a recording can be read while it grows). One
// thread at a time per object; no locks.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace base::core {

class RandomAccessFile final : public NonCopyable {
public:
    enum class Access {
        Read,           // an existing file, read only
        ReadWrite,      // an existing file, read and write
        CreateTruncate, // created, or emptied when it exists; read and write
    };

    RandomAccessFile() noexcept = default;
    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    // Closes the file.
    ~RandomAccessFile();

    // Opens a native path (UTF-8 here), closing a file this object held.
    // Created files get mode 0666 less the process's umask.
    void open(const String& nativePath, Access access);
    bool isOpen() const noexcept { return mFd >= 0; }

    // Reads up to byteCount bytes; 0 at the end of the file (and for 0 bytes).
    size_t read(void* buffer, size_t byteCount);
    // Writes all byteCount bytes.
    void write(const void* data, size_t byteCount);
    // Sets the position; a position past the end is allowed, and a write
    // there leaves a hole that reads as zeros.
    void seek(int64_t position);
    // Moves the position by delta (either sign); answers the new position.
    int64_t seekRelative(int64_t delta);
    int64_t position() const;
    // The file's size now (it may change while the file is open).
    int64_t size() const;
    // Closes; a failure of the system's close is ignored (nothing is
    // buffered here). Closing a closed file does nothing.
    void close() noexcept;

private:
    int mFd = -1;
};

} // namespace base::core
