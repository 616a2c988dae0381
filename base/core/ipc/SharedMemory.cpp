#include "base/core/ipc/SharedMemory.h"

#include "base/core/object/Exception.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

namespace {

constexpr uint64_t kMaxSize = uint64_t{1} << 32;

String describe(const char* what, const String& name, uint64_t size)
{
    return StringBuilder(what).append(U'"').append(name).append("\" and size of ").append(size, 10).toString();
}

// Where the C library keeps the sections: one file each, named as the section.
constexpr const char* kDirectory = "/dev/shm/";
constexpr int kCreateAttempts = 3;

std::string shmName(const String& name) { return std::string(1, '/').append(name.toStdString()); }

// Whether the section's name ("/" + name) still names the object open at fd.
bool namesObject(const std::string& path, int fd)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat((kDirectory + path.substr(1)).c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void* mapView(int fd, uint64_t size)
{
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

// One attempt of create: the descriptor (fd -1 when the name went before
// the lock was taken), and whether the caller owns the section (created it
// or took it over), which unlinks the name when it lets go.
struct Section {
    int fd = -1;
    bool owned = false;
};

Section createOrTakeOver(const String& name, const std::string& path, uint64_t size, const char* createText)
{
    int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Blocking: a remover holds its exclusive lock only across an unlink.
        ::flock(fd, LOCK_SH);
        if (!namesObject(path, fd)) {
            ::close(fd);
            return {};
        }
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            ::shm_unlink(path.c_str());
            throw IOException(describe(createText, name, size));
        }
        return {fd, true};
    }
    if (errno != EEXIST)
        throw IOException(describe(createText, name, size));
    fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT)
        return {}; // removed meanwhile
    struct stat st {};
    const auto refuse = [&](const char* reason) {
        if (fd >= 0)
            ::close(fd);
        throw IOException(describe(createText, name, size) + ": " + reason);
    };
    if (fd < 0 || ::fstat(fd, &st) != 0)
        refuse("it exists and cannot be opened");
    if (st.st_uid != ::geteuid())
        refuse("it belongs to another user");
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No creator holds it: left by a process that ended without
        // cleaning up. Cleared and taken over.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            refuse("a stale section cannot be cleared");
        // The exchange of the locks may let a remover in between.
        ::flock(fd, LOCK_SH);
        if (!namesObject(path, fd)) {
            ::close(fd);
            return {};
        }
        return {fd, true};
    }
    if (static_cast<uint64_t>(st.st_size) < size)
        refuse("it is in use and smaller");
    ::flock(fd, LOCK_SH | LOCK_NB);
    return {fd, false};
}

} // namespace

SmartPtr<SharedMemory> SharedMemory::create(const String& name, uint64_t size)
{
    const char* createText = "Could not create shared memory with name ";
    if (size == 0 || size >= kMaxSize || name.isEmpty() || name.contains(U'/'))
        throw IOException(describe(createText, name, size));
    const std::string path = shmName(name);
    SmartPtr<SharedMemory> memory(new SharedMemory());
    memory->mName = name;
    Section section;
    // A remover of stale sections (removeStale) may take the name away
    // between its creation and the lock: made again then.
    for (int attempt = 0; section.fd < 0; ++attempt) {
        if (attempt == kCreateAttempts)
            throw IOException(describe(createText, name, size) + ": its name was removed while it was made");
        section = createOrTakeOver(name, path, size, createText);
    }
    const int fd = section.fd;
    memory->mUnlinkOnClose = section.owned;
    memory->mMapping = fd;
    memory->mView = mapView(fd, size);
    if (!memory->mView)
        throw IOException(describe("Could not map shared memory with name ", name, size));
    memory->mSize = size;
    return memory;
}

SmartPtr<SharedMemory> SharedMemory::open(const String& name, uint64_t size)
{
    const char* openText = "Could not open shared memory with name ";
    if (size == 0 || size >= kMaxSize || name.isEmpty() || name.contains(U'/'))
        throw IOException(describe(openText, name, size));
    const int fd = ::shm_open(shmName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    struct stat st {};
    // A mapping longer than the object faults on access: check first.
    if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < size) {
        if (fd >= 0)
            ::close(fd);
        throw IOException(describe(openText, name, size));
    }
    // Users hold the section too: a creator does not take it for stale.
    ::flock(fd, LOCK_SH | LOCK_NB);
    SmartPtr<SharedMemory> memory(new SharedMemory());
    memory->mName = name;
    memory->mMapping = fd;
    memory->mView = mapView(fd, size);
    if (!memory->mView)
        throw IOException(describe("Could not map shared memory with name ", name, size));
    memory->mSize = size;
    memory->mOpened = true;
    return memory;
}

std::string SharedMemory::systemPath(const String& name) { return kDirectory + name.toStdString(); }

int32_t SharedMemory::removeStale(const String& prefix)
{
    const std::string start = prefix.toStdString();
    if (start.empty() || start.find('/') != std::string::npos)
        return 0;
    DIR* directory = ::opendir(kDirectory);
    if (!directory)
        return 0;
    int32_t removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string file = entry->d_name;
        if (file.compare(0, start.size(), start) != 0)
            continue;
        const int fd = ::openat(::dirfd(directory), file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        // Under the lock, and only while the name still names what is locked.
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesObject("/" + file, fd) &&
            ::unlinkat(::dirfd(directory), file.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(directory);
    return removed;
}

bool SharedMemory::remove(const String& name)
{
    if (name.isEmpty() || name.contains(U'/'))
        return false;
    return ::shm_unlink(shmName(name).c_str()) == 0;
}

SharedMemory::~SharedMemory()
{
    if (mView)
        ::munmap(mView, mSize);
    mView = nullptr;
    mSize = 0;
    if (mMapping >= 0)
        ::close(mMapping);
    if (mUnlinkOnClose)
        ::shm_unlink(shmName(mName).c_str());
    mOpened = false;
}

uint64_t SharedMemoryClient::chunkBytes(int32_t index) const
{
    const uint64_t count = index <= 1 ? uint64_t(mBaseCount) : uint64_t(mBaseCount) << (index - 1);
    const auto elementSize = static_cast<uint64_t>(mElementSize);
    // Too large to map either way; never let the product wrap to a small size.
    if (count > kMaxSize / elementSize)
        return kMaxSize;
    return count * elementSize;
}

SmartPtr<SharedMemoryChunk> SharedMemoryClient::getChunk(int32_t index)
{
    if (index < 0 || index > 31 || mBaseCount <= 0 || mElementSize <= 0)
        throw IOException(
            StringBuilder("Invalid shared memory chunk ").append(index, 10).append(" of ").append(mName).toString());
    if (mChunks.size() <= static_cast<size_t>(index))
        mChunks.resize(static_cast<size_t>(index) + 1);
    SmartPtr<SharedMemoryChunk>& slot = mChunks[static_cast<size_t>(index)];
    if (!slot) {
        const String sectionName = StringBuilder(mName).append(U'-').append(index, 10).toString();
        slot = SmartPtr<SharedMemoryChunk>(
            new SharedMemoryChunk(this, index, SharedMemory::open(sectionName, chunkBytes(index))));
    }
    return slot;
}

} // namespace base::core
