// The launcher's message boxes and exit codes.
//
// A box is the "zenity --error" dialog (started with an argument vector,
// never through a shell, and waited for) when a display exists; without a
// display, when zenity cannot be started, and always when
// VANTOR_LAUNCHER_TEST is "1", the title and text go to the standard error
// stream instead. Any thread; a box blocks only the calling thread.
#pragma once

#include "base/core/text/String.h"

#include <string>
#include <vector>

namespace launcher {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = -1;

inline constexpr const char* LAUNCHER_TITLE = "Vantor Studio";

void showMessageBox(const base::core::String& title, const base::core::String& text);

// A box titled "Vantor Studio". With withSystemError the text is followed by
// "\nERROR: ", the system's text for the calling thread's errno (as it was on
// entry) and " [" + its number + "]".
void showLauncherError(const base::core::String& text, bool withSystemError);

// The zenity arguments of a box (the program first).
std::vector<base::core::String> messageBoxArguments(const base::core::String& title, const base::core::String& text);

} // namespace launcher
