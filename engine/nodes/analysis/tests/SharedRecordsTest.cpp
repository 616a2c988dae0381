// Handles against the chunks of a real area: which records resolve, where
// they lie, and that a record's header keeps its tag until no writer holds
// it.
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "base/core/text/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using base::core::String;
using zrv::core::resolveSharedRecord;

// Counts line ends, so one complete message counts as 1 and no output as 0.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Each test gets its own area and makes it the engine's current one, with the same block size and
// count on both sides so that chunk sizes agree.
class SharedRecords : public ::testing::Test {
protected:
    // K = 4 blocks of B = 64 bytes: chunks 0 and 1 of 256 bytes, 2 of 512,
    // 3 of 1,024, 4 of 2,048.
    SharedRecords() : area(atom_bench::uniqueAreaName("vantor-records"), 64, 4)
    {
        zrv::core::setEngineSharedMemory(String("/" + area.name()), 64, 4);
    }
    // The engine's client is global to the process. It is dropped here, before the area member is
    // destroyed, and the next test starts without one.
    ~SharedRecords() override { zrv::core::clearEngineSharedMemory(); }

    // A header at a chosen offset of a chunk.
    int32_t header(int32_t chunk, uint32_t offset, uint32_t dataBytes, uint64_t tag = 0x77)
    {
        // The low 24 bits hold the data size and the tag lies above them: tag 0x77 with 8 bytes
        // gives 0x77000008.
        const uint64_t word = (tag << 24) | dataBytes;
        // Copied bytewise because one test places a header at offset 12, which is not aligned for
        // a 64-bit store.
        std::memcpy(area.chunk(chunk) + offset, &word, sizeof word);
        return static_cast<int32_t>((static_cast<uint32_t>(chunk) << 24) | offset);
    }

    standin_shm::SharedMemoryArea area;
};

TEST_F(SharedRecords, AHandleNamesChunkAndHeaderOffset)
{
    EXPECT_EQ(area.chunkBytes(0), 256u);
    EXPECT_EQ(area.chunkBytes(1), 256u);
    EXPECT_EQ(area.chunkBytes(4), 8u * 256u);
    const int32_t handle = header(3, 16, 8);
    ASSERT_EQ(handle, (3 << 24) | 16);
    const auto record = resolveSharedRecord(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dataBytes(), 8u);
    record->data()[0] = std::byte{0x5A};
    EXPECT_EQ(area.chunk(3)[24], std::byte{0x5A}) << "data 8 bytes past the header";
    // The last record that fits chunk 4, and chunk 1 of the initial size.
    EXPECT_NE(resolveSharedRecord(header(4, 2048 - 8 - 16, 16)), nullptr);
    // Here the header is at 240 and the data runs from 248 to 256, again up to the very end.
    EXPECT_NE(resolveSharedRecord(header(1, 256 - 8 - 8, 8)), nullptr);
}

TEST_F(SharedRecords, RecordsOutsideTheirChunkResolveToNothingWithOneLine)
{
    // Handles whose header would not fit a chunk are put together by hand, since header() would
    // write outside the area for them. In the first case the data starts at 496 and 17 bytes reach
    // 513, one past 512.
    const struct {
        const char* name;
        int32_t handle;
    } refused[] = {
        {"data one byte past the chunk", header(2, 512 - 8 - 16, 17)},
        {"header past the chunk", (1 << 24) | 0xFFFFF8},
        {"header straddling the end", (1 << 24) | 252},
        {"a chunk that does not exist", (5 << 24) | 0x10},
        {"chunk 255", static_cast<int32_t>(0xFF000010u)},
        {"a header not 8-byte aligned", header(0, 12, 4)},
        {"a data size beyond any chunk", header(0, 32, 0xFFFFFF)},
    };
    for (const auto& r : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(resolveSharedRecord(r.handle), nullptr) << r.name;
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStderr()), 1u) << r.name;
    }
    // A handle of -1 and a missing client are ordinary states, so they give null without a
    // message, unlike the malformed handles above.
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolveSharedRecord(-1), nullptr);
    zrv::core::clearEngineSharedMemory();
    EXPECT_EQ(resolveSharedRecord(header(0, 0, 4)), nullptr) << "no client";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no record asked for";
}

TEST_F(SharedRecords, TheLastHolderClearsTheTagWhileItsClientIsCurrent)
{
    const int32_t handle = header(0, 64, 8, 0xABCDEF);
    auto first = resolveSharedRecord(handle);
    // A copy shares the record; the tag has to survive until the second reference goes too.
    auto second = first;
    first = nullptr;
    EXPECT_EQ(area.header(handle), (uint64_t{0xABCDEF} << 24) | 8) << "still held";
    second = nullptr;
    EXPECT_EQ(area.header(handle), 8u) << "bits 24-63 cleared, the size kept";

    // The same header gets a new tag, as if handed out again. Its holder then outlives the client
    // it was resolved with, so the release must not touch the header.
    header(0, 64, 8, 0x42);
    auto stale = resolveSharedRecord(handle);
    zrv::core::setEngineSharedMemory(String(area.name()), 64, 4); // a new login
    stale = nullptr;
    EXPECT_EQ(area.header(handle) >> 24, 0x42u) << "a record of an old client leaves the new one alone";
}

} // namespace
