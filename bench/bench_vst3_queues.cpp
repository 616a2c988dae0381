// The VST 3 queues of a process call against locked standard containers, in
// one run:
//   - applyEngineParameterChanges of 64 parameters x 8 points into a list
//     whose queues come from the pool and go back at the end of the block,
//     against a mutex-guarded std::map of point arrays that keeps its nodes
//     (no allocation in steady state);
//   - the processor-to-editor queue's push, publish and drain at 63, 4095
//     and 10,000 parameters (every parameter changed, or 64 of them), against
//     a locked vector of index and value.
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "pluginhost/vst3/Vst3EventConversion.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;

// Each block holds 64 x 8 = 512 records, and both parameter-change benchmarks count their items
// from these two numbers, so the rates compare point for point. POINTS is also the array size in
// LockedPointMap::Points.
constexpr int32_t PARAMETERS = 64;
constexpr int32_t POINTS = 8;

// Records come grouped by parameter with offsets rising inside each group, which lets a consumer
// look a parameter up once per group. Record 11, for example, is p = 1, point = 3: value 0.375,
// index 1, offset 96. The offsets of a parameter run from 0 to 224 without a repeat.
std::vector<PluginParameterChange> blockChanges()
{
    std::vector<PluginParameterChange> changes;
    for (int32_t p = 0; p < PARAMETERS; ++p) {
        for (int32_t point = 0; point < POINTS; ++point) {
            changes.push_back(
                {static_cast<float>(point) / POINTS, static_cast<uint16_t>(p), static_cast<uint16_t>(point * 32)});
        }
    }
    return changes;
}

void BM_Vst3ApplyEngineParameterChanges(benchmark::State& state)
{
    Vst3ParamValueQueuePool pool;
    // Held by a raw pointer and given up through release(), not delete. That call comes before the
    // pool declared above goes out of scope, so the queues' pool outlives the list.
    auto* changes = new Vst3ParameterChanges(pool);
    std::vector<ParamID> indexToId(PARAMETERS);
    for (int32_t i = 0; i < PARAMETERS; ++i)
        indexToId[static_cast<size_t>(i)] = 5000 + static_cast<ParamID>(i);
    const std::vector<PluginParameterChange> records = blockChanges();
    // The route and the block below take raw pointers into indexToId and records, so both vectors
    // must stay alive and unresized until the loop ends.
    Vst3InputRoute route;
    route.changes = changes;
    route.indexToId = indexToId.data();
    route.parameterCount = PARAMETERS;
    Vst3EngineRecords block;
    block.changes = records.data();
    block.changeCount = static_cast<int32_t>(records.size());
    for (auto _ : state) {
        applyEngineParameterChanges(route, block);
        benchmark::DoNotOptimize(changes->getParameterCount());
        // Clearing belongs to the timed work: it ends the block, and the next pass starts from an
        // empty list again.
        changes->clear();
    }
    state.SetItemsProcessed(state.iterations() * PARAMETERS * POINTS);
    changes->release();
}

// A shared map of each parameter's points of the block, under one mutex.
class LockedPointMap {
public:
    // The points sit inside the map node, so a parameter that already has its node needs no
    // further memory. Only the first count entries are meaningful.
    struct Points {
        int32_t count = 0;
        Vst3ParamValueQueue::Point points[POINTS];
    };

    // The mutex covers the lookup alone; the caller fills the points after it is released. The
    // reference stays valid because std::map does not move its nodes and clear() erases none. An
    // unknown id gets a new node with count 0.
    Points& pointsOf(ParamID id)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPoints[id];
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Only the counts are reset. Erasing the entries would make each block allocate its 64
        // nodes again.
        for (auto& entry : mPoints)
            entry.second.count = 0;
    }

private:
    std::mutex mMutex;
    std::map<ParamID, Points> mPoints;
};

void BM_LockedMapParameterChanges(benchmark::State& state)
{
    LockedPointMap map;
    std::vector<ParamID> indexToId(PARAMETERS);
    for (int32_t i = 0; i < PARAMETERS; ++i)
        indexToId[static_cast<size_t>(i)] = 5000 + static_cast<ParamID>(i);
    const std::vector<PluginParameterChange> records = blockChanges();
    for (auto _ : state) {
        LockedPointMap::Points* points = nullptr;
        ParamID previous = kNoParamId;
        for (const PluginParameterChange& change : records) {
            const ParamID id = indexToId[change.parameterIndex];
            // One lookup serves a parameter's whole run of records, so a block locks 64 times here
            // rather than 512. The null test covers the first record, whatever its id.
            if (points == nullptr || id != previous) {
                points = &map.pointsOf(id);
                previous = id;
            }
            const int32_t offset = change.offsetAndFlags & PluginParameterChange::OFFSET_MASK;
            // A point at the same offset as the last one replaces its value; otherwise it is
            // appended, and once POINTS are stored further offsets are dropped. With
            // blockChanges() all eight offsets differ, so every parameter ends at count 8.
            if (points->count > 0 && points->points[points->count - 1].sampleOffset == offset)
                points->points[points->count - 1].value = static_cast<double>(change.value);
            else if (points->count < POINTS)
                points->points[points->count++] = {offset, static_cast<double>(change.value)};
        }
        benchmark::DoNotOptimize(points);
        map.clear();
    }
    state.SetItemsProcessed(state.iterations() * PARAMETERS * POINTS);
}

// Indexes changed in a block: all of them, or 64 spread over the list.
std::vector<int32_t> changedIndexes(int32_t count, bool all)
{
    std::vector<int32_t> indexes;
    // The division rounds up, which keeps the result at 64 indexes or fewer. 4095 gives step 64
    // and indexes 0 to 4032; 10,000 gives step 157 and 0 to 9891, 64 indexes each. 63 gives step
    // 1, the same list as with all set.
    const int32_t step = all ? 1 : (count + 63) / 64;
    for (int32_t i = 0; i < count; i += step)
        indexes.push_back(i);
    return indexes;
}

// The context is the caller's running double. Both hand-over benchmarks drain through this
// function, so the callback's cost is the same on each side.
void sumValue(void* context, int32_t, double value) { *static_cast<double*>(context) += value; }

void BM_EditorQueue(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    const std::vector<int32_t> indexes = changedIndexes(count, state.range(1) != 0);
    const std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue = ProcessorToEditorParamUpdateQueue::create(count);
    double sum = 0;
    // Push, publish and drain follow one another on a single thread, so the time is that of the
    // queue's own work without contention.
    for (auto _ : state) {
        for (const int32_t index : indexes)
            queue->push(index, 0.5);
        queue->publish();
        queue->drain(&sum, sumValue);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(indexes.size()));
}

// The same hand-over through a vector under a mutex: the audio thread
// appends, the main thread swaps it out and reads it.
class LockedVector {
public:
    // Both vectors are reserved because drain() swaps them: each in turn is the one push() appends
    // to. As long as no more than capacity values are pending, neither has to grow.
    explicit LockedVector(size_t capacity)
    {
        mPending.reserve(capacity);
        mDrained.reserve(capacity);
    }
    void push(int32_t index, double value)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPending.emplace_back(index, value);
    }
    // The lock is held just for the swap, so callbacks run without blocking push(). mDrained has
    // to be empty on entry, since it becomes the new pending vector.
    void drain(void* context, ProcessorToEditorParamUpdateQueue::Callback callback)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            std::swap(mPending, mDrained);
        }
        for (const auto& [index, value] : mDrained)
            callback(context, index, value);
        // Keeps the capacity for the next swap. Left uncleared, these values would return to
        // mPending and be delivered a second time.
        mDrained.clear();
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<int32_t, double>> mPending;
    std::vector<std::pair<int32_t, double>> mDrained;
};

void BM_LockedVectorEditorValues(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    const std::vector<int32_t> indexes = changedIndexes(count, state.range(1) != 0);
    LockedVector vector(static_cast<size_t>(count));
    double sum = 0;
    for (auto _ : state) {
        for (const int32_t index : indexes)
            vector.push(index, 0.5);
        vector.drain(&sum, sumValue);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(indexes.size()));
}

// The order of Args matches the benchmarks' reads: range(0) is the parameter count, range(1)
// chooses all or the spread of 64.
void editorArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"parameters", "all"});
    for (const int64_t count : {63, 4095, 10000}) {
        benchmark->Args({count, 1});
        benchmark->Args({count, 0});
    }
}

} // namespace

BENCHMARK(BM_Vst3ApplyEngineParameterChanges);
BENCHMARK(BM_LockedMapParameterChanges);
BENCHMARK(BM_EditorQueue)->Apply(editorArguments);
BENCHMARK(BM_LockedVectorEditorValues)->Apply(editorArguments);

BENCHMARK_MAIN();
