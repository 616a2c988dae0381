#include "launcher/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

// The folder of the lock files: the user's runtime folder, else a folder of
// our own in /tmp that only this user may use. Empty when there is none.
std::string lockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    const std::string folder = "/tmp/vantor-launcher-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) {
        errno = EPERM;
        return {};
    }
    return folder;
}

} // namespace

std::string SingleInstanceLock::lockFilePath(const base::core::String& testBotId)
{
    const std::string folder = lockFolder();
    if (folder.empty())
        return {};
    return folder + "/" + SINGLE_INSTANCE_MUTEX_NAME + testBotId.toStdString();
}

SingleInstanceLock::Outcome SingleInstanceLock::acquire(const base::core::String& testBotId)
{
    release();
    const std::string path = lockFilePath(testBotId);
    if (path.empty())
        return Outcome::Failed;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Outcome::Failed;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return error == EWOULDBLOCK ? Outcome::AlreadyRunning : Outcome::Failed;
    }
    mFd = fd;
    return Outcome::Acquired;
}

void SingleInstanceLock::release()
{
    if (mFd < 0)
        return;
    ::close(mFd);
    mFd = -1;
}

} // namespace launcher
