/*
 * Works out the launcher's paths from the process link and the environment, with an empty optional
 * where no answer exists.
 */
#include "launcher/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace launcher {

using base::core::String;

std::optional<String> getModulePath()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return std::nullopt;
        // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
        // incomplete: 256 of 256 bytes leads to a retry with 512.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return String(path);
        }
        // Cut to the buffer: try again with more room.
        path.resize(path.size() * 2);
    }
}

std::optional<String> getInstallationDirectory(const String& modulePath)
{
    const int32_t slash = modulePath.lastIndexOf(U'/');
    if (slash == String::NOT_FOUND)
        return std::nullopt;
    // "/opt/app/run" gives "/opt/app"; "/run" gives an empty string, which still counts as a
    // result.
    return modulePath.substring(0, slash);
}

std::optional<String> getLocalAppDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return String(data);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return String(home) + String("/.local/share");
    errno = ENOENT;
    return std::nullopt;
}

String getUserDataFolder(const String& localAppDataFolder, const String& testBotId)
{
    return localAppDataFolder + String(USER_DATA_FOLDER_NAME) + testBotId;
}

} // namespace launcher
