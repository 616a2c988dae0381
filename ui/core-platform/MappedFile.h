// Whole files mapped into memory for the user interface's readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui::core_platform {

class MappedFile {
public:
    // Maps an existing regular, non-empty file whole, shared, read-only or
    // read-write. Null when it cannot be opened or mapped.
    static std::unique_ptr<MappedFile> map(const std::string& path, bool writable);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    void* address() const { return mAddress; }
    int64_t length() const { return mLength; }

private:
    MappedFile(int fd, void* address, int64_t length) : mFd(fd), mAddress(address), mLength(length) {}

    int mFd;
    void* mAddress;
    int64_t mLength;
};

} // namespace ui::core_platform
