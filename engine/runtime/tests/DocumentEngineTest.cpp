// The project's engine playing a zorva_document made in code, on the
// scripted device: the root node the document makes, its instance cache,
// the start and stall notices, the transport's position and the real-time
// bounce task.

#include "engine/runtime/ZorvaEngine.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/ports/PortObserver.h"
#include "engine/model/core/rendering/AudioRenderingSubTask.h"
#include "engine/model/core/rendering/RealtimeBounce.h"
#include "engine/model/core/rendering/RenderingTask.h"
#include "engine/model/core/track/DocumentServices.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/model/tests/RecordingRecorder.h"
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "engine/media/SampleWriter.h"
#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"
#include "engine/media/tests/MediaQueueControlDouble.h"

#include "testing/atoms/AtomModel.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "ostrel/core/seams/ChangeRecorder.h"

#include "zorva_core/EventPortObserverClass.h"
#include "zorva_core/LaunchQuantization.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/object/Boxed.h"
#include "base/core/system/Clock.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using audiotest::ScriptedDevice;
using base::core::SmartPtr;
using zrv::core::ZorvaDocument;
using zrv::core::ZorvaDocumentNode;
using zrv::core::ZorvaEngine;

// An operation id as the recorder writes it: count(97) looks for the entry "call 97 0", and
// calls(97) for entries starting with "call 97 ".
constexpr int32_t kEngineConnected = 97;
constexpr int32_t kDeviceStoppedResponding = 5968;

// Shared entry to the model's classes, used by the tests and fixtures to make their objects.
// Calling it first matters, because the pool has to be set up before anything made here posts a
// pack.
zrv::core::ZorvaCoreModule* core()
{
    // Packs posted from the blocks come from the pool.
    static const bool pooled = [] {
        // The static initialiser runs this once per process, however many tests call core(), while
        // benchModel() below is called on each use.
        base::core::initPoolAllocator();
        return true;
    }();
    (void)pooled;
    atom_bench::benchModel();
    return zrv::core::ZorvaCoreModule::instance();
}

// What the document sends, recorded at the link's seam.
class SentOperations {
public:
    // Installs a lookup that returns this recorder whatever object asks, so operations sent by
    // rendering tasks are recorded beside those of the document. Two of these must not overlap:
    // the later one takes over the lookup, and the first to be destroyed clears it for both. Build
    // it after any setup whose own operations should stay out of the record.
    explicit SentOperations(ostrel::core::ModelObject& document)
    {
        sRecorder = &recorder;
        sDocument = &document;
        ostrel::core::setChangeRecorderLookup(
            [](ostrel::core::ModelObject*) -> ostrel::core::ChangeRecorder* { return sRecorder; });
    }
    ~SentOperations()
    {
        // The lookup goes before the recorder does, since the lambda would otherwise hand out a
        // recorder whose owner has ended.
        ostrel::core::setChangeRecorderLookup(nullptr);
        sRecorder = nullptr;
        sDocument = nullptr;
    }
    // The arguments of every call of the operation.
    std::vector<std::vector<SmartPtr<base::core::Object>>> calls(int32_t operation) const
    {
        // The recorder keeps arguments in a list of their own, with one element for each "call" or
        // "sync" entry. For the entries "bool 4122 true", "call 4342 0", "sync 7 0", "call 4343
        // 0", the last one has its arguments at index 2, because the "bool" entry has none.
        std::vector<std::vector<SmartPtr<base::core::Object>>> out;
        size_t at = 0;
        for (const std::string& e : recorder.entries) {
            if (e.rfind("call ", 0) != 0 && e.rfind("sync ", 0) != 0)
                continue;
            // The space after the number keeps operation 97 from matching an entry such as "call
            // 970 0".
            if (e.rfind("call " + std::to_string(operation) + " ", 0) == 0)
                out.push_back(recorder.allArguments[at]);
            // Advances for calls of other operations and for syncs too. Counting just the matches
            // would pair a call with another call's arguments.
            ++at;
        }
        return out;
    }
    // The entries recorded for the attribute ("bool <id> <value>", ...).
    std::vector<std::string> values(const char* kind, int32_t attribute) const
    {
        // Returns what follows the prefix, in the order recorded: "bool 4122 true" asked for as
        // ("bool", 4122) gives "true". An attribute that was not written gives an empty list.
        std::vector<std::string> out;
        const std::string prefix = std::string(kind) + " " + std::to_string(attribute) + " ";
        for (const std::string& e : recorder.entries)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e.substr(prefix.size()));
        return out;
    }
    // Compares the whole entry, not a prefix, so a "sync" entry or one with another ending than "
    // 0" is not counted. Use calls() where the ending may differ or the arguments matter.
    int count(int32_t operation) const
    {
        const std::string entry = "call " + std::to_string(operation) + " 0";
        int n = 0;
        for (const std::string& e : recorder.entries)
            n += e == entry ? 1 : 0;
        return n;
    }

    // Public because some tests read the raw entries, for example to check that nothing at all was
    // sent.
    modeltests::RecordingRecorder recorder;

private:
    // Static because the lookup lambda captures nothing and can reach the recorder only through
    // the class.
    static inline modeltests::RecordingRecorder* sRecorder = nullptr;
    static inline ostrel::core::ModelObject* sDocument = nullptr;
};

// A document and the engine that plays it on the scripted device.
struct Project {
    // Makes the document and the device but no engine, so a test can set raw values on the
    // document before open() builds the root from them. The device reports itself as real time
    // unless the test changes that before open().
    explicit Project(int32_t block = 256)
        : document(core()->getZorvaDocumentClass()->makeInstanceAs<ZorvaDocument>()),
          device(new ScriptedDevice(48000.0, block))
    {
        device->setRealTime(true);
    }
    // Takes the engine off the device before idling and destroying it, so that a device callback
    // no longer reaches an engine being torn down. setRunning is static and so not tied to this
    // one engine. Nothing is done when the engine was never opened or a test or derived fixture
    // has already reset it.
    ~Project()
    {
        if (engine) {
            device->attachEngine(nullptr);
            engine->setState(engine::kEngineIdle);
            engine::Engine::setRunning(false);
            engine.reset();
        }
    }
    // Creates the engine over the fixture's own document, device and media queue, then opens it,
    // which gives the document its root node. The engine is given plain references and pointers,
    // so the returned reference and those objects count only while the fixture lives.
    ZorvaEngine& open()
    {
        ZorvaEngine::Services services;
        services.mediaQueue = &media;
        engine = std::make_unique<ZorvaEngine>(*document, nullptr, device.get(), services);
        engine->open();
        return *engine;
    }
    // Null when the document has no node yet, and also when its node is of another type, so a test
    // that asserts on it checks both.
    ZorvaDocumentNode* root() const { return dynamic_cast<ZorvaDocumentNode*>(document->getNode()); }

    // Members are destroyed in reverse order: the engine goes first, then the device and the
    // document, and the media queue it was given outlives them all. Keep the engine last when
    // adding members.
    mediatest::MediaQueueControlDouble media;
    SmartPtr<ZorvaDocument> document;
    SmartPtr<ScriptedDevice> device;
    std::unique_ptr<ZorvaEngine> engine;
};

TEST(DocumentEngine, OpenMakesTheDocumentsRootAndRunsItsBlocks)
{
    // The recorder is in place before open(), because engine_connected is sent while opening.
    // Opening the same engine a second time sends the notice again, hence the count of 2 at the
    // end, but leaves the root pointer as it was.
    Project p;
    SentOperations sent(*p.document);
    EXPECT_EQ(p.document->getRootNode(), nullptr);
    ZorvaEngine& engine = p.open();

    ZorvaDocumentNode* root = p.root();
    ASSERT_NE(root, nullptr) << "the document's node is a document root";
    EXPECT_EQ(engine.getRootNode(), root) << "the engine plays the document's node";
    EXPECT_EQ(p.document->getRootNode(), root);
    EXPECT_EQ(sent.count(kEngineConnected), 1) << "engine_connected once the engine runs";
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);

    // The host buffer is 512 frames and the device's block 256, so four callbacks run 4 × 512 /
    // 256 = 8 engine blocks, the number expected below.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(p.device->callback(512, 0));
    EXPECT_EQ(root->documentTime().blockCounter, engine.timeInfo().blockCounter)
        << "without a transport the document's time is the engine's";
    EXPECT_EQ(engine.timeInfo().blockCounter, 8u) << "two engine blocks per host buffer";

    // Opened again: the node the document has is kept.
    engine.open();
    EXPECT_EQ(engine.getRootNode(), root);
    EXPECT_EQ(sent.count(kEngineConnected), 2);
}

TEST(DocumentEngine, TheEnginesRootGoingLeavesTheDocumentWithoutANode)
{
    Project p;
    ZorvaEngine& engine = p.open();
    ASSERT_NE(p.root(), nullptr);
    // The device lets go of the engine and the engine idles before the root is taken away, so no
    // block can be walking the graph while it is deleted.
    p.device->attachEngine(nullptr);
    engine.setState(engine::kEngineIdle);
    engine.setRootNode(nullptr);
    // The document keeps a pointer of its own to the node, and deleting the root has to clear it;
    // otherwise getNode() would return freed memory.
    EXPECT_EQ(p.document->getNode(), nullptr) << "no dangling node once the engine deleted it";
}

// The pools are sized from the counts when the node is made: standard,
// pro, eco and solo from their own counts (three pairs per track).
TEST(DocumentEngine, TheFirstNodeMakesTheInstanceCacheSizedFromTheFourCounts)
{
    Project p;
    // The counts are set through the raw setters and before open(), so they are in place when the
    // node is made. One standard track gives 1 × 3 = 3 pairs, two pro tracks give 2 × 3 = 6, and a
    // count of 0 gives an empty pool.
    p.document->setElastiqueTrackCountRaw(1);
    p.document->setElastiqueProTrackCountRaw(2);
    p.document->setElastiqueEcoTrackCountRaw(0);
    p.document->setElastiqueSoloTrackCountRaw(0);
    EXPECT_EQ(p.document->instanceCache(), nullptr);
    p.open();

    zrv::core::ElastiqueInstanceCache* cache = p.document->instanceCache();
    ASSERT_NE(cache, nullptr);
    // The cache is reached in two ways, through the document and through a process-wide accessor,
    // and both have to lead to the same object.
    EXPECT_EQ(zrv::core::ElastiqueInstanceCache::current(), cache) << "the process's cache";
    EXPECT_EQ(cache->standard().pairCount(), 3);
    EXPECT_EQ(cache->pro().pairCount(), 6);
    EXPECT_EQ(cache->eco().pairCount(), 0);
    EXPECT_EQ(cache->solo().pairCount(), 0);
}

TEST(DocumentEngine, TheTransportPositionIsTheTransportNodes)
{
    // The transport is declared after the project and so is destroyed before it. That is why the
    // engine is reset and the document's transport cleared by hand at the end of the test.
    Project p;
    auto transport = core()->getTransportClass()->makeInstanceAs<zrv::core::Transport>();
    transport->setPlaybackStartTimeRaw(2.0);
    transport->setIsPlayingRaw(true);
    p.document->setTransportRaw(transport.get());
    ZorvaEngine& engine = p.open();
    ASSERT_NE(p.root()->transportNode(), nullptr);

    // Starts at a value that no expected position equals, so a result read back as -1 would fail
    // the comparison.
    int64_t cell = -1;
    // Positions are fixed-point beats with 32 fractional bits: beat 2.0 is 2 × 2^32 = 8589934592.
    // Before any block has run, the position is exactly the playback start.
    EXPECT_EQ(*engine.transportPosition(&cell), int64_t{2} << 32) << "at the playback start";
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(p.device->callback(256, 0));
    // Read after the callbacks have returned. The blocks run on this thread, so the position
    // stands still while the document's and the engine's answers are compared with it.
    const int64_t position = p.root()->transportNode()->getPosition();
    EXPECT_GT(position, int64_t{2} << 32) << "playing";
    EXPECT_EQ(p.document->transportPosition(), position);
    EXPECT_EQ(*engine.transportPosition(&cell), position);
    // The engine, whose root was built with a transport node, goes while the transport still
    // exists; only then is the document's pointer cleared. The fixture's destructor finds no
    // engine and skips its own steps.
    p.engine.reset();
    p.document->setTransportRaw(nullptr);
}

TEST(DocumentEngine, WithoutARootTheTransportPositionIsZero)
{
    Project p;
    EXPECT_EQ(p.document->transportPosition(), 0);
}

// A device that follows a host transport (JACK) gets the document's
// transport through the engine; none without a transport.
TEST(DocumentEngine, TheHostTransportEntryIsTheDocumentTransports)
{
    // The transport is set after the engine was opened and cleared again while it stays open. The
    // engine's answer follows both changes, so it must ask the document on each call and not keep
    // the pointer it saw at opening.
    Project p;
    ZorvaEngine& engine = p.open();
    EXPECT_EQ(p.document->getHostTransportModel(), nullptr);
    EXPECT_EQ(engine.getHostTransportModel(), nullptr);

    auto transport = core()->getTransportClass()->makeInstanceAs<zrv::core::Transport>();
    p.document->setTransportRaw(transport.get());
    EXPECT_EQ(p.document->getHostTransportModel(), &transport->hostTransportModel());
    EXPECT_EQ(engine.getHostTransportModel(), &transport->hostTransportModel());
    p.document->setTransportRaw(nullptr);
    EXPECT_EQ(engine.getHostTransportModel(), nullptr);
}

TEST(DocumentEngine, TheStallWatchdogSendsDeviceStoppedResponding)
{
    // The time is passed to checkStall, so the test needs no waiting: it gives two moments, 5001
    // and 6002 past the last block's time. Together they must idle the engine and send one notice,
    // not one per check.
    Project p;
    SentOperations sent(*p.document);
    ZorvaEngine& engine = p.open();
    p.device->setStallTolerated(false);
    const int64_t last = engine.getLastBlockTime();
    engine.checkStall(last + 5001);
    engine.checkStall(last + 6002);
    EXPECT_EQ(engine.getState(), engine::kEngineIdle);
    EXPECT_EQ(sent.count(kDeviceStoppedResponding), 1);
}

// The engine's bounce task is the document's: without a root, the plain
// real-time bounce; with one, a bounce on the root's block time (the
// real-time render tests below run it).
TEST(DocumentEngine, TheRealtimeBounceTaskIsMadeByTheDocument)
{
    Project p;
    // The task comes back as a raw pointer that the caller owns, so both are put in a unique_ptr.
    // The second is declared after the project and is destroyed before the engine and the root it
    // was made for.
    engine::RealtimeBounceRequest request;
    std::unique_ptr<engine::RealtimeRenderTask> plain(p.document->createRealtimeBounceTask(request));
    EXPECT_NE(dynamic_cast<zrv::core::RealtimeBounceRenderTask*>(plain.get()), nullptr);
    ZorvaEngine& engine = p.open();
    std::unique_ptr<engine::RealtimeRenderTask> task(engine.createRealtimeBounceTask(request));
    EXPECT_NE(task, nullptr);
}

// ---- render queue, lists, messages, values, test render, deletion

constexpr int32_t kStartedRendering = 4342;
constexpr int32_t kFinishedRendering = 4343;
constexpr int32_t kAddWarpMarker = 7493;
// An attribute id and not an operation: it is looked up with values("bool", ...), which lists the
// values written, in order.
constexpr int32_t kIsProcessingRenderingQueue = 4122;
constexpr int32_t kEngineFinishedTestRendering = 100;

// The cast is unchecked, so the argument has to be a string value; boolArg below throws
// std::bad_cast on a wrong type instead.
std::string stringArg(const SmartPtr<base::core::Object>& o)
{
    return static_cast<base::core::Value<base::core::String>*>(o.get())->getValue().toStdString();
}
bool boolArg(const SmartPtr<base::core::Object>& o) { return dynamic_cast<base::core::BoolObject&>(*o).getValue(); }

// A folder of the test's own, removed with what it holds.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of our
        // own. When it fails, the path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-document-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            mPath = pattern;
    }
    ~TemporaryFolder()
    {
        // The overload with an error code keeps the destructor from throwing when something cannot
        // be removed.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    // Not copyable, since the first copy to be destroyed would remove the folder while the other
    // still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// The entries of a folder.
size_t entriesIn(const std::string& path)
{
    // Counts direct entries without going into subfolders. A symbolic link counts as one entry
    // whether or not its target exists.
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        (void)entry;
        ++n;
    }
    return n;
}

// A project with a transport, bounces of it into files of a folder of its
// own, and, when asked, an audio thread that calls the device.
struct Song : Project {
    // The transport is on the document before open(), so the root is built with a transport node.
    // Tests add tasks with queue() and then run them with askEngineToProcessRenderQueue().
    Song() : transport(core()->getTransportClass()->makeInstanceAs<zrv::core::Transport>())
    {
        document->setTransportRaw(transport.get());
    }
    // Song's own members are destroyed before the base destructor runs, so leaving the engine to
    // ~Project would let it outlive the transport and the folder. Hence the order here: join the
    // audio thread, detach the device, idle the engine, drop the hook, destroy the engine, and
    // clear the document's transport last.
    ~Song()
    {
        stopDevice();
        if (engine) {
            device->attachEngine(nullptr);
            engine->setState(engine::kEngineIdle);
            engine->setRenderHook(nullptr);
            engine.reset();
        }
        document->setTransportRaw(nullptr);
    }
    // A queued task of [0, 0.25) beats with one sub-task per file.
    SmartPtr<zrv::core::RenderingTask> queue(bool realTime, std::vector<std::string> files, int32_t errorMode = 0)
    {
        auto task = core()->getRenderingTaskClass()->makeInstanceAs<zrv::core::RenderingTask>();
        task->setStartBeatTimeRaw(0.0);
        // A short range keeps the renders quick: 0.25 beats at 120 bpm are 0.125 s, which is 6000
        // frames at 48000 Hz.
        task->setEndBeatTimeRaw(0.25);
        task->setRealTimeRaw(realTime);
        for (size_t i = 0; i < files.size(); ++i) {
            auto sub = core()->getAudioRenderingSubTaskClass()->makeInstanceAs<zrv::core::AudioRenderingSubTask>();
            sub->setOutputFileRaw(base::core::String(folder.file(files[i])));
            // Zero, the default, is the mode used by the tests whose outputs are meant to succeed;
            // a test of failing outputs passes one of the sub-task's SIMULATE values.
            sub->setErrorSimulationModeRaw(errorMode);
            task->insertSubTask(sub.get(), i);
        }
        // Inserted at the current count, which appends it: tasks are queued in the order of the
        // calls, and the tests index their results by that order.
        document->insertQueuedRenderingTask(task.get(), document->getQueuedRenderingTaskCount());
        return task;
    }
    // The device called as an audio thread would, until stopDevice.
    void startDevice()
    {
        // Set before the thread starts, or its loop could find false and end at once.
        running = true;
        audio = std::thread([this] {
            while (running.load()) {
                device->callback(256, 0);
                // A block of 256 frames lasts about 5.3 ms at 48000 Hz, so a pause of 0.5 ms runs
                // the device up to about ten times faster than real time and still yields the
                // processor.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    void stopDevice()
    {
        running = false;
        // The check allows a second call and a call without a start. The destructor relies on it
        // when a failed ASSERT leaves a test early, since destroying a joinable std::thread ends
        // the process.
        if (audio.joinable())
            audio.join();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder.file(name)); }

    SmartPtr<zrv::core::Transport> transport;
    TemporaryFolder folder;
    std::atomic<bool> running{false};
    std::thread audio;
};

TEST(DocumentRenderQueue, AQueueWhoseTasksAreAllFinishedChangesNothing)
{
    Song p;
    ZorvaEngine& engine = p.open();
    auto task = p.queue(false, {"a.wav"});
    // The task is finished by hand before the recorder exists, so its own operation is not
    // recorded and the list of entries can be required to be empty.
    task->finishedRendering(true, base::core::String());
    SentOperations sent(*p.document);
    const base::core::ThreadPool* pool = engine.getAudioPool();
    p.document->askEngineToProcessRenderQueue();
    EXPECT_TRUE(sent.recorder.entries.empty()) << "not even is_processing_rendering_queue";
    EXPECT_EQ(engine.getAudioPool(), pool);
    EXPECT_EQ(p.media.stops(), 0);
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    EXPECT_FALSE(p.exists("a.wav"));
}

// Offline on a device that does not call: the pause counts as given; the
// engine is exclusive while the task renders and restored afterwards.
// The cancel word of the task's record (int32 at byte 8) set before the
// render: nothing is rendered and the task fails without an error text.
TEST(DocumentRenderQueue, ACancelledTaskRendersNothing)
{
    // The process id in the name keeps test processes that run at the same time from sharing one
    // area.
    standin_shm::SharedMemoryArea area("vantor-document-" + std::to_string(::getpid()), 1024, 4);
    zrv::core::setEngineSharedMemory(base::core::String(area.name()), area.blockSize(), area.initialBlocks());
    {
        // The inner scope ends the engine, the document and the task before the shared memory is
        // cleared, so none of them can still refer to the record.
        Song p;
        ZorvaEngine& engine = p.open();
        auto task = p.queue(false, {"a.wav"});
        // A record of 16 bytes holds the cancel word in bytes 8 to 11. It is written before the
        // queue is processed, so the render finds it set from the start.
        const int32_t record = area.allocate(16);
        const int32_t cancel = 1;
        std::memcpy(area.data(record) + 8, &cancel, sizeof cancel);
        auto helper = core()->getEngineSharedMemoryHelperClass()->makeInstanceAs<zrv::core::EngineSharedMemoryHelper>();
        helper->setSharedMemoryIdRaw(record);
        task->setEngineSharedMemoryHelperRaw(helper.get());
        SentOperations sent(*p.document);
        p.document->askEngineToProcessRenderQueue();
        const auto finished = sent.calls(kFinishedRendering);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_FALSE(boolArg(finished[0][0]));
        EXPECT_EQ(stringArg(finished[0][1]), "");
        EXPECT_FALSE(p.exists("a.wav"));
        EXPECT_EQ(engine.getState(), engine::kEngineRunning);
        // The helper is a local of this scope, so the task's raw pointer to it is cleared before
        // the helper goes.
        task->setEngineSharedMemoryHelperRaw(nullptr);
    }
    zrv::core::clearEngineSharedMemory();
}

TEST(DocumentRenderQueue, AnOfflineQueueRendersAndGivesTheEngineBack)
{
    Song p;
    ZorvaEngine& engine = p.open();
    // The dummy device's thread is an ordinary one: its workers are no higher.
    const base::core::ThreadScheduling scheduling = engine.getAudioPoolScheduling();
    ASSERT_EQ(scheduling, engine::Engine::workerScheduling(p.device->getCallbackScheduling()));
    ASSERT_FALSE(scheduling.realtime);
    ASSERT_TRUE(p.media.isRunning());
    const int32_t threads = engine.getAudioPool()->getThreadCount();
    auto task = p.queue(false, {"a.wav"});
    SentOperations sent(*p.document);
    p.document->askEngineToProcessRenderQueue();

    // The flag has to be written exactly twice, true and then false. A missing "false" would leave
    // the document showing a queue still in progress.
    EXPECT_EQ(sent.values("bool", kIsProcessingRenderingQueue), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(sent.count(kStartedRendering), 1);
    ASSERT_EQ(sent.calls(kFinishedRendering).size(), 1u);
    EXPECT_TRUE(boolArg(sent.calls(kFinishedRendering)[0][0]));
    EXPECT_EQ(stringArg(sent.calls(kFinishedRendering)[0][1]), "");
    EXPECT_TRUE(task->isFinished());
    EXPECT_TRUE(p.exists("a.wav"));
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    EXPECT_EQ(engine.getAudioPoolScheduling(), scheduling);
    EXPECT_EQ(engine.getAudioPool()->getThreadCount(), threads);
    EXPECT_TRUE(p.media.isRunning()) << "the media queue runs again";
    // One stop together with a running queue shows that the media queue was stopped for the render
    // and started again, and not simply left alone.
    EXPECT_EQ(p.media.stops(), 1);
    EXPECT_FALSE(engine.getNodeManager().isRenderStep());
}

// On a device that is not real time the engine has no media thread, and an
// offline render leaves it so.
TEST(DocumentRenderQueue, AnOfflineQueueOnADeviceThatIsNotRealTimeStartsNoMediaThread)
{
    Song p;
    // Has to come before open(), because the engine decides while opening whether to start the
    // media queue.
    p.device->setRealTime(false);
    ZorvaEngine& engine = p.open();
    ASSERT_FALSE(p.media.isRunning());
    const base::core::ThreadScheduling scheduling = engine.getAudioPoolScheduling();
    ASSERT_FALSE(scheduling.realtime);
    auto task = p.queue(false, {"a.wav"});
    SentOperations sent(*p.document);
    p.document->askEngineToProcessRenderQueue();

    ASSERT_EQ(sent.calls(kFinishedRendering).size(), 1u);
    EXPECT_TRUE(boolArg(sent.calls(kFinishedRendering)[0][0]));
    EXPECT_FALSE(p.media.isRunning()) << "not started by the render";
    // The double counts starts from its creation, so zero covers both the opening and the render;
    // a start followed by a stop would show here though isRunning() is false.
    EXPECT_EQ(p.media.starts(), 0);
    EXPECT_EQ(engine.getAudioPoolScheduling(), scheduling) << "the pool's scheduling given back";
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
}

TEST(DocumentRenderQueue, FailingOutputsGiveOneEntryEach)
{
    Song p;
    ZorvaEngine& engine = p.open();
    // Both sub-tasks simulate an error on opening their output, so each fails by itself and has a
    // message of its own.
    auto task = p.queue(false, {"out1.wav", "out2.wav"}, zrv::core::AudioRenderingSubTask::SIMULATE_OPEN);
    SentOperations sent(*p.document);
    p.document->askEngineToProcessRenderQueue();

    const auto* first = dynamic_cast<zrv::core::AudioRenderingSubTask*>(task->getSubTask(0));
    const auto* second = dynamic_cast<zrv::core::AudioRenderingSubTask*>(task->getSubTask(1));
    ASSERT_TRUE(first->isFailed() && second->isFailed());
    // The task's error text has one entry per failed output: the path, a new line, three spaces
    // and the message. Entries are joined by a new line, with none after the last:
    // "<folder>/out1.wav", "   <message>", "<folder>/out2.wav", "   <message>".
    const std::string expected = p.folder.file("out1.wav") + "\n   " + first->getErrorMessage().toStdString() + "\n" +
                                 p.folder.file("out2.wav") + "\n   " + second->getErrorMessage().toStdString();
    ASSERT_EQ(sent.calls(kFinishedRendering).size(), 1u);
    EXPECT_FALSE(boolArg(sent.calls(kFinishedRendering)[0][0]));
    EXPECT_EQ(stringArg(sent.calls(kFinishedRendering)[0][1]), expected);
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    EXPECT_TRUE(p.media.isRunning());
}

// A failure outside the outputs (here: no transport) still finishes the
// task and restores the engine, and the next task is rendered.
TEST(DocumentRenderQueue, AFailingTaskIsFinishedAndTheEngineRestored)
{
    Song p;
    ZorvaEngine& engine = p.open();
    auto failing = p.queue(false, {"a.wav"});
    auto next = p.queue(false, {"b.wav"});
    // The root keeps the transport node it was built with; the document's
    // transport goes, so the render has no transport to end the range by.
    p.document->setTransportRaw(nullptr);
    SentOperations sent(*p.document);
    p.document->askEngineToProcessRenderQueue();
    const auto finished = sent.calls(kFinishedRendering);
    // Two results show that the first failure does not end the queue. The second task is tried as
    // well and fails too, because the document has no transport for it either.
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_FALSE(boolArg(finished[0][0]));
    EXPECT_EQ(stringArg(finished[0][1]), "The project has no transport to bounce");
    EXPECT_FALSE(boolArg(finished[1][0]));
    EXPECT_TRUE(failing->isFinished() && next->isFinished());
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    EXPECT_EQ(engine.getAudioPoolScheduling(), engine::Engine::workerScheduling(p.device->getCallbackScheduling()));
    EXPECT_TRUE(p.media.isRunning());
    EXPECT_FALSE(engine.getNodeManager().isRenderStep());
    // Puts the fixture's transport back on the document, so the Song is torn down from the state
    // it was built in.
    p.document->setTransportRaw(p.transport.get());
}

TEST(DocumentRenderQueue, ARealTimeTaskMakesTheWholeQueueRealTime)
{
    Song p;
    ZorvaEngine& engine = p.open();
    auto live = p.queue(true, {"live.wav"});
    auto offline = p.queue(false, {"offline.wav"});
    const base::core::ThreadPool* pool = engine.getAudioPool();
    SentOperations sent(*p.document);
    // The device has to be running before the queue is processed: a real-time render waits for
    // blocks, and the call below does not return until the queue is done.
    p.startDevice();
    p.document->askEngineToProcessRenderQueue();
    p.stopDevice();

    const auto finished = sent.calls(kFinishedRendering);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_TRUE(boolArg(finished[0][0])) << stringArg(finished[0][1]);
    // The second task asked for an offline render but is bounced in real time with the first. The
    // untouched pool and the media queue's zero stops below show that the engine was not paused
    // for it.
    EXPECT_TRUE(boolArg(finished[1][0])) << stringArg(finished[1][1]);
    EXPECT_TRUE(p.exists("live.wav") && p.exists("offline.wav"));
    EXPECT_EQ(engine.getAudioPool(), pool) << "the pools stay";
    EXPECT_EQ(p.media.stops(), 0) << "not paused";
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    EXPECT_EQ(engine.getRenderHook(), nullptr);
    EXPECT_EQ(sent.count(kStartedRendering), 2);
    // The bounces' final markers come back through the root's report 5.
    EXPECT_GE(sent.calls(kAddWarpMarker).size(), 2u);
}

TEST(DocumentRenderQueue, ARealTimeBounceOnASilentDeviceFailsItsTask)
{
    // startDevice() is left out on purpose, so no block arrives and the bounce has to end by its
    // own time-out with an error text. The hook and the engine's state must still be restored.
    Song p;
    ZorvaEngine& engine = p.open();
    auto task = p.queue(true, {"live.wav"});
    SentOperations sent(*p.document);
    p.document->askEngineToProcessRenderQueue();
    const auto finished = sent.calls(kFinishedRendering);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(boolArg(finished[0][0]));
    EXPECT_EQ(stringArg(finished[0][1]), "The audio device stopped responding during the bounce");
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    EXPECT_EQ(engine.getRenderHook(), nullptr);
}

// Holds the audio thread inside its host buffer (the MIDI signal runs within
// processBlock) from the first block that finds the state word at `armed`,
// until the word is `leaveAt` and then for `linger` ms more, or until let
// go. What it finds just before leaving is in the two flags.
class StallingSignal final : public engine::MidiServiceSignal {
public:
    // Takes the state that triggers the hold, the state that ends it and the extra time in
    // milliseconds. The engine and the media double are kept by reference, so both must outlive
    // the signal, and the engine must be told to forget the signal before it goes.
    StallingSignal(engine::Engine& engine, const mediatest::MediaQueueControlDouble& media, int32_t armed,
                   int32_t leaveAt, int64_t linger)
        : mEngine(engine), mMedia(media), mArmed(armed), mLeaveAt(leaveAt), mLinger(linger)
    {
    }
    // Called on the audio thread and blocks there deliberately, to stand for a block that takes
    // too long. It holds once: after done is set, later blocks pass through, as do blocks that
    // find the engine in another state than mArmed.
    void releaseAfterBlock() noexcept VANTOR_NONBLOCKING override
    {
        if (done.load() || mEngine.getState() != mArmed)
            return;
        held = true;
        // Zero means that the leaving state has not been seen yet; after that it is the time in ms
        // at which it was first seen. With a linger of 300 and the state seen at 1000, the hold
        // ends at 1300 or later, even if the state has changed again meanwhile.
        int64_t left = 0;
        while (!letGo.load()) {
            if (left == 0 && mEngine.getState() == mLeaveAt)
                left = base::core::currentTimeMillis();
            if (left != 0 && base::core::currentTimeMillis() - left >= mLinger)
                break;
        }
        // Both are read while the block is still in progress, which is what the tests are about:
        // whether the media queue or the hook was taken from under it. done is set last, so
        // whoever sees it set also sees the final flags.
        mediaStoppedInside = mMedia.stops() > 0;
        hookGoneInside = mEngine.getRenderHook() == nullptr;
        done = true;
    }
    // Atomic because the audio thread sets these and the test's thread reads them; letGo goes the
    // other way. A test waits on held to be certain that a block is in progress before it starts
    // the render.
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> done{false};
    std::atomic<bool> mediaStoppedInside{false};
    std::atomic<bool> hookGoneInside{false};

private:
    engine::Engine& mEngine;
    const mediatest::MediaQueueControlDouble& mMedia;
    int32_t mArmed;
    int32_t mLeaveAt;
    int64_t mLinger;
};

// A pause that times out while a block is still running waits for it: the
// engine is not taken (media queue, pool) under a block in progress.
TEST(DocumentRenderQueue, APauseTimingOutWaitsForTheBlockInProgress)
{
    Song p;
    ZorvaEngine& engine = p.open();
    // The block is caught while the engine runs and is let go 300 ms after the engine shows as
    // paused. During that time the state word already says paused though a block is still
    // executing.
    StallingSignal stall(engine, p.media, engine::kEngineRunning, engine::kEnginePaused, 300);
    engine.setMidiServiceSignal(&stall);
    auto task = p.queue(false, {"a.wav"});
    SentOperations sent(*p.document);
    p.startDevice();
    // Without this wait the queue could be processed before the audio thread has entered a block,
    // and the test would not meet the case it is for.
    while (!stall.held.load()) {}
    p.document->askEngineToProcessRenderQueue();
    p.stopDevice();
    // The signal lives on this test's stack and is destroyed before the engine, so the engine's
    // pointer is cleared, and only after the audio thread that could be inside it has been joined.
    engine.setMidiServiceSignal(nullptr);

    EXPECT_FALSE(stall.mediaStoppedInside) << "the media queue was stopped while a block ran";
    ASSERT_EQ(sent.calls(kFinishedRendering).size(), 1u);
    EXPECT_TRUE(boolArg(sent.calls(kFinishedRendering)[0][0])) << stringArg(sent.calls(kFinishedRendering)[0][1]);
    EXPECT_TRUE(p.exists("a.wav"));
    EXPECT_EQ(p.media.stops(), 1);
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
}

// A block that does not end: the queue fails and nothing but the state
// word was touched.
TEST(DocumentRenderQueue, ABlockThatDoesNotEndFailsTheQueueAndTakesNothing)
{
    Song p;
    ZorvaEngine& engine = p.open();
    // No engine state used here is -1, so the signal does not leave by itself: the block lasts
    // until letGo is set after the queue has given up.
    StallingSignal stall(engine, p.media, engine::kEngineRunning, -1, 0);
    engine.setMidiServiceSignal(&stall);
    const base::core::ThreadPool* pool = engine.getAudioPool();
    auto task = p.queue(false, {"a.wav"});
    SentOperations sent(*p.document);
    p.startDevice();
    while (!stall.held.load()) {}
    p.document->askEngineToProcessRenderQueue();
    // Has to come before stopDevice(), which joins the audio thread; that thread would otherwise
    // stay in the hold and the join would not return.
    stall.letGo = true;
    p.stopDevice();
    engine.setMidiServiceSignal(nullptr);

    const auto finished = sent.calls(kFinishedRendering);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(boolArg(finished[0][0]));
    EXPECT_EQ(stringArg(finished[0][1]), "The audio device is inside a block that does not end");
    EXPECT_FALSE(p.exists("a.wav"));
    EXPECT_EQ(engine.getAudioPool(), pool);
    EXPECT_EQ(p.media.stops(), 0);
    EXPECT_FALSE(engine.getNodeManager().isRenderStep());
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
}

// The silent-device path of a real-time bounce: the hook (which reads the
// render's callback) stays until the block that may hold it has returned.
TEST(DocumentRenderQueue, TheRealTimeHookOutlivesTheBlockThatMayHoldIt)
{
    Song p;
    ZorvaEngine& engine = p.open();
    // Holds the first block that runs with the hook installed, so the bounce gets no further
    // blocks and times out. The block leaves 500 ms after the state is back to running, the span
    // in which the hook could be removed too early.
    StallingSignal stall(engine, p.media, engine::kEngineRunningWithHook, engine::kEngineRunning, 500);
    engine.setMidiServiceSignal(&stall);
    auto task = p.queue(true, {"live.wav"});
    SentOperations sent(*p.document);
    p.startDevice();
    p.document->askEngineToProcessRenderQueue();
    p.stopDevice();
    engine.setMidiServiceSignal(nullptr);

    // The flag checked next starts as false, so without this assertion the test would also pass
    // when no block had ever been held.
    ASSERT_TRUE(stall.done);
    EXPECT_FALSE(stall.hookGoneInside) << "the hook went while a block could still use it";
    const auto finished = sent.calls(kFinishedRendering);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(boolArg(finished[0][0]));
    EXPECT_EQ(stringArg(finished[0][1]), "The audio device stopped responding during the bounce");
    EXPECT_EQ(engine.getRenderHook(), nullptr);
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
}

// An idle engine (stopped, or stopped by the watchdog) stays idle: an
// offline queue renders, a real-time one, which needs its blocks, is refused.
TEST(DocumentRenderQueue, AnIdleEngineStaysIdle)
{
    Song p;
    ZorvaEngine& engine = p.open();
    engine.setState(engine::kEngineIdle);
    auto offline = p.queue(false, {"a.wav"});
    {
        // Scoped so that this recorder clears the lookup before the second one below installs
        // itself; in the other order, the second would be left unrecorded.
        SentOperations sent(*p.document);
        p.document->askEngineToProcessRenderQueue();
        ASSERT_EQ(sent.calls(kFinishedRendering).size(), 1u);
        EXPECT_TRUE(boolArg(sent.calls(kFinishedRendering)[0][0]));
        EXPECT_TRUE(p.exists("a.wav"));
        EXPECT_EQ(engine.getState(), engine::kEngineIdle);
        // An idle engine does not mean a stopped media queue: it was running before the offline
        // render and has to run again after it.
        EXPECT_TRUE(p.media.isRunning());
    }
    auto live = p.queue(true, {"live.wav"});
    SentOperations sent(*p.document);
    p.document->askEngineToProcessRenderQueue();
    const auto finished = sent.calls(kFinishedRendering);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(boolArg(finished[0][0]));
    EXPECT_EQ(stringArg(finished[0][1]), "The engine is not running");
    EXPECT_FALSE(p.exists("live.wav"));
    EXPECT_EQ(engine.getState(), engine::kEngineIdle);
    EXPECT_EQ(engine.getRenderHook(), nullptr);
}

// Report 5 of the root: the task's add_warp_marker, for a task still queued.
TEST(DocumentRenderQueue, AWarpMarkerReportBecomesTheTasksAddWarpMarker)
{
    Song p;
    p.open();
    auto task = p.queue(true, {"a.wav"});
    // Made like the queued task but never inserted in the document's queue, so its report has to
    // be dropped.
    auto stranger = core()->getRenderingTaskClass()->makeInstanceAs<zrv::core::RenderingTask>();
    SentOperations sent(*p.document);
    // The pack carries the object that the report is about, followed by its values. It is handed
    // straight to the document, so no audio block has to run. The two reports use different
    // numbers, which lets the 2.0 checked at the end identify the queued task's marker.
    engine::ArgumentsPtr pack = engine::Arguments::makePointer(task.get());
    pack->addDouble(2.0);
    pack->addDouble(1.0);
    p.document->receiveNodeMessage(ZorvaDocument::kWarpMarkerReport, pack.get());
    engine::ArgumentsPtr other = engine::Arguments::makePointer(stranger.get());
    other->addDouble(3.0);
    other->addDouble(1.5);
    p.document->receiveNodeMessage(ZorvaDocument::kWarpMarkerReport, other.get());
    const auto markers = sent.calls(kAddWarpMarker);
    ASSERT_EQ(markers.size(), 1u) << "a task not queued here is not told";
    EXPECT_DOUBLE_EQ(dynamic_cast<base::core::Number&>(*markers[0][0]).doubleValue(), 2.0);
}

TEST(DocumentLists, MembersInsertedAndRemovedReachTheRootsContainers)
{
    Project p;
    ZorvaEngine& engine = p.open();
    ZorvaDocumentNode* root = p.root();
    // Walks the container of the root and counts, so it shows what the audio side holds, as
    // opposed to the document's own list. Call it between callbacks, when no block changes the
    // container.
    const auto count = [&](uint32_t c) {
        size_t n = 0;
        for (engine::EngineNode* child : *root->getChildContainer(c)) {
            (void)child;
            ++n;
        }
        return n;
    };
    auto observer = core()->getEventPortObserverClass()->makeInstanceAs<zrv::core::PortObserver>();
    p.document->insertPortObserver(observer.get(), 0);
    ASSERT_NE(observer->getNode(), nullptr) << "made when it had none";
    EXPECT_EQ(count(ZorvaDocumentNode::kPortObservers), 0u) << "queued for the next block";
    // An insertion or removal is collected in the node manager's open transaction. Committing
    // hands it over, beginning a new one makes room for later changes, and the callback that
    // follows runs the block that applies it. Leaving out any of the three leaves the container as
    // it was or the next change without a transaction.
    engine.getNodeManager().commitTransaction();
    engine.getNodeManager().beginTransaction();
    ASSERT_TRUE(p.device->callback(256, 0));
    EXPECT_EQ(count(ZorvaDocumentNode::kPortObservers), 1u);

    p.document->removePortObserver(observer.get(), 0, false);
    engine.getNodeManager().commitTransaction();
    engine.getNodeManager().beginTransaction();
    ASSERT_TRUE(p.device->callback(256, 0));
    EXPECT_EQ(count(ZorvaDocumentNode::kPortObservers), 0u);
    EXPECT_EQ(p.document->getPortObserverCount(), 0u);

    // A remove-all has every member leave the container first.
    auto a = core()->getEventPortObserverClass()->makeInstanceAs<zrv::core::PortObserver>();
    auto b = core()->getEventPortObserverClass()->makeInstanceAs<zrv::core::PortObserver>();
    // Two members, so the block after the remove-all has to bring the container from 2 to 0 in one
    // go.
    p.document->insertPortObserver(a.get(), 0);
    p.document->insertPortObserver(b.get(), 1);
    engine.getNodeManager().commitTransaction();
    engine.getNodeManager().beginTransaction();
    ASSERT_TRUE(p.device->callback(256, 0));
    EXPECT_EQ(count(ZorvaDocumentNode::kPortObservers), 2u);
    p.document->removeAllPortObservers();
    engine.getNodeManager().commitTransaction();
    engine.getNodeManager().beginTransaction();
    ASSERT_TRUE(p.device->callback(256, 0));
    EXPECT_EQ(count(ZorvaDocumentNode::kPortObservers), 0u);
}

TEST(DocumentLists, WithoutANodeOnlyTheListChanges)
{
    Project p;
    auto observer = core()->getEventPortObserverClass()->makeInstanceAs<zrv::core::PortObserver>();
    // Inserted before there is a root, so the observer gets no node and the document's list alone
    // remembers it until open() builds the root.
    p.document->insertPortObserver(observer.get(), 0);
    EXPECT_EQ(observer->getNode(), nullptr);
    EXPECT_EQ(p.document->getPortObserverCount(), 1u);
    p.open();
    EXPECT_NE(observer->getNode(), nullptr) << "the root's build takes it from the list";
}

TEST(DocumentValues, AnElastiqueCountChangedBeforeTheNodeOnlyStores)
{
    Project p;
    // This applies the value and does not merely store it, as the raw setters do, so it must cope
    // with there being no cache yet. The stored 2 becomes 6 pairs on opening; applying 1
    // afterwards brings the live pool to 3.
    p.document->applyElastiqueProTrackCount(2);
    EXPECT_EQ(p.document->instanceCache(), nullptr);
    EXPECT_EQ(p.document->getElastiqueProTrackCount(), 2);
    p.open();
    ASSERT_NE(p.document->instanceCache(), nullptr);
    EXPECT_EQ(p.document->instanceCache()->pro().pairCount(), 6);
    p.document->applyElastiqueProTrackCount(1);
    EXPECT_EQ(p.document->instanceCache()->pro().pairCount(), 3) << "resized once the cache exists";
    EXPECT_EQ(p.document->instanceCache()->eco().pairCount(), 0);
}

TEST(DocumentValues, SettingsBecomeRootMessages)
{
    Project p;
    p.document->applyTotalProcessingDelay(17); // no node: the pack is freed
    ZorvaEngine& engine = p.open();
    ZorvaDocumentNode* root = p.root();
    // Three changes are posted in one transaction and a single block delivers them all. The root
    // reports 64, the value applied after opening, and not the 17 sent earlier.
    p.document->applyTotalProcessingDelay(64);
    p.document->applyLaunchQuantization(zrv::core::LaunchQuantization::bars_4());
    p.document->crashEngineAudioThread();
    engine.getNodeManager().commitTransaction();
    engine.getNodeManager().beginTransaction();
    ASSERT_TRUE(p.device->callback(256, 0));
    EXPECT_EQ(root->totalProcessingDelay(), 64);
    EXPECT_EQ(zrv::core::launchQuantizationOrdinal(), zrv::core::LaunchQuantization::bars_4()->getValueId());
    EXPECT_EQ(root->ignoredCrashRequests(), 1u) << "without the test switch a crash request is ignored";
}

// These values are read through free or static functions and not through the document, so they
// outlast the project. The test puts the flags back to false at its end, or later tests in the
// process would find them set.
TEST(DocumentValues, ProcessWideValuesArePublished)
{
    Project p;
    p.document->applyProjectDirPath(base::core::String("/projects/one"));
    EXPECT_EQ(*zrv::core::currentProjectDirectory(), "/projects/one");
    EXPECT_EQ(zrv::core::recordingProjectFolder().toStdString(), "/projects/one") << "numbered recordings go there";
    p.document->applyProjectDirPath(base::core::String(""));
    EXPECT_TRUE(zrv::core::recordingProjectFolder().isEmpty());
    p.document->applyCompensateLatencyForAudioRecording(true);
    EXPECT_TRUE(zrv::core::compensateLatencyForAudioRecording());
    p.document->applyIsAssigningPluginPreset(true);
    EXPECT_TRUE(zrv::core::isAssigningPluginPreset());
    p.document->applyIsAssigningPreset(true);
    EXPECT_TRUE(zrv::core::ValueAtom::isAssigningPreset());
    p.document->applyIsAssigningPreset(false);
    p.document->applyIsAssigningPluginPreset(false);
    p.document->applyCompensateLatencyForAudioRecording(false);
    EXPECT_FALSE(zrv::core::compensateLatencyForAudioRecording());
}

// Once the initial state is read, its values are the process's.
TEST(DocumentValues, TheInitialStatePublishesItsValues)
{
    Project p;
    // The raw setters store without publishing, as when a document is read. onReadComplete() is
    // the step that passes the stored values on to the process.
    p.document->setProjectDirPathRaw(base::core::String("/projects/read"));
    p.document->setCompensateLatencyForAudioRecordingRaw(true);
    p.document->setClipLauncherPostRecordingActionTimeRaw(3.5);
    p.document->onReadComplete(nullptr);
    EXPECT_EQ(*zrv::core::currentProjectDirectory(), "/projects/read");
    EXPECT_EQ(zrv::core::recordingProjectFolder().toStdString(), "/projects/read");
    EXPECT_TRUE(zrv::core::compensateLatencyForAudioRecording());
    EXPECT_DOUBLE_EQ(zrv::core::TrackSequencerProcessor::postRecordingActionTime(), 3.5);
    // The project's end does not undo published values, so the flag and the folder are given other
    // values here for the tests that follow.
    p.document->applyCompensateLatencyForAudioRecording(false);
    p.document->applyProjectDirPath(base::core::String(""));
}

// Appends one word per call to a single string, so one comparison checks which calls came, how
// often and in what order.
class RecordingWindows final : public zrv::core::PluginWindowControl {
public:
    void showAllWindows() override { calls += "show "; }
    void hideAllWindows() override { calls += "hide "; }
    void applicationActivated() override { calls += "active "; }
    void applicationDeactivated() override { calls += "inactive "; }
    std::string calls;
};

TEST(DocumentOperations, PluginWindowOperationsGoToTheProviders)
{
    Project p;
    p.open();
    // Kept so that it can be put back: the replacement is a local of this test, and the
    // process-wide pointer must not go on referring to it.
    zrv::core::PluginWindowControl* installed = zrv::core::pluginWindowControl();
    EXPECT_NE(installed, nullptr) << "the engine installs the plug-in manager's";
    RecordingWindows windows;
    zrv::core::setPluginWindowControl(&windows);
    p.document->askEngineToShowPluginWindows();
    p.document->askEngineToHidePluginWindows();
    p.document->applicationHasBecomeActive();
    p.document->applicationWillBecomeInactive();
    zrv::core::setPluginWindowControl(installed);
    EXPECT_EQ(windows.calls, "show hide active inactive ");
    p.document->askEngineToShowPluginWindows(); // the real providers: none has a proxy
}

// The test render: refused paths and failed renders are logged and still
// answered with engine_finished_test_rendering; nothing is left behind.
TEST(DocumentTestRender, RefusedPathsAndFailuresStillFinish)
{
    Song p;
    p.open();
    // The count grows by one with each attempt, 1 to 4. A caller waiting for the notice is
    // therefore answered for a refused path as well as for a failed render.
    SentOperations sent(*p.document);
    EXPECT_FALSE(p.document->renderForTest(base::core::String("relative.wav"), 0.0, 1.0));
    EXPECT_EQ(sent.count(kEngineFinishedTestRendering), 1);

    const std::string target = p.folder.file("elsewhere.wav");
    const std::string link = p.folder.file("link.wav");
    // The link points to a file that does not exist. Were it followed, the render would create
    // that file, which is what the check on the target looks for.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(p.document->renderForTest(base::core::String(link), 0.0, 1.0));
    EXPECT_FALSE(std::filesystem::exists(target)) << "a link is not followed";
    EXPECT_EQ(sent.count(kEngineFinishedTestRendering), 2);

    EXPECT_FALSE(p.document->renderForTest(base::core::String(p.folder.path()), 0.0, 1.0));
    EXPECT_EQ(sent.count(kEngineFinishedTestRendering), 3);

    // The scripted device cannot render to a file: the render fails and the
    // temporary file goes.
    EXPECT_FALSE(p.document->renderForTest(base::core::String(p.folder.file("out.wav")), 0.0, 1.0));
    EXPECT_EQ(sent.count(kEngineFinishedTestRendering), 4);
    EXPECT_EQ(entriesIn(p.folder.path()), 1u) << "only the link";
    EXPECT_FALSE(p.engine->getNodeManager().isRenderStep());
}

// A playing document on the dummy device (running on its own thread where
// realTime), opened, and the render's target in a folder of its own.
struct DummyRender {
    // Opens the device but does not start it, so no blocks run until a test starts its thread or
    // renders. The engine is left to the test, which must end it before calling close().
    explicit DummyRender(bool realTime)
        : document(core()->getZorvaDocumentClass()->makeInstanceAs<ZorvaDocument>()),
          transport(core()->getTransportClass()->makeInstanceAs<zrv::core::Transport>()),
          device(new zrv::preferences::DummyAudioHostApiIoDevice(48000, 256)),
          target(folder.file("test.wav"))
    {
        transport->setIsPlayingRaw(true);
        document->setTransportRaw(transport.get());
        device->setRealTime(realTime);
        device->open();
    }
    // The device closed and the transport let go of, once the engine is gone.
    void close()
    {
        device->close();
        document->setTransportRaw(nullptr);
    }

    // Initialised in the order of declaration, so the folder has to stay above the target, whose
    // path is made from it.
    TemporaryFolder folder;
    SmartPtr<ZorvaDocument> document;
    SmartPtr<zrv::core::Transport> transport;
    const SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device;
    const std::string target;
};

// On the dummy device, which renders to a file: the file is written beside
// and renamed over the target, a regular file already there replaced.
TEST(DocumentTestRender, TheFileReplacesTheTargetOnceComplete)
{
    DummyRender r(false);
    {
        // Puts a small file of three bytes at the target. The size check at the end can then hold
        // only if the render has replaced it.
        std::FILE* old = std::fopen(r.target.c_str(), "w");
        ASSERT_NE(old, nullptr);
        std::fputs("old", old);
        std::fclose(old);
    }
    {
        SentOperations sent(*r.document);
        ZorvaEngine engine(*r.document, nullptr, r.device.get());
        engine.open();
        EXPECT_TRUE(r.document->renderForTest(base::core::String(r.target), 0.0, 0.5));
        EXPECT_EQ(sent.count(kEngineFinishedTestRendering), 1);
        // There is no Project here to tear the engine down, so the same steps are done by hand
        // before the engine leaves its scope.
        r.device->attachEngine(nullptr);
        engine.setState(engine::kEngineIdle);
        engine::Engine::setRunning(false);
    }
    r.close();
    // Half a beat at 120 bpm is 12,000 frames of 16-bit stereo.
    EXPECT_GT(std::filesystem::file_size(r.target), 12000u * 4u);
    EXPECT_EQ(entriesIn(r.folder.path()), 1u) << "no temporary file is left";
}

// The dummy device's own thread runs while the test render runs the
// blocks: it is held off for the render and gets the engine back afterwards
// (ThreadSanitizer sees two threads in one graph otherwise).
TEST(DocumentTestRender, TheDevicesThreadIsHeldOffAndGetsTheEngineBack)
{
    DummyRender r(true);
    {
        ZorvaEngine engine(*r.document, nullptr, r.device.get());
        engine.open();
        r.device->start();
        // Waits until the device's thread has run some blocks, so that the render really begins
        // with a second thread at work on the engine.
        while (engine.getBlockSequence() < 4) {}
        EXPECT_TRUE(r.document->renderForTest(base::core::String(r.target), 0.0, 0.5));
        const uint32_t after = engine.getBlockSequence();
        // The sequence is read after the render has returned, so four more blocks can only come
        // from the device's thread, which therefore has the engine again. If it did not, this loop
        // would not end.
        while (engine.getBlockSequence() < after + 4) {}
        EXPECT_EQ(engine.getState(), engine::kEngineRunning);
        // The device's thread is stopped before the engine is idled and destroyed, since it would
        // otherwise go on calling blocks.
        r.device->stop();
        engine.setState(engine::kEngineIdle);
        engine::Engine::setRunning(false);
    }
    r.close();
    // Half a beat at 120 bpm is 12,000 frames; blocks of the device's own
    // thread would have moved the transport and cut the file short.
    EXPECT_GT(std::filesystem::file_size(r.target), 12000u * 4u);
}

class RecordingContinuation final : public zrv::core::DocumentDeletionContinuation {
public:
    // Holds the log by reference, so the log has to outlive the document that owns this
    // continuation.
    explicit RecordingContinuation(std::vector<std::string>& log) : mLog(log) {}
    void run() override { mLog.emplace_back("continued"); }

private:
    std::vector<std::string>& mLog;
};

TEST(DocumentDeletion, TheThreeLinesThenTheContinuation)
{
    std::vector<std::string> log;
    ::testing::internal::CaptureStdout();
    {
        // The document is a local of this inner scope, so it is deleted at the closing brace while
        // stdout is still captured. The comparison is exact: an additional line from the deletion
        // would fail the test.
        auto document = core()->getZorvaDocumentClass()->makeInstanceAs<ZorvaDocument>();
        document->setDeletionContinuation(std::make_unique<RecordingContinuation>(log));
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Scheduling project delete\nDeleting project\nProject deleted\n");
    EXPECT_EQ(log, (std::vector<std::string>{"continued"}));
}

// A document released while its engine holds its root: the engine lets go
// of the root first, then the document goes.
TEST(DocumentDeletion, ADocumentReleasedUnderAnIdleEngineTakesItsRootAlong)
{
    Project p;
    ZorvaEngine& engine = p.open();
    ASSERT_NE(engine.getRootNode(), nullptr);
    // The engine is detached and idle before the document is released, so no block is using the
    // root when the engine lets go of it.
    p.device->attachEngine(nullptr);
    engine.setState(engine::kEngineIdle);
    ::testing::internal::CaptureStdout();
    // Drops the fixture's reference while the engine still exists. The fixture's destructor runs
    // later without a document, and its steps touch the device and the engine alone.
    p.document = nullptr;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine.getRootNode(), nullptr);
    EXPECT_EQ(out, "Scheduling project delete\nDeleting project\nProject deleted\n");
}

} // namespace
