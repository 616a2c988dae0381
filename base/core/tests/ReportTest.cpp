/*
 * Checks two ways of getting report text out: report(), which writes a line to the error stream,
 * and ReportRing, a bounded queue that producers fill with enqueue() and a drainer empties into a
 * sink. Both cut long text between UTF-8 characters, but only report() adds a note about it. A
 * full ring refuses new texts and counts them, and the next drain passes that count to the sink as
 * a line of its own. Draining consumes, so the ring tests compare each batch just once.
 */
#include "base/core/system/Report.h"
#include "base/core/io/Streams.h"
#include "base/core/text/String.h"

#include "gtest/gtest.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

TEST(Report, WritesTheLineToTheErrorStream)
{
    // Text still buffered from earlier would otherwise reach stderr during the capture and break
    // the exact comparison.
    getErrorStream().flush();
    ::testing::internal::CaptureStderr();
    report(String("Exception in thread pool task: gone"));
    report(String("two\nlines"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception in thread pool task: gone\ntwo\nlines\n");
}

// A line of outside text (a peer's refusal of 10 MB) is written cut to 4 KiB
// of whole characters, with a note of its full length.
TEST(Report, ALongLineIsCutAtACharacterBoundaryWithItsFullLength)
{
    struct Case {
        const char* name;
        std::string line;
        std::string written;
    };
    // The limit counts bytes of the text alone; the note and the line break come on top of it.
    constexpr size_t kLimit = 4096;
    const std::string fits(kLimit, 'x');
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const std::string big(10 * 1024 * 1024, 'r');
    // In the euro case 4095 + 3 bytes make 4098. Byte 4096 would be the first of the euro's three,
    // so the whole character goes and 4095 bytes are written. The note still says 4096, since it
    // names the limit and not the bytes kept. In the last case the 14 bytes of "Login failed: "
    // count too: 10485760 + 14 = 10485774.
    const Case cases[] = {
        {"exactly the limit", fits, fits},
        {"one byte more", fits + "y", fits + " [cut at 4096 of 4097 bytes]"},
        {"a character across the limit", std::string(kLimit - 1, 'x') + euro,
         std::string(kLimit - 1, 'x') + " [cut at 4096 of 4098 bytes]"},
        {"ten megabytes", "Login failed: " + big,
         "Login failed: " + big.substr(0, kLimit - 14) + " [cut at 4096 of 10485774 bytes]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        getErrorStream().flush();
        ::testing::internal::CaptureStderr();
        report(String(c.line));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written + "\n");
    }
}

std::vector<std::string> drained(ReportRing& ring)
{
    std::vector<std::string> lines;
    ring.drain([&](const String& line) { lines.push_back(line.toStdString()); });
    return lines;
}

TEST(ReportRing, DrainsInOrderAndCountsWhatAFullRingDrops)
{
    ReportRing ring(4);
    EXPECT_EQ(ring.getCapacity(), 4);
    for (const char* text : {"a", "b", "c", "d"})
        EXPECT_TRUE(ring.enqueue(text));
    // A full ring refuses the new text at once; it neither waits nor overwrites the oldest, so "a"
    // to "d" survive.
    EXPECT_FALSE(ring.enqueue("e"));
    EXPECT_FALSE(ring.enqueue("f"));
    EXPECT_EQ(ring.getDropCount(), 2u);
    // The drop line follows the texts and takes no record: five lines come out of a ring of four.
    EXPECT_EQ(drained(ring), (std::vector<std::string>{"a", "b", "c", "d", "Reports dropped: 2"}));

    // Every record is free again; drops are reported once.
    for (const char* text : {"g", "h", "i", "j"})
        EXPECT_TRUE(ring.enqueue(text));
    EXPECT_EQ(drained(ring), (std::vector<std::string>{"g", "h", "i", "j"}));
    EXPECT_EQ(drained(ring), std::vector<std::string>{});
    // The count is a running total that draining does not reset; only the part not yet reported is
    // written out.
    EXPECT_EQ(ring.getDropCount(), 2u);
}

TEST(ReportRing, LongTextsAreCutAtACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    // One byte short of a full record, so that each case can place a character right at the end.
    const std::string fill(ReportRing::TEXT_BYTES - 1, 'x');
    const Case cases[] = {
        {"fits", fill + "y", fill + "y"},
        {"one byte over", fill + "yz", fill + "y"},
        {"a two-byte character across the end", fill + "\xC3\xA9", fill},
        {"a two-byte character at the end", fill.substr(1) + "\xC3\xA9" + "z", fill.substr(1) + "\xC3\xA9"},
        {"a four-byte character across the end", fill.substr(2) + "\xF0\x9F\x8E\xB5", fill.substr(2)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        ReportRing ring(2);
        ASSERT_TRUE(ring.enqueue(c.text)) << c.name;
        EXPECT_EQ(drained(ring), std::vector<std::string>{c.kept}) << c.name;
    }
}

TEST(ReportRing, ASinkThatThrowsLosesOnlyItsOwnText)
{
    ReportRing ring(2);
    ASSERT_TRUE(ring.enqueue("first"));
    ASSERT_TRUE(ring.enqueue("second"));
    // The exception passes through drain() to the caller and stops it there, so "second" stays
    // queued.
    EXPECT_THROW(ring.drain([](const String&) { throw std::runtime_error("sink failed"); }), std::runtime_error);
    EXPECT_EQ(drained(ring), std::vector<std::string>{"second"});
    // Both records circulate again.
    EXPECT_TRUE(ring.enqueue("third"));
    EXPECT_TRUE(ring.enqueue("fourth"));
    EXPECT_EQ(drained(ring), (std::vector<std::string>{"third", "fourth"}));
}

// Producers on several threads, one drainer: every text arrives once or is
// counted as dropped.
TEST(ReportRing, EveryTextArrivesOrIsCountedWhileDraining)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    // Far smaller than the 20000 texts, so that drops are likely while the drainer runs.
    ReportRing ring(64);
    std::atomic<int> producersDone{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // Each text is a number of its own, which serves as its index in seen: text 7 of
            // producer 2 is 10007.
            for (int i = 0; i < kPerProducer; ++i)
                (void)ring.enqueue(std::to_string(p * kPerProducer + i));
            ++producersDone;
        });
    }
    std::vector<int> seen(kProducers * kPerProducer, 0);
    int64_t reportedDrops = 0;
    auto sink = [&](const String& line) {
        const std::string text = line.toStdString();
        // The prefix is 17 characters long, so the number starts at index 17.
        if (text.rfind("Reports dropped: ", 0) == 0)
            reportedDrops += std::stoll(text.substr(17));
        else
            ++seen[static_cast<size_t>(std::stoi(text))];
    };
    while (producersDone.load() < kProducers)
        ring.drain(sink);
    for (auto& t : producers)
        t.join();
    // Picks up what was queued after the loop's last drain, together with drops not yet reported.
    // It must follow the joins, when no producer can add more.
    ring.drain(sink);

    int64_t delivered = 0;
    for (int count : seen) {
        EXPECT_LE(count, 1);
        delivered += count;
    }
    EXPECT_EQ(reportedDrops, static_cast<int64_t>(ring.getDropCount()));
    EXPECT_EQ(delivered + reportedDrops, int64_t{kProducers} * kPerProducer);
}

} // namespace
} // namespace base::core
