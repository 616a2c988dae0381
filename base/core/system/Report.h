// The one report path of the native side.
//
// Every library reports what goes wrong (refused input, lost output, failed
// tasks, crashed loops) through report, in the texts the system gives them;
// none writes to std::cerr or keeps an error stream of its own. A report is
// the line and a line end, written to the process error stream in one locked
// call and flushed. A line of more than 4 KiB in UTF-8 (mostly text from a
// peer, a file or a plug-in inside a line) is cut to them at a character
// boundary and ends with a note of its full length. report allocates and
// locks: any thread but the audio threads.
//
// The audio threads report through a ReportRing instead: a fixed number of
// records of a fixed size, all reserved when the ring is made. enqueue copies
// a text into a free record (cut to TEXT_BYTES bytes at a character boundary)
// and never allocates, frees, locks or waits; when every record is still
// waiting it drops the text and counts the drop (it never overwrites one).
// An ordinary thread drains the ring into report, oldest first, and then
// reports how many texts were dropped since its previous drain.
#pragma once

#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "base/core/threads/ConcurrentQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace base::core {

class String;

// Any thread but the audio threads.
void report(const String& line);

class ReportRing : public NonCopyable, public NonMovable {
public:
    static constexpr size_t TEXT_BYTES = 116;
    static constexpr int32_t DEFAULT_CAPACITY = 256;

    struct Record {
        uint32_t length;
        char text[TEXT_BYTES];
    };
    static_assert(sizeof(Record) == 120);

    // capacity records (rounded up to a power of two), reserved here. Any
    // thread but the audio threads.
    explicit ReportRing(int32_t capacity = DEFAULT_CAPACITY);
    ~ReportRing();

    // Copies text (UTF-8) into a free record; false, with the drop counted,
    // when none is free. Any thread, the audio threads included.
    bool enqueue(std::string_view text) VANTOR_NONBLOCKING;

    // Hands each waiting text to sink, oldest first, then, when texts were
    // dropped since the previous drain, "Reports dropped: N". Answers the
    // texts handed on. A record is free again before its text reaches the
    // sink, so a sink that throws loses only its own text. One ordinary
    // thread at a time.
    int32_t drain(const std::function<void(const String&)>& sink);
    // drain into report.
    int32_t drain();

    // Texts dropped since the ring was made. Any thread.
    uint64_t getDropCount() const { return mDropped.load(std::memory_order_relaxed); }
    int32_t getCapacity() const { return mFree.getCapacity(); }

private:
    std::unique_ptr<Record[]> mRecords;
    // Both hold every record between them: the free ones and the waiting ones.
    ConcurrentQueue mFree;
    ConcurrentQueue mWaiting;
    std::atomic<uint64_t> mDropped{0};
    // Drain thread only.
    uint64_t mDropsReported = 0;
};

} // namespace base::core
