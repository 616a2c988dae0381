#include "base/core/system/SystemError.h"

#include <cerrno>
#include <cstring>

namespace base::core {

namespace {
String errorText(int errorNumber)
{
    if (errorNumber == 0)
        return String("No error");
    char text[256];
    // The GNU form answers a pointer that may or may not be the buffer.
    const char* message = strerror_r(errorNumber, text, sizeof(text));
    return String(message);
}
} // namespace

String getSystemErrorMessage(int errorNumber)
{
    const int saved = errno;
    StringBuilder b(errorText(errorNumber));
    b.append(" [") << errorNumber;
    b.append(U']');
    errno = saved;
    return String(b);
}

String getLastErrorMessage()
{
    const int saved = errno;
    String text = errorText(saved);
    errno = saved;
    return text;
}

} // namespace base::core
