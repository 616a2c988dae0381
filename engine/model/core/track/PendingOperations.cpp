/*
 * Reports calls to operations that have no engine behaviour yet, gated by one process-wide flag
 * and a seen flag supplied by the caller.
 */
#include "engine/model/core/track/PendingOperations.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <string>

namespace zrv::core {

namespace {

std::atomic<bool> gDebugLines{false};

} // namespace

void PendingOperations::setDebugLines(bool on) { gDebugLines.store(on, std::memory_order_relaxed); }

bool PendingOperations::debugLines() { return gDebugLines.load(std::memory_order_relaxed); }

void PendingOperations::called(std::atomic<bool>& seen, const char* operation)
{
    // The order matters: while debug lines are off, seen stays untouched, so the first call after
    // turning them on still reports.
    if (!debugLines() || seen.exchange(true, std::memory_order_relaxed))
        return;
    base::core::report(base::core::String((std::string(operation) + " is not carried out yet").c_str()));
}

} // namespace zrv::core
