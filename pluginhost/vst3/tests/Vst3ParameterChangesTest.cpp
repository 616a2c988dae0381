// The parameter changes of a process call: a queue's eight points and the
// offset rule, the list's queues and read cursor, the objects' interfaces,
// and the pool that the main thread keeps filled and trimmed.
#include "pluginhost/vst3/Vst3ParameterChanges.h"

#include "pluginhost/vst3/Vst3EventList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;

// Preset into an index output before a call. The indexes expected in these tests stay far below
// 99, so finding it afterwards shows that the call wrote nothing there.
constexpr int32 UNTOUCHED = 99;

// One sequence of addPoint calls on a fresh queue. The lists added, results and indexes run in
// parallel, and the test loop subscripts all three by the size of added, so a new row needs one
// entry in each per call.
struct PointRow {
    const char* name;
    std::vector<std::pair<int32, double>> added;
    std::vector<tresult> results;
    std::vector<int32> indexes; // what each call left in its index output
    // The points read back after the last call. There can be fewer than in added, because a
    // refused point or a repeated last offset takes no slot.
    std::vector<std::pair<int32, double>> held;
};

// Reads the queue back through its interface, in index order. The -1 presets match no point in the
// rows, so a getPoint that succeeds without writing its outputs still fails the comparison.
std::vector<std::pair<int32, double>> pointsOf(IParamValueQueue& queue)
{
    std::vector<std::pair<int32, double>> points;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        int32 offset = -1;
        double value = -1.0;
        EXPECT_EQ(queue.getPoint(i, offset, value), kResultOk);
        points.emplace_back(offset, value);
    }
    return points;
}

TEST(Vst3ParamValueQueueTest, PointsFollowTheOffsetRuleAndTheCapacity)
{
    // Nine points at offsets 0, 10, ... 80. The first eight fill the queue with indexes 0 to 7,
    // and the ninth, at 80, needs a slot that is not there. The expected values are copies of
    // these doubles, so comparing them exactly is sound.
    std::vector<std::pair<int32, double>> nine;
    std::vector<tresult> eightOk(8, kResultOk);
    std::vector<int32> eightIndexes;
    for (int32 i = 0; i < 9; ++i) {
        nine.emplace_back(i * 10, i * 0.1);
        if (i < 8)
            eightIndexes.push_back(i);
    }
    auto nineResults = eightOk;
    nineResults.push_back(kOutOfMemory);
    auto nineIndexes = eightIndexes;
    nineIndexes.push_back(UNTOUCHED);
    const std::vector<std::pair<int32, double>> eightHeld(nine.begin(), nine.begin() + 8);
    auto fullThenSame = eightHeld;
    // The eighth point sits at offset 7 * 10 = 70, so this ninth call replaces its value, 0.7 by
    // 0.99, and succeeds although the queue is full.
    fullThenSame.emplace_back(70, 0.99);
    auto fullThenSameHeld = eightHeld;
    fullThenSameHeld.back().second = 0.99;
    auto fullThenSameResults = eightOk;
    fullThenSameResults.push_back(kResultOk);

    // In the last row the third point's offset 1 equals the first one's but not that of its
    // predecessor, 2. It is therefore appended as index 2, and the queue holds the points in the
    // order they were added, not sorted by offset.
    const std::vector<PointRow> rows = {
        {"a ninth point is refused with kOutOfMemory", nine, nineResults, nineIndexes, eightHeld},
        {"two points at one offset keep the later value, the index output untouched",
         {{5, 0.25}, {5, 0.75}},
         {kResultOk, kResultOk},
         {0, UNTOUCHED},
         {{5, 0.75}}},
        {"a full queue still takes a later value at its last offset", fullThenSame, fullThenSameResults,
         [&] {
             auto indexes = eightIndexes;
             indexes.push_back(UNTOUCHED);
             return indexes;
         }(),
         fullThenSameHeld},
        {"only the last point's offset is compared",
         {{1, 0.1}, {2, 0.2}, {1, 0.3}},
         {kResultOk, kResultOk, kResultOk},
         {0, 1, 2},
         {{1, 0.1}, {2, 0.2}, {1, 0.3}}},
    };
    for (const PointRow& row : rows) {
        SCOPED_TRACE(row.name);
        Vst3ParamValueQueue queue;
        for (size_t i = 0; i < row.added.size(); ++i) {
            int32 index = UNTOUCHED;
            EXPECT_EQ(queue.addPoint(row.added[i].first, row.added[i].second, index), row.results[i]) << i;
            EXPECT_EQ(index, row.indexes[i]) << i;
        }
        EXPECT_EQ(pointsOf(queue), row.held);
    }
}

TEST(Vst3ParamValueQueueTest, APointOutsideTheQueueIsAnInvalidArgument)
{
    Vst3ParamValueQueue queue;
    int32 index = 0;
    queue.addPoint(3, 0.5, index);
    // With one point held, only index 0 is valid: -1 lies before it, 1 equals the count, and 8 is
    // one past the last slot of a full queue.
    for (const int32 outside : {-1, 1, 8}) {
        int32 offset = 77;
        double value = 7.0;
        EXPECT_EQ(queue.getPoint(outside, offset, value), kInvalidArgument) << outside;
        EXPECT_EQ(offset, 77);
    }
}

// FUnknown and each object's own interface answer with one more reference;
// another interface id is kNoInterface and clears the output.
TEST(Vst3ParameterChangesTest, EachObjectAnswersFUnknownAndItsOwnInterface)
{
    Vst3ParamValueQueuePool pool(4);
    // The list starts with one reference, owned by the test. It hands its queues back to the pool
    // on its last release, so that release has to come before the pool goes out of scope.
    auto* list = new Vst3ParameterChanges(pool);
    auto* events = new Vst3EventList(4);
    int32 index = 0;
    // The queue stays with the list, so the test does not release it separately.
    FUnknown* queue = list->addParameterData(7, index);
    ASSERT_NE(queue, nullptr);
    struct Row {
        const char* name;
        FUnknown* object;
        const Uid& own;
        const Uid& other;
    };
    const std::vector<Row> rows = {
        {"queue", queue, IParamValueQueue::iid, IParameterChanges::iid},
        {"parameter changes", list, IParameterChanges::iid, IEventList::iid},
        {"event list", events, IEventList::iid, IParamValueQueue::iid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Uid* id : {&FUnknown::iid, &row.own}) {
            void* answer = nullptr;
            EXPECT_EQ(row.object->queryInterface(id->bytes, &answer), kResultOk);
            EXPECT_EQ(answer, row.object);
            // Gives back the reference that queryInterface added. The remaining 1 shows that
            // exactly one was added and the object's original reference still stands.
            EXPECT_EQ(row.object->release(), 1u);
        }
        // Starts non-null so that the clearing on kNoInterface can be seen.
        void* answer = row.object;
        EXPECT_EQ(row.object->queryInterface(row.other.bytes, &answer), kNoInterface);
        EXPECT_EQ(answer, nullptr);
    }
    events->release();
    list->release();
    // Three queues stayed in the pool and the list's release returned the fourth.
    EXPECT_EQ(pool.getHeldCount(), 4);
}

TEST(Vst3ParameterChangesTest, AddingOneIdTwiceGivesOneQueueAndLeavesTheIndexAlone)
{
    Vst3ParamValueQueuePool pool(4);
    auto* list = new Vst3ParameterChanges(pool);
    int32 first = UNTOUCHED;
    int32 second = UNTOUCHED;
    // The first add writes its position, 0. The second finds the id already listed and returns the
    // same queue without taking another from the pool.
    IParamValueQueue* a = list->addParameterData(42, first);
    IParamValueQueue* b = list->addParameterData(42, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, UNTOUCHED);
    EXPECT_EQ(list->getParameterCount(), 1);
    EXPECT_EQ(a->getParameterId(), 42u);
    list->release();
}

// The cursor walks forward from the last queue returned and restarts from the
// first for a smaller index; past the end is null.
TEST(Vst3ParameterChangesTest, TheReadCursorWalksForwardAndRestarts)
{
    struct Row {
        const char* name;
        std::vector<int32> asked;
        std::vector<ParamID> answers; // kNoParamId: null
    };
    // All rows read the same list, so each begins with the cursor where the previous one left it:
    // the third row asks for 2 after the second ended on 3. In the last row, index 2 must still be
    // found after two out-of-range requests.
    const std::vector<Row> rows = {
        {"in order", {0, 1, 2, 3}, {10, 11, 12, 13}},
        {"skipping ahead", {0, 3}, {10, 13}},
        {"back to a smaller index", {2, 3, 1, 0}, {12, 13, 11, 10}},
        {"the same index twice", {2, 2}, {12, 12}},
        {"past the end and before the start", {1, 4, -1, 2}, {11, kNoParamId, kNoParamId, 12}},
    };
    Vst3ParamValueQueuePool pool(8);
    auto* list = new Vst3ParameterChanges(pool);
    // The ids are the indexes plus ten, so an answer that mixed up the two would not match.
    for (const ParamID id : {10u, 11u, 12u, 13u}) {
        int32 index = 0;
        list->addParameterData(id, index);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (size_t i = 0; i < row.asked.size(); ++i) {
            IParamValueQueue* queue = list->getParameterData(row.asked[i]);
            EXPECT_EQ(queue == nullptr ? kNoParamId : queue->getParameterId(), row.answers[i]) << i;
        }
    }
    list->release();
}

TEST(Vst3ParameterChangesTest, ClearingAndTheLastReleaseGiveEveryQueueBack)
{
    Vst3ParamValueQueuePool pool(8);
    auto* list = new Vst3ParameterChanges(pool);
    for (ParamID id = 0; id < 5; ++id) {
        int32 index = 0;
        list->addParameterData(id, index);
    }
    // Five different ids took five of the eight queues.
    EXPECT_EQ(pool.getHeldCount(), 3);
    list->clear();
    EXPECT_EQ(pool.getHeldCount(), 8);
    EXPECT_EQ(list->getParameterCount(), 0);
    EXPECT_EQ(list->getParameterData(0), nullptr);
    // Id 3 was the fourth entry before the clear. Index 0 now shows that it was added anew instead
    // of being found among the old entries.
    int32 index = UNTOUCHED;
    IParamValueQueue* again = list->addParameterData(3, index);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(again->getPointCount(), 0);
    // One queue is still in use here, so the last release has to return it without a preceding
    // clear.
    list->release();
    EXPECT_EQ(pool.getHeldCount(), 8);
    EXPECT_EQ(pool.getAllocatedCount(), 8);
}

// N queues in use at once, the main thread maintaining the pool whenever a
// list finds it empty; then all come back and the main thread maintains once
// more.
TEST(Vst3ParamValueQueuePoolTest, TheMainThreadGrowsThePoolAndTrimsWhatComesBack)
{
    struct Row {
        const char* name;
        int32_t inUse;
        int64_t peakAllocated;
        int64_t dropped; // takes still refused after maintaining
        int32_t heldAtEnd;
    };
    // The expected totals fit a pool that starts with 256 queues and gains 256 per top-up. For 300
    // ids the 257th take fails once and 512 suffice; 4200 ids need 17 * 256 = 4352, of which 256
    // are freed at the end; 9000 ids stop at 8192, leaving 9000 - 8192 = 808 refused.
    const std::vector<Row> rows = {
        {"fewer than the initial queues", 100, 256, 0, 256},
        {"more than the initial queues: one top-up, all kept", 300, 512, 0, 512},
        {"beyond the held limit: the surplus is freed", 4200, 4352, 0, 4096},
        {"beyond the total limit: the rest are dropped", 9000, 8192, 808, 4096},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Vst3ParamValueQueuePool pool;
        auto* list = new Vst3ParameterChanges(pool);
        int64_t refused = 0;
        // Each id is new to the list, since a repeated one would return its existing queue and put
        // no demand on the pool.
        for (ParamID id = 0; id < static_cast<ParamID>(row.inUse); ++id) {
            int32 index = 0;
            if (list->addParameterData(id, index) != nullptr)
                continue;
            // A refused take adds no entry to the list, so the same id can be tried again once the
            // pool has been topped up. Only a second refusal counts towards the row's dropped
            // figure.
            pool.maintain();
            if (list->addParameterData(id, index) == nullptr)
                ++refused;
        }
        EXPECT_EQ(pool.getAllocatedCount(), row.peakAllocated);
        EXPECT_EQ(refused, row.dropped);
        list->clear();
        // Clearing returns the queues but frees none, even above the held limit. The trimming
        // waits for the next maintain.
        EXPECT_EQ(pool.getHeldCount(), row.peakAllocated);
        pool.maintain();
        EXPECT_EQ(pool.getHeldCount(), row.heldAtEnd);
        // Nothing is in use any more, so the allocated count equals the held count.
        EXPECT_EQ(pool.getAllocatedCount(), row.heldAtEnd);
        list->release();
    }
}

TEST(Vst3ParamValueQueuePoolTest, AnEmptyPoolRefusesAndCountsEachRefusal)
{
    Vst3ParamValueQueuePool pool(1);
    auto* list = new Vst3ParameterChanges(pool);
    int32 index = UNTOUCHED;
    EXPECT_NE(list->addParameterData(1, index), nullptr);
    // The successful add wrote its index, so the preset is restored before the two refusals are
    // checked.
    index = UNTOUCHED;
    EXPECT_EQ(list->addParameterData(2, index), nullptr);
    EXPECT_EQ(list->addParameterData(3, index), nullptr);
    EXPECT_EQ(index, UNTOUCHED);
    EXPECT_EQ(list->getParameterCount(), 1);
    // Without a maintain in between, the pool stays empty and ids 2 and 3 count as one refusal
    // each.
    EXPECT_EQ(pool.getDroppedCount(), 2);
    list->release();
}

// Linux ids keep the logical byte order of their text.
TEST(Vst3AbiTest, InterfaceIdsAreTheirTextsBytesInOrder)
{
    const unsigned char funknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::iid.bytes, funknown, 16), 0);
    // FUnknown's first eight bytes are zero, so a swap among them would go unnoticed. This id
    // begins 00 07 B6 50, which the Windows COM layout would store as 50 B6 07 00.
    const unsigned char factory2[16] = {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B,
                                        0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB};
    EXPECT_EQ(std::memcmp(IPluginFactory2::iid.bytes, factory2, 16), 0);
}

} // namespace
