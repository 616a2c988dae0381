// The engine's side of a named semaphore and shared block that the user
// interface created: opens both through the base library, checks that only
// this user may use them, reads the interface's text and answers.
// Usage: ipc_peer <semaphore name> <shared memory name> <size>
#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Exception.h"
#include "base/core/threads/Semaphore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
int modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    try {
        base::core::Semaphore semaphore;
        semaphore.openNamed(argv[1]);
        const auto memory = base::core::SharedMemory::open(argv[2], std::strtoull(argv[3], nullptr, 10));
        const int semaphoreMode = modeOf(std::string("/dev/shm/sem.") + argv[1]);
        const int memoryMode = modeOf(std::string("/dev/shm/") + argv[2]);
        if (semaphoreMode != 0600 || memoryMode != 0600) {
            std::printf("modes %o %o\n", semaphoreMode, memoryMode);
            return 3;
        }
        auto* bytes = static_cast<char*>(memory->getView());
        if (std::strcmp(bytes, "from the user interface") != 0) {
            std::printf("read \"%.40s\"\n", bytes);
            return 4;
        }
        std::strcpy(bytes + 64, "from the engine");
        semaphore.release(1);
        return 0;
    } catch (const base::core::Exception& e) {
        std::printf("%s\n", e.getMessage().toStdString().c_str());
        return 5;
    }
}
