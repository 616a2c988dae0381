// The queues from the audio thread to the editor: which variant a count
// gets and when a rebuild replaces it, what a drain hands over and in which
// order, and a main thread that lags behind the blocks.
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace pluginhost;
using Queue = ProcessorToEditorParamUpdateQueue;

enum class Variant { None, Small, Medium, Slow };

Variant variantOf(const Queue* queue)
{
    if (queue == nullptr)
        return Variant::None;
    if (dynamic_cast<const SmallProcessorToEditorParamUpdateQueue*>(queue) != nullptr)
        return Variant::Small;
    if (dynamic_cast<const MediumProcessorToEditorParamUpdateQueue*>(queue) != nullptr)
        return Variant::Medium;
    return Variant::Slow;
}

using Drained = std::vector<std::pair<int32_t, double>>;

Drained drain(Queue& queue)
{
    Drained drained;
    queue.drain(&drained, [](void* context, int32_t index, double value) {
        static_cast<Drained*>(context)->emplace_back(index, value);
    });
    return drained;
}

TEST(ProcessorToEditorParamUpdateQueueTest, TheCountPicksTheVariant)
{
    const std::vector<std::tuple<int32_t, Variant, uint32_t>> rows = {
        {0, Variant::Small, 64},       {63, Variant::Small, 64},          {64, Variant::Medium, 4096},
        {4095, Variant::Medium, 4096}, {4096, Variant::Slow, 0xFFFFFFFF}, {262143, Variant::Slow, 0xFFFFFFFF},
        {262144, Variant::None, 0},
    };
    for (const auto& [count, variant, capacity] : rows) {
        SCOPED_TRACE(count);
        const std::unique_ptr<Queue> queue = Queue::create(count);
        EXPECT_EQ(variantOf(queue.get()), variant);
        if (queue != nullptr) {
            EXPECT_EQ(queue->capacity(), capacity);
            EXPECT_EQ(queue->getParameterCount(), count);
        }
    }
}

// A rebuild replaces the queue when its capacity is below the count or the
// count is below a 64th of it (a Slow queue therefore always), else resizes.
TEST(ProcessorToEditorParamUpdateQueueTest, ARebuildReplacesOrResizes)
{
    struct Row {
        int32_t before;
        int32_t after;
        bool replaced;
        Variant variant;
    };
    const std::vector<Row> rows = {
        {10, 63, false, Variant::Small},     {10, 64, false, Variant::Small},  {10, 65, true, Variant::Medium},
        {10, 0, true, Variant::Small},       {100, 63, true, Variant::Small},  {100, 64, false, Variant::Medium},
        {100, 4096, false, Variant::Medium}, {100, 4097, true, Variant::Slow}, {5000, 5000, true, Variant::Slow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.before << " -> " << row.after);
        std::unique_ptr<Queue> queue = Queue::create(row.before);
        const Queue* old = queue.get();
        Queue::rebuild(queue, row.after);
        EXPECT_EQ(queue.get() != old, row.replaced);
        EXPECT_EQ(variantOf(queue.get()), row.variant);
        EXPECT_EQ(queue->getParameterCount(), row.after);
    }
    std::unique_ptr<Queue> none;
    Queue::rebuild(none, 70);
    EXPECT_EQ(variantOf(none.get()), Variant::Medium);
}

// Small and Medium visit the highest index first and round to single
// precision; Slow keeps the order of the pushes and the values as pushed.
TEST(ProcessorToEditorParamUpdateQueueTest, ADrainHandsOverEachIndexOnceInTheVariantsOrder)
{
    const double tenth = 0.1;
    const double rounded = static_cast<double>(static_cast<float>(tenth));
    struct Row {
        int32_t count;
        std::vector<int32_t> pushed;
        Drained expected;
    };
    const std::vector<Row> rows = {
        {60, {3, 59, 0, 3}, {{59, rounded}, {3, rounded}, {0, rounded}}},
        {1000, {3, 999, 64, 130, 3}, {{999, rounded}, {130, rounded}, {64, rounded}, {3, rounded}}},
        {5000, {3, 4999, 64, 3}, {{3, tenth}, {4999, tenth}, {64, tenth}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        const std::unique_ptr<Queue> queue = Queue::create(row.count);
        EXPECT_TRUE(drain(*queue).empty());
        for (const int32_t index : row.pushed)
            queue->push(index, tenth);
        queue->push(-1, 0.5);
        queue->push(row.count, 0.5);
        EXPECT_FALSE(queue->isPublished());
        queue->publish();
        EXPECT_TRUE(queue->isPublished());
        EXPECT_EQ(drain(*queue), row.expected);
        EXPECT_FALSE(queue->isPublished());
        EXPECT_TRUE(drain(*queue).empty());
        queue->publish(); // nothing pending
        EXPECT_FALSE(queue->isPublished());
    }
}

// Blocks go on while the main thread has not drained: publishing waits, the
// values keep collecting, and once the main thread has drained everything,
// each index has reached it with its latest value; a later batch holds only
// what was pushed after the earlier one.
TEST(ProcessorToEditorParamUpdateQueueTest, ALaggingMainThreadSeesEachIndexsLatestValue)
{
    for (const int32_t count : {60, 1000, 5000}) {
        SCOPED_TRACE(count);
        const std::unique_ptr<Queue> queue = Queue::create(count);
        const int32_t a = 1;
        const int32_t b = count - 1;
        queue->push(a, 0.25);
        queue->publish();
        queue->push(b, 0.5); // the flag is still set: this block publishes nothing
        queue->push(a, 0.75);
        queue->publish();
        std::map<int32_t, double> latest;
        std::vector<Drained> batches;
        for (int round = 0; round < 3; ++round) {
            Drained batch = drain(*queue);
            for (const auto& [index, value] : batch)
                latest[index] = value;
            batches.push_back(std::move(batch));
            queue->publish();
        }
        EXPECT_EQ(latest, (std::map<int32_t, double>{{a, 0.75}, {b, 0.5}}));
        ASSERT_EQ(batches[0].size(), 1u);
        EXPECT_EQ(batches[0][0].first, a);
        EXPECT_EQ(batches[1].size(), 2u);
        EXPECT_TRUE(batches[2].empty());

        queue->push(b, 0.125);
        queue->publish();
        EXPECT_EQ(drain(*queue), (Drained{{b, 0.125}}));
    }
}

// The sets alternate between the two sides: each batch holds only what was
// pushed after the batch before, also where it shares a word with it.
TEST(ProcessorToEditorParamUpdateQueueTest, EachBatchHoldsOnlyWhatWasPushedSinceTheLast)
{
    for (const int32_t count : {60, 1000, 5000}) {
        SCOPED_TRACE(count);
        const std::unique_ptr<Queue> queue = Queue::create(count);
        for (const int32_t index : {1, 2, 3, 4, 5}) {
            queue->push(index, 0.5);
            queue->publish();
            EXPECT_EQ(drain(*queue), (Drained{{index, 0.5}})) << index;
        }
    }
}

TEST(ProcessorToEditorParamUpdateQueueTest, AResizeDropsWhatWasPendingAndPublished)
{
    for (const int32_t count : {60, 1000, 5000}) {
        SCOPED_TRACE(count);
        const std::unique_ptr<Queue> queue = Queue::create(count);
        queue->push(5, 0.5);
        queue->publish();
        queue->push(6, 0.5);
        queue->resize(count);
        EXPECT_FALSE(queue->isPublished());
        EXPECT_TRUE(drain(*queue).empty());
        queue->publish();
        EXPECT_TRUE(drain(*queue).empty());
    }
}

} // namespace
