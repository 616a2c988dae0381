// The project's engine playing a zorva_document made in code, on the
// scripted device: the root node the document makes, its instance cache,
// the start and stall notices, the transport's position and the real-time
// bounce task.

#include "engine/runtime/ZorvaEngine.h"

#include "engine/model/core/rendering/RealtimeBounce.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/io/audio/tests/EngineFakes.h"

#include "testing/atoms/AtomModel.h"

#include "ostrel/core/seams/ChangeRecorder.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using audiotest::ScriptedDevice;
using base::core::SmartPtr;
using zrv::core::ZorvaDocument;
using zrv::core::ZorvaDocumentNode;
using zrv::core::ZorvaEngine;

constexpr int32_t kEngineConnected = 97;
constexpr int32_t kDeviceStoppedResponding = 5968;

zrv::core::ZorvaCoreModule* core()
{
    atom_bench::benchModel();
    return zrv::core::ZorvaCoreModule::instance();
}

// What the document sends, recorded at the link's seam.
class SentOperations {
public:
    explicit SentOperations(ostrel::core::ModelObject& document)
    {
        sRecorder = &recorder;
        sDocument = &document;
        ostrel::core::setChangeRecorderLookup([](ostrel::core::ModelObject* object) -> ostrel::core::ChangeRecorder* {
            return object == sDocument ? sRecorder : nullptr;
        });
    }
    ~SentOperations()
    {
        ostrel::core::setChangeRecorderLookup(nullptr);
        sRecorder = nullptr;
        sDocument = nullptr;
    }
    int count(int32_t operation) const
    {
        const std::string entry = "call " + std::to_string(operation) + " 0";
        int n = 0;
        for (const std::string& e : recorder.entries)
            n += e == entry ? 1 : 0;
        return n;
    }

    modeltests::RecordingRecorder recorder;

private:
    static inline modeltests::RecordingRecorder* sRecorder = nullptr;
    static inline ostrel::core::ModelObject* sDocument = nullptr;
};

// A document and the engine that plays it on the scripted device.
struct Project {
    explicit Project(int32_t block = 256)
        : document(core()->getZorvaDocumentClass()->makeInstanceAs<ZorvaDocument>()),
          device(new ScriptedDevice(48000.0, block))
    {
    }
    ~Project()
    {
        if (engine) {
            device->attachEngine(nullptr);
            engine->setState(engine::kEngineIdle);
            engine::Engine::setRunning(false);
            engine.reset();
        }
    }
    ZorvaEngine& open()
    {
        engine = std::make_unique<ZorvaEngine>(*document, nullptr, device.get());
        engine->open();
        return *engine;
    }
    ZorvaDocumentNode* root() const { return dynamic_cast<ZorvaDocumentNode*>(document->getNode()); }

    SmartPtr<ZorvaDocument> document;
    SmartPtr<ScriptedDevice> device;
    std::unique_ptr<ZorvaEngine> engine;
};

TEST(DocumentEngine, OpenMakesTheDocumentsRootAndRunsItsBlocks)
{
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
    p.device->attachEngine(nullptr);
    engine.setState(engine::kEngineIdle);
    engine.setRootNode(nullptr);
    EXPECT_EQ(p.document->getNode(), nullptr) << "no dangling node once the engine deleted it";
}

// The pools are sized from the counts when the node is made: standard,
// pro, eco and solo from their own counts (three pairs per track).
TEST(DocumentEngine, TheFirstNodeMakesTheInstanceCacheSizedFromTheFourCounts)
{
    Project p;
    p.document->setElastiqueTrackCountRaw(1);
    p.document->setElastiqueProTrackCountRaw(2);
    p.document->setElastiqueEcoTrackCountRaw(0);
    p.document->setElastiqueSoloTrackCountRaw(0);
    EXPECT_EQ(p.document->instanceCache(), nullptr);
    p.open();

    zrv::core::ElastiqueInstanceCache* cache = p.document->instanceCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(zrv::core::ElastiqueInstanceCache::current(), cache) << "the process's cache";
    EXPECT_EQ(cache->standard().pairCount(), 3);
    EXPECT_EQ(cache->pro().pairCount(), 6);
    EXPECT_EQ(cache->eco().pairCount(), 0);
    EXPECT_EQ(cache->solo().pairCount(), 0);
}

TEST(DocumentEngine, TheTransportPositionIsTheTransportNodes)
{
    Project p;
    auto transport = core()->getTransportClass()->makeInstanceAs<zrv::core::Transport>();
    transport->setPlaybackStartTimeRaw(2.0);
    transport->setIsPlayingRaw(true);
    p.document->setTransportRaw(transport.get());
    ZorvaEngine& engine = p.open();
    ASSERT_NE(p.root()->transportNode(), nullptr);

    int64_t cell = -1;
    EXPECT_EQ(*engine.transportPosition(&cell), int64_t{2} << 32) << "at the playback start";
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(p.device->callback(256, 0));
    const int64_t position = p.root()->transportNode()->getPosition();
    EXPECT_GT(position, int64_t{2} << 32) << "playing";
    EXPECT_EQ(p.document->transportPosition(), position);
    EXPECT_EQ(*engine.transportPosition(&cell), position);
    p.engine.reset();
    p.document->setTransportRaw(nullptr);
}

TEST(DocumentEngine, WithoutARootTheTransportPositionIsZero)
{
    Project p;
    EXPECT_EQ(p.document->transportPosition(), 0);
}

TEST(DocumentEngine, TheStallWatchdogSendsDeviceStoppedResponding)
{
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

// The engine's bounce task is the document's real-time bounce render task.
TEST(DocumentEngine, TheRealtimeBounceTaskIsMadeByTheDocument)
{
    Project p;
    ZorvaEngine& engine = p.open();
    engine::RealtimeBounceRequest request;
    std::unique_ptr<engine::RealtimeRenderTask> task(engine.createRealtimeBounceTask(request));
    EXPECT_NE(dynamic_cast<zrv::core::RealtimeBounceRenderTask*>(task.get()), nullptr);
}

} // namespace
