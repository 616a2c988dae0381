#include "base/core/SystemError.h"

#include <cerrno>
#include <cstring>

namespace base::core {

String getSystemErrorMessage(int errorNumber)
{
    char text[256];
    // The GNU form answers a pointer that may or may not be the buffer.
    const char* message = strerror_r(errorNumber, text, sizeof(text));
    return String(message);
}

String getLastErrorMessage() { return getSystemErrorMessage(errno); }

} // namespace base::core
