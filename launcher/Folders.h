// Where the launcher finds its installation and keeps the user's data.
//
// The installation directory is the folder of the launcher's executable (the
// real path from /proc/self/exe, so a link to it does not move it). The local
// application-data folder is $XDG_DATA_HOME, or $HOME/.local/share when that
// is unset or not absolute; the user data folder is that folder plus
// "/Vantor Studio" and the test-bot identifier, without separator. Any thread.
#pragma once

#include "base/core/text/String.h"

#include <optional>

namespace launcher {

inline constexpr const char* USER_DATA_FOLDER_NAME = "/Vantor Studio";

// The executable's path; nothing when it cannot be read (errno says why).
std::optional<base::core::String> getModulePath();
// The path up to its last '/'; nothing for a path without one.
std::optional<base::core::String> getInstallationDirectory(const base::core::String& modulePath);
// Nothing when neither $XDG_DATA_HOME nor $HOME gives an absolute folder
// (errno is ENOENT then).
std::optional<base::core::String> getLocalAppDataFolder();
base::core::String getUserDataFolder(const base::core::String& localAppDataFolder, const base::core::String& testBotId);

} // namespace launcher
