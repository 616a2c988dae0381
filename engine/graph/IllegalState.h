// A broken contract of the graph, such as a child edit of a container a node
// does not have: "Illegal state: <reason>" is reported with the caller's
// place, and the process ends.
#pragma once

#include "base/core/system/Realtime.h"

#include <source_location>

namespace engine {

[[noreturn]] void
illegalState(const char* reason,
             std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING;

} // namespace engine
