// The kit's state, shared by RealtimeKit.cpp and Interposers.cpp.
#pragma once

#include <atomic>
#include <cstdint>

namespace realtime_kit::detail {

enum Counter { kAllocations, kFrees, kLocks, kBlockingCalls, kCounterCount };

// Plain relaxed counters: a scope compares totals taken on one thread, and
// every counted call happens before the scope that expects it ends (the test
// joins its threads first).
extern std::atomic<int64_t> gCounts[kCounterCount];

// Marks held by the calling thread.
int& markDepth() noexcept;

} // namespace realtime_kit::detail
