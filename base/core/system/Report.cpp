/*
 * Prints overlong lines in shortened form to the error stream, and carries texts to that stream
 * from threads that must not block. Each record of a ReportRing circulates between two queues:
 * enqueue takes it from mFree, fills it and pushes it to mWaiting, and drain copies its text out
 * and returns it to mFree.
 */
#include "base/core/system/Report.h"

#include "base/core/io/Streams.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace base::core {

namespace {

constexpr size_t kLineBytes = 4096;

size_t utf8Bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The line, or its first kLineBytes bytes' worth of whole characters
// and a note of the full length.
String cutToReportLength(const String& line)
{
    // A character takes at most 4 bytes in UTF-8, so up to 1024 characters fit without counting.
    if (static_cast<size_t>(line.length()) <= kLineBytes / 4)
        return line;
    size_t bytes = 0;
    int32_t kept = 0;
    for (const char32_t c : line) {
        // The sum runs on past the limit because the note needs the full length. It never shrinks,
        // so kept stops for good at the first character that crosses: 4095 bytes and a 2-byte
        // character make 4097, and that character is left out.
        bytes += utf8Bytes(c);
        if (bytes <= kLineBytes)
            ++kept;
    }
    if (bytes <= kLineBytes)
        return line;
    return line.substring(0, kept) +
           String(" [cut at " + std::to_string(kLineBytes) + " of " + std::to_string(bytes) + " bytes]");
}

} // namespace

void report(const String& line)
{
    OutputStream& err = getErrorStream();
    err.println(cutToReportLength(line));
    err.flush();
}

ReportRing::ReportRing(int32_t capacity) : mFree(capacity), mWaiting(capacity)
{
    // Taken from the queue rather than from the argument, so that the rounded-up capacity is
    // matched by as many records.
    const int32_t records = mFree.getCapacity();
    mRecords = std::make_unique<Record[]>(static_cast<size_t>(records));
    for (int32_t i = 0; i < records; ++i)
        (void)mFree.push(&mRecords[static_cast<size_t>(i)]);
}

ReportRing::~ReportRing() = default;

bool ReportRing::enqueue(std::string_view text)
{
    auto* record = static_cast<Record*>(mFree.popRealtime());
    if (!record) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    size_t length = std::min(text.size(), TEXT_BYTES);
    // Never half a character: back off over continuation bytes.
    if (length < text.size()) {
        // text[length] is the first byte left out; a continuation byte there means the cut splits
        // a character. A 3-byte character at bytes 114 to 116 moves the cut from 116 back to 114.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(record->text, text.data(), length);
    record->length = static_cast<uint32_t>(length);
    // Cannot fail: both rings hold every record.
    (void)mWaiting.push(record);
    return true;
}

int32_t ReportRing::drain(const std::function<void(const String&)>& sink)
{
    int32_t drained = 0;
    while (auto* record = static_cast<Record*>(mWaiting.popRealtime())) {
        // Copied before the push below, since another thread may refill the record as soon as it
        // is free.
        const std::string bytes(record->text, record->length);
        (void)mFree.push(record);
        ++drained;
        sink(String(bytes));
    }
    const uint64_t dropped = mDropped.load(std::memory_order_relaxed);
    if (dropped != mDropsReported) {
        const uint64_t since = dropped - mDropsReported;
        mDropsReported = dropped;
        sink(String("Reports dropped: " + std::to_string(since)));
    }
    return drained;
}

int32_t ReportRing::drain()
{
    return drain([](const String& line) { report(line); });
}

} // namespace base::core
