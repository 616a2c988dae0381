#include "launcher/LauncherError.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Process.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace launcher {

using base::core::String;
using base::core::StringBuilder;

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool boxesGoToStandardError()
{
    const char* test = std::getenv("VANTOR_LAUNCHER_TEST");
    if (test && std::strcmp(test, "1") == 0)
        return true;
    return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
}

// zenity answers 0 for its button and 1 when the box was closed; anything
// else means the box was not shown.
bool showWithZenity(const String& title, const String& text)
{
    try {
        const int32_t code = base::core::runProcess(messageBoxArguments(title, text));
        return code == 0 || code == 1;
    } catch (const base::core::Exception&) {
        return false;
    }
}

} // namespace

std::vector<String> messageBoxArguments(const String& title, const String& text)
{
    // The "=" forms keep a text that begins with '-' a value; --no-markup keeps
    // '<' and '&' plain characters.
    return {String("zenity"), String("--error"), String("--no-markup"), String("--title=") + title,
            String("--text=") + text};
}

void showMessageBox(const String& title, const String& text)
{
    if (!boxesGoToStandardError() && showWithZenity(title, text))
        return;
    StringBuilder line;
    line << title << ": " << text;
    if (text.isEmpty() || text[text.length() - 1] != U'\n')
        line << '\n';
    base::core::OutputStream& err = base::core::getErrorStream();
    err.print(line);
    err.flush();
}

void showLauncherError(const String& text, bool withSystemError)
{
    const int error = errno;
    if (!withSystemError) {
        showMessageBox(String(LAUNCHER_TITLE), text);
        return;
    }
    showMessageBox(String(LAUNCHER_TITLE), text + String("\nERROR: ") + base::core::getSystemErrorMessage(error));
}

} // namespace launcher
