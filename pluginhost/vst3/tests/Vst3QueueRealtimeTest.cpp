// A block's way through the queues on a thread marked real-time: with a
// filled pool nothing allocates, frees, locks or blocks; with an exhausted
// pool the changes that find no queue are dropped and counted, and still
// nothing allocates.
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "pluginhost/vst3/Vst3EventConversion.h"
#include "pluginhost/vst3/Vst3EventList.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;

// Runs whole blocks through the queues of one plug-in instance and checks the pool's counters
// afterwards. Instance ties the parameter lists, which share one pool, to the event lists and the
// route; Records supplies the engine's side as flat arrays. block() fills the input lists from the
// records, plays the processor's part on the output lists, converts the output events back into
// the records, and clears the lists so that their queues return to the pool. Setup allocates, so
// the tests finish it before they open a RealtimeScope.
struct Instance {
    explicit Instance(int32_t queues, int32_t parameters)
        : pool(queues),
          changes(new Vst3ParameterChanges(pool)),
          output(new Vst3ParameterChanges(pool)),
          events(new Vst3EventList()),
          outputEvents(new Vst3EventList()),
          editor(ProcessorToEditorParamUpdateQueue::create(parameters)),
          indexToId(static_cast<size_t>(parameters))
    {
        // IDs differ from indices (index 3 has ID 1003), so mixing up the two cannot go unnoticed.
        for (int32_t i = 0; i < parameters; ++i)
            indexToId[static_cast<size_t>(i)] = 1000 + static_cast<ParamID>(i);
        maps.clear();
        // The controller event in Records lands on ID 1000, which index 0 also uses, so it takes
        // no queue of its own.
        maps.assign(0, 1, 1000, 0);
        route.changes = changes;
        route.editorQueue = editor.get();
        route.indexToId = indexToId.data();
        route.parameterCount = parameters;
        route.eventMaps = &maps;
    }
    // The body runs before the members are destroyed, so the lists are released while the pool
    // they draw on still exists.
    ~Instance()
    {
        outputEvents->release();
        events->release();
        output->release();
        changes->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // What the instance does around its processor's process call.
    void block(const Vst3EngineRecords& records)
    {
        applyEngineParameterChanges(route, records);
        addEngineEvents(*events, route, records);
        // The processor answers with output changes and a note.
        int32 index = 0;
        // The input list still holds its queues here, so input and output compete for one pool;
        // null means no queue was left.
        for (ParamID id = 0; id < 4; ++id) {
            if (IParamValueQueue* queue = output->addParameterData(1000 + id, index))
                queue->addPoint(0, 0.5, index);
        }
        Event note{};
        note.type = Event::kNoteOnEvent;
        // Lies past the 256 handed to the conversion below, yet the note is still expected to come
        // out.
        note.sampleOffset = 300;
        outputEvents->addEvent(note);
        convertOutputEvents(*outputEvents, records, 256);
        changes->clear();
        output->clear();
        events->clear();
        outputEvents->clear();
    }

    Vst3ParamValueQueuePool pool;
    Vst3ParameterChanges* changes;
    Vst3ParameterChanges* output;
    Vst3EventList* events;
    Vst3EventList* outputEvents;
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> editor;
    std::vector<ParamID> indexToId;
    Vst3EventMaps maps;
    Vst3InputRoute route;
};

struct Records {
    explicit Records(int32_t parameters)
    {
        // Eight points per parameter at offsets 0, 16 and so on up to 112, grouped by parameter:
        // 64 parameters make 512 changes.
        for (int32_t p = 0; p < parameters; ++p) {
            for (uint16_t point = 0; point < 8; ++point)
                changes.push_back({0.1f * point, static_cast<uint16_t>(p), static_cast<uint16_t>(point * 16)});
        }
        PluginEvent cc{};
        cc.kind = PLUGIN_EVENT_MIDI;
        cc.data[0] = 0xB0;
        cc.data[1] = 1;
        cc.data[2] = 99;
        PluginEvent note = cc;
        note.data[0] = 0x90;
        events = {cc, note};
        // These pointers lead into this object's own members, so the vectors must not grow
        // afterwards and the object must stay in place.
        records.changes = changes.data();
        records.changeCount = static_cast<int32_t>(changes.size());
        records.events = events.data();
        records.eventCount = static_cast<int32_t>(events.size());
        records.outputs = outputs;
        records.outputCount = &outputCount;
        records.outputCapacity = 4;
    }
    std::vector<PluginParameterChange> changes;
    std::vector<PluginEvent> events;
    PluginEvent outputs[4]{};
    int32_t outputCount = 0;
    Vst3EngineRecords records;
};

TEST(Vst3QueueRealtimeTest, ABlockOfSixtyFourParametersNeitherAllocatesNorLocks)
{
    Instance instance(Vst3ParamValueQueuePool::INITIAL_QUEUES, 64);
    Records records(64);
    {
        realtime_kit::RealtimeScope scope("sixty-four parameters of eight points through the queues");
        for (int i = 0; i < 100; ++i) {
            // Starting each block from zero makes the final count of one stand for the last
            // block's note alone.
            records.outputCount = 0;
            instance.block(records.records);
        }
    }
    // A block holds 64 input and 4 output queues at once, so the pool has to cover 68.
    EXPECT_EQ(instance.pool.getDroppedCount(), 0);
    EXPECT_EQ(instance.pool.getHeldCount(), Vst3ParamValueQueuePool::INITIAL_QUEUES);
    EXPECT_EQ(records.outputCount, 1);
}

TEST(Vst3QueueRealtimeTest, AnExhaustedPoolDropsAndCountsWithoutAllocating)
{
    Instance instance(10, 64);
    Records records(64);
    {
        realtime_kit::RealtimeScope scope("an exhausted queue pool");
        records.outputCount = 0;
        instance.block(records.records);
    }
    // Ten queues for 64 input parameters, the mapped controller's (an id
    // already in the list) and four output ones.
    EXPECT_EQ(instance.pool.getDroppedCount(), 54 + 4);
    // Dropping costs the pool nothing: all ten queues are back after the block.
    EXPECT_EQ(instance.pool.getHeldCount(), 10);
    EXPECT_EQ(instance.pool.getAllocatedCount(), 10);
    // The main thread tops the pool up and the next block keeps everything.
    instance.pool.maintain();
    // The sum comes to INITIAL_QUEUES: maintain() counts the ten existing queues and adds only the
    // rest.
    EXPECT_EQ(instance.pool.getAllocatedCount(), 10 + (Vst3ParamValueQueuePool::INITIAL_QUEUES - 10));
    {
        realtime_kit::RealtimeScope scope("the refilled queue pool");
        instance.block(records.records);
    }
    // The counter is cumulative, so an unchanged 58 means the second block dropped nothing.
    EXPECT_EQ(instance.pool.getDroppedCount(), 58);
}

} // namespace
