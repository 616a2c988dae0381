/*
 * Maps a whole file and keeps descriptor and mapping together until the object ends, when the
 * destructor undoes both.
 */
#include "ui/core-platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui::core_platform {

std::unique_ptr<MappedFile> MappedFile::map(const std::string& path, bool writable)
{
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // mmap refuses a length of 0, so an empty file is turned away here along with directories and
    // devices.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const auto length = static_cast<size_t>(info.st_size);
    void* address = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // From here the object owns both; the earlier exits close the descriptor themselves.
    return std::unique_ptr<MappedFile>(new MappedFile(fd, address, static_cast<int64_t>(length)));
}

MappedFile::~MappedFile()
{
    ::munmap(mAddress, static_cast<size_t>(mLength));
    ::close(mFd);
}

} // namespace ui::core_platform
