// System error texts.
#pragma once

#include "base/core/text/String.h"

namespace base::core {

// The system's text for the calling thread's last error (errno), without a
// line end; "No error" when errno is 0. errno is left as it was.
String getLastErrorMessage();
// The system's text for an error number followed by " [", the number in
// decimal and "]".
String getSystemErrorMessage(int errorNumber);

} // namespace base::core
