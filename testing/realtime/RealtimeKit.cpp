/*
 * Turns the raw counters into test results. A RealtimeScope stores the totals at its start, marks
 * its thread, and on destruction subtracts that start from the current totals, reporting a test
 * failure if the difference is not zero. The counters are shared by the whole program, so events
 * from other marked threads count too.
 */
#include "testing/realtime/RealtimeKit.h"

#include "testing/realtime/Counters.h"

#include "gtest/gtest.h"

#include <ostream>
#include <sstream>

namespace realtime_kit {
namespace {

const char* plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

} // namespace

Counts Counts::operator-(const Counts& earlier) const
{
    return {allocations - earlier.allocations, frees - earlier.frees, locks - earlier.locks,
            blockingCalls - earlier.blockingCalls};
}

std::string describe(const Counts& counts)
{
    std::ostringstream text;
    text << counts.allocations << plural(counts.allocations, " allocation, ", " allocations, ") << counts.frees
         << plural(counts.frees, " free, ", " frees, ") << counts.locks << plural(counts.locks, " lock, ", " locks, ")
         << counts.blockingCalls << plural(counts.blockingCalls, " blocking call", " blocking calls");
    return text.str();
}

std::ostream& operator<<(std::ostream& out, const Counts& counts) { return out << describe(counts); }

Counts totals()
{
    using namespace detail;
    return {gCounts[kAllocations].load(std::memory_order_relaxed), gCounts[kFrees].load(std::memory_order_relaxed),
            gCounts[kLocks].load(std::memory_order_relaxed), gCounts[kBlockingCalls].load(std::memory_order_relaxed)};
}

bool isMarked() { return detail::markDepth() > 0; }

// A depth instead of a flag lets an inner mark end without unmarking its thread.
ThreadMark::ThreadMark() { ++detail::markDepth(); }
ThreadMark::~ThreadMark() { --detail::markDepth(); }

// Members initialise in declaration order, so the name is stored and the totals taken before mMark
// marks the thread.
RealtimeScope::RealtimeScope(std::string what) : mWhat(std::move(what)), mStart(totals()) {}

RealtimeScope::~RealtimeScope()
{
    const Counts seen = counts();
    if (seen.any()) {
        // Reporting allocates: unmarked, it stays out of an enclosing scope.
        const int depth = std::exchange(detail::markDepth(), 0);
        ADD_FAILURE() << mWhat << " is not real-time safe: " << seen << " on real-time threads";
        // The saved depth goes back because mMark's destructor still has to decrement it.
        detail::markDepth() = depth;
    }
}

Counts RealtimeScope::counts() const { return totals() - mStart; }

} // namespace realtime_kit
