// The shared pool under many audio threads and a maintaining main thread,
// and the editor queue between an audio thread and the main thread (run
// under ThreadSanitizer).
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;

constexpr int EDITOR_BLOCKS = 2000;

// Eight threads take and give back queues block after block, more than the
// pool starts with, while the main thread maintains the pool.
TEST(Vst3QueueThreadTest, EightThreadsTakeAndReturnQueuesWhileTheMainThreadMaintains)
{
    constexpr int THREADS = 8;
    constexpr int BLOCKS = 400;
    constexpr ParamID PARAMETERS = 48;
    Vst3ParamValueQueuePool pool;
    std::atomic<int> running{THREADS};
    std::atomic<int64_t> points{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            auto* list = new Vst3ParameterChanges(pool);
            for (int block = 0; block < BLOCKS; ++block) {
                for (ParamID id = 0; id < PARAMETERS; ++id) {
                    int32 index = 0;
                    if (IParamValueQueue* queue = list->addParameterData(id, index)) {
                        queue->addPoint(t, 0.5, index);
                        EXPECT_EQ(queue->getParameterId(), id);
                        EXPECT_EQ(queue->getPointCount(), 1);
                        points.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                list->clear();
            }
            list->release();
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        pool.maintain();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    pool.maintain();
    EXPECT_EQ(pool.getHeldCount(), pool.getAllocatedCount());
    EXPECT_GE(pool.getAllocatedCount(), Vst3ParamValueQueuePool::INITIAL_QUEUES);
    EXPECT_EQ(points.load() + pool.getDroppedCount(), int64_t{THREADS} * BLOCKS * PARAMETERS);
}

// An audio thread pushes and publishes block after block while the main
// thread drains: every value the main thread sees was pushed, and after the
// last drain each index has reached it with its last value.
TEST(Vst3QueueThreadTest, TheEditorQueueHandsValuesFromTheAudioThreadToTheMainThread)
{
    for (const int32_t count : {60, 1000, 5000}) {
        SCOPED_TRACE(count);
        const std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue =
            ProcessorToEditorParamUpdateQueue::create(count);
        std::atomic<bool> done{false};
        std::thread audio([&] {
            for (int block = 1; block <= EDITOR_BLOCKS; ++block) {
                for (int32_t index = block % 7; index < count; index += 97)
                    queue->push(index, block);
                queue->publish();
            }
            done.store(true);
        });
        std::vector<double> seen(static_cast<size_t>(count), 0.0);
        auto collect = [](void* context, int32_t index, double value) {
            auto& values = *static_cast<std::vector<double>*>(context);
            EXPECT_GE(value, 1.0);
            EXPECT_LE(value, EDITOR_BLOCKS);
            values[static_cast<size_t>(index)] = value;
        };
        while (!done.load())
            queue->drain(&seen, collect);
        audio.join();
        queue->drain(&seen, collect);
        queue->publish();
        queue->drain(&seen, collect);
        for (int32_t index = 0; index < count; ++index) {
            int last = 0;
            for (int block = 1; block <= EDITOR_BLOCKS; ++block) {
                const int32_t first = block % 7;
                if (index >= first && (index - first) % 97 == 0)
                    last = block;
            }
            EXPECT_EQ(seen[static_cast<size_t>(index)], last) << index;
        }
    }
}

} // namespace
