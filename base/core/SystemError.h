// System error texts.
#pragma once

#include "base/core/String.h"

namespace base::core {

// The system's text for the calling thread's last error (errno).
String getLastErrorMessage();
// The system's text for an error number.
String getSystemErrorMessage(int errorNumber);

} // namespace base::core
