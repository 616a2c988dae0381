/*
 * Allows crash requests on an exact match only: unset, empty or "true" all answer false.
 */
#include "base/core/system/CrashRequests.h"

#include <cstdlib>
#include <cstring>

namespace base::core {

bool crashRequestsAllowed()
{
    const char* value = std::getenv("VANTOR_ALLOW_CRASH_REQUESTS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace base::core
