/*
 * Wraps one file descriptor and reports failures of its opens, reads, writes and seeks as
 * IOException. open fills mFd, the other calls hand it to the system, and close resets it to -1,
 * the value that also stands for never opened and moved from. The position lives in the
 * descriptor, not in this object, so reads, writes and seeks all share it. On a closed object the
 * system refuses descriptor -1, which surfaces as the same exception.
 */
#include "base/core/io/RandomAccessFile.h"

#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace base::core {

namespace {

[[noreturn]] void throwLastError() { throw IOException(getLastErrorMessage()); }

// Largest count handed to one read or write call (the system moves at most
// about 2 GiB per call anyway).
constexpr size_t MAX_TRANSFER = size_t{1} << 30;

} // namespace

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept
{
    // Self-move must be skipped: close() would drop the very descriptor about to be taken over.
    if (this != &other) {
        close();
        mFd = std::exchange(other.mFd, -1);
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile() { close(); }

void RandomAccessFile::open(const String& nativePath, Access access)
{
    // Closed before the new path is tried, so a failed open leaves the object closed, not on its
    // old file.
    close();
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    case Access::CreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const std::string path = nativePath.toStdString();
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw IOException(nativePath + String(": ") + getLastErrorMessage());
    mFd = fd;
}

size_t RandomAccessFile::read(void* buffer, size_t byteCount)
{
    // A request for 3 GiB gets at most 1 GiB, so a caller that needs all its bytes must loop.
    const size_t count = byteCount < MAX_TRANSFER ? byteCount : MAX_TRANSFER;
    for (;;) {
        const ssize_t n = ::read(mFd, buffer, count);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            throwLastError();
    }
}

void RandomAccessFile::write(const void* data, size_t byteCount)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (byteCount > 0) {
        const size_t count = byteCount < MAX_TRANSFER ? byteCount : MAX_TRANSFER;
        const ssize_t n = ::write(mFd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwLastError();
        }
        if (n == 0) {
            // Regular files do not answer 0 for a non-empty write; treat it as
            // a device error rather than spin.
            errno = EIO;
            throwLastError();
        }
        // A short write continues at the first byte not taken. If a later round throws, the
        // earlier bytes are already in the file and the position has moved.
        p += n;
        byteCount -= static_cast<size_t>(n);
    }
}

void RandomAccessFile::seek(int64_t position)
{
    if (::lseek(mFd, static_cast<off_t>(position), SEEK_SET) < 0)
        throwLastError();
}

int64_t RandomAccessFile::seekRelative(int64_t delta)
{
    const off_t now = ::lseek(mFd, static_cast<off_t>(delta), SEEK_CUR);
    if (now < 0)
        throwLastError();
    return now;
}

int64_t RandomAccessFile::position() const
{
    const off_t now = ::lseek(mFd, 0, SEEK_CUR);
    if (now < 0)
        throwLastError();
    return now;
}

int64_t RandomAccessFile::size() const
{
    struct stat st;
    if (::fstat(mFd, &st) != 0)
        throwLastError();
    return st.st_size;
}

void RandomAccessFile::close() noexcept
{
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

} // namespace base::core
