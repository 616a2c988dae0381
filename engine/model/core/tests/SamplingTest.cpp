// The sampler's resources, zones and onset timelines in the engine: the
// zone weights, cells and selection on built nodes, the playback path's
// media references, the messages of the applies through a node manager, the
// referrers handed back to the model thread, the playing counter's mirror
// and the timelines' child container.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/model/TestModel.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/sampling/ModelThreadRelease.h"
#include "engine/model/core/sampling/MultisampleNodes.h"
#include "engine/model/core/sampling/MultisampleResource.h"
#include "engine/model/core/sampling/MultisampleZone.h"
#include "engine/model/core/sampling/SharedOnsetTimelines.h"
#include "engine/model/core/sampling/SingleSampleResource.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "engine/model/tests/ModelTests.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "engine/media/MediaItem.h"

#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "zorva_core/LoopMode.h"
#include "zorva_core/MultisampleZoneLogic.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using zrv::core::MultisampleResource;
using zrv::core::MultiSampleResourceNode;
using zrv::core::MultisampleZone;
using zrv::core::MultisampleZoneLogic;
using zrv::core::MultisampleZoneNode;
using zrv::core::SingleSampleResource;
using zrv::core::SingleSampleResourceNode;
using zrv::core::SoundingSample;
using zrv::core_test::core;

// --- zones on built nodes ------------------------------------------------------

// What forEachSample called back with: the visitor runs inside the audio
// thread's selection, so it only copies into room of its own.
struct Heard {
    // A fixed array keeps the visitor free of allocation. Samples past the sixteenth are dropped
    // by hear, so count stays a valid bound for reading the array.
    std::array<SoundingSample, 16> samples{};
    size_t count = 0;
};

// Plays one note and returns what sounded, in the order of the visits. It changes the data's
// state: with hold 0 a round robin moves on, so two equal calls may give different zones.
Heard hear(zrv::core::SamplerResourceData& data, int32_t key, int32_t velocity, int32_t select, int32_t hold)
{
    Heard heard;
    data.forEachSample(key, velocity, select, hold, [&](const SoundingSample& sample) noexcept {
        if (heard.count < heard.samples.size())
            heard.samples[heard.count++] = sample;
    });
    return heard;
}

// The defaults describe a round-robin zone over all keys and velocities 1 to 127 without
// crossfades, so {} matches every ordinary note and a test names just the fields it is about.
struct ZoneSpec {
    int32_t lowKey = 0, highKey = 127, lowKeyCf = 0, highKeyCf = 0;
    int32_t lowVelocity = 1, highVelocity = 127, lowVelocityCf = 0, highVelocityCf = 0;
    MultisampleZoneLogic* logic = MultisampleZoneLogic::round_robin();
    bool withResource = true;
    double parameter1 = 0.0;
};

// A multisample resource of the given zones, its node built without an
// engine (as the model thread builds it before it joins the graph).
class Multisample {
public:
    // The zones go in before provideNode, so the node is built with them complete. Without an
    // engine no later message would bring them to it.
    explicit Multisample(const std::vector<ZoneSpec>& zones)
    {
        zrv::core_test::testModel();
        mResource = makeAs<MultisampleResource>(core()->getMultisampleResourceClass());
        for (const ZoneSpec& spec : zones)
            add(spec);
        mNode = dynamic_cast<MultiSampleResourceNode*>(mResource->provideNode());
    }
    // Deleting mNode leaves the resource, its zones and their samples with pointers to deleted
    // nodes. They are all cleared here, before the member mResource lets the objects go. A zone
    // made with withResource = false has no sample to clear.
    ~Multisample()
    {
        // The resource node owns the zone nodes, each its sample node.
        delete mNode;
        mResource->setNode(nullptr);
        for (uint64_t i = 0; i < mResource->getZoneCount(); ++i) {
            MultisampleZone* zone = mResource->getZone(i);
            zone->setNode(nullptr);
            if (zone->getResource())
                zone->getResource()->setNode(nullptr);
        }
    }
    // A copy would share mNode, and both destructors would delete it.
    Multisample(const Multisample&) = delete;
    Multisample& operator=(const Multisample&) = delete;

    MultiSampleResourceNode& node() const { return *mNode; }
    MultisampleZoneNode& zone(uint32_t i) const { return *mNode->getZone(i); }

    // The zone indices and weights that sound for the note.
    std::vector<std::pair<int32_t, float>> play(int32_t key, int32_t velocity = 100, int32_t select = 0,
                                                int32_t hold = 0)
    {
        // Each call is a new note to the node, so the order of the calls in a test is part of what
        // it expects. The pairs keep the order in which the zones were visited.
        const Heard heard = hear(*mNode->getResourceData(), key, velocity, select, hold);
        std::vector<std::pair<int32_t, float>> sounding;
        for (size_t i = 0; i < heard.count; ++i) {
            EXPECT_NE(heard.samples[i].data, nullptr);
            sounding.emplace_back(heard.samples[i].zoneIndex, heard.samples[i].gain);
        }
        return sounding;
    }
    // Plays a note at velocity 100 and select 0 and keeps the indices alone. It moves the round
    // robin on just as play does, unless hold is set.
    std::vector<int32_t> zonesOf(int32_t key, int32_t hold = 0)
    {
        std::vector<int32_t> indices;
        for (const auto& [index, gain] : play(key, 100, 0, hold))
            indices.push_back(index);
        return indices;
    }

private:
    // Copies a spec into a new zone. The spec has no select range: the upper bound is opened to
    // 127 here, so that select 0 as used by the tests matches.
    void add(const ZoneSpec& spec)
    {
        const SmartPtr<MultisampleZone> zone = makeAs<MultisampleZone>(core()->getMultisampleZoneClass());
        zone->applyLowKey(spec.lowKey);
        zone->applyHighKey(spec.highKey);
        zone->applyLowKeyCf(spec.lowKeyCf);
        zone->applyHighKeyCf(spec.highKeyCf);
        zone->applyLowVelocity(spec.lowVelocity);
        zone->applyHighVelocity(spec.highVelocity);
        zone->applyLowVelocityCf(spec.lowVelocityCf);
        zone->applyHighVelocityCf(spec.highVelocityCf);
        zone->applyHighSelect(127);
        zone->applyZoneLogic(spec.logic);
        zone->applyZoneParameter1(spec.parameter1);
        if (spec.withResource)
            zone->setResource(makeAs<SingleSampleResource>(core()->getSingleSampleResourceClass()).get());
        // Appending at the current count makes a zone's index in the results equal to its position
        // in the test's list.
        mResource->insertZone(zone.get(), mResource->getZoneCount());
    }

    SmartPtr<MultisampleResource> mResource;
    MultiSampleResourceNode* mNode = nullptr;
};

TEST(SampleZones, TheCrossfadeWeightRisesAndFallsInsideTheBands)
{
    // The rising weight is (key - lowKey + 1) / (width + 1): key 60 gives 1/3, key 61 gives 2/3,
    // and key 62 is the first of the core. The upper width 0 has no band, so key 72 still has full
    // weight and key 73 none.
    Multisample multi({{.lowKey = 60, .highKey = 72, .lowKeyCf = 2, .highKeyCf = 0}});
    const MultisampleZoneNode& zone = multi.zone(0);
    struct Case {
        int32_t key;
        float weight;
    };
    for (const Case& c : {Case{59, 0.0f}, Case{60, 1.0f / 3.0f}, Case{61, 2.0f / 3.0f}, Case{62, 1.0f}, Case{66, 1.0f},
                          Case{72, 1.0f}, Case{73, 0.0f}})
        EXPECT_FLOAT_EQ(zone.crossfadeGain(c.key, 100, 0), c.weight) << "key " << c.key;

    // Key 19 lies in the upper key band 18..20 and velocity 2 in the lower velocity band 1..3. The
    // weights of the two dimensions are multiplied, so the result is 0.25.
    Multisample both({{.lowKey = 10,
                       .highKey = 20,
                       .lowKeyCf = 0,
                       .highKeyCf = 3,
                       .lowVelocity = 1,
                       .highVelocity = 127,
                       .lowVelocityCf = 3}});
    // fall(key 19) = (20 + 1 - 19) / 4, rise(velocity 2) = (2 + 1 - 1) / 4.
    EXPECT_FLOAT_EQ(both.zone(0).crossfadeGain(19, 2, 0), 0.5f * 0.5f);
}

// A negative width from the document counts as 0: no division by zero, no
// weight outside 0..1.
TEST(SampleZones, NegativeCrossfadeWidthsCountAsZero)
{
    // The width -1 is the telling one, because the divisor is width + 1. With both widths taken as
    // 0 the whole range 60..72 is core, which is why the weight is compared exactly.
    Multisample multi({{.lowKey = 60, .highKey = 72, .lowKeyCf = -1, .highKeyCf = -5}});
    for (int32_t key = 60; key <= 72; ++key)
        EXPECT_EQ(multi.zone(0).crossfadeGain(key, 100, 0), 1.0f) << key;
    EXPECT_EQ(multi.zone(0).coveredCells(60, 100, 0), 0xFFu) << "the core covers every cell";
}

TEST(SampleZones, TheCellsOfTheBandsAndTheCore)
{
    // Coverage is a mask of eight cells. 0x55 holds the even cells and 0xAA the odd ones, so a
    // zone fading out and another fading in share no cell and do not compete for a turn; the core,
    // 0xFF, competes with both. Here the bands are 60..61 and 71..72.
    Multisample multi({{.lowKey = 60, .highKey = 72, .lowKeyCf = 2, .highKeyCf = 2}});
    const MultisampleZoneNode& zone = multi.zone(0);
    EXPECT_EQ(zone.coveredCells(59, 100, 0), 0u);
    EXPECT_EQ(zone.coveredCells(60, 100, 0), 0x55u) << "lower key band: cells with key bit 0";
    EXPECT_EQ(zone.coveredCells(66, 100, 0), 0xFFu);
    EXPECT_EQ(zone.coveredCells(72, 100, 0), 0xAAu) << "upper key band: cells with key bit 1";
}

TEST(SampleZones, RoundRobinAlternativesTakeTurnsInListOrder)
{
    // Three alike zones cover the same cells, so they are alternatives. Every zonesOf below is one
    // more note, and the sequence 0, 1, 2, held 2, 0, 1 holds only in this order.
    Multisample multi({{}, {}, {}});
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{0});
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{1});
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{2});
    EXPECT_EQ(multi.zonesOf(60, 1), std::vector<int32_t>{2}) << "held: the previous choice again";
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{0});
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{1});
    // Six notes were played and one of them was held, which leaves 5.
    EXPECT_EQ(multi.node().getNoteCounter(), 5) << "a held note does not count";
}

// Two round-robin groups meeting in a crossfade band: in the band one zone
// of each sounds with its weight; outside it one zone of one group.
TEST(SampleZones, GroupsOverlappingInTheirBandsBothSound)
{
    // Both bands span keys 61..64, where low falls while high rises. At key 62 low weighs (64 + 1
    // - 62) / 5 = 3/5 and high (62 + 1 - 61) / 5 = 2/5, so together they keep the full weight of
    // 1.
    const ZoneSpec low{.lowKey = 0, .highKey = 64, .lowKeyCf = 0, .highKeyCf = 4};
    const ZoneSpec high{.lowKey = 61, .highKey = 127, .lowKeyCf = 4, .highKeyCf = 0};
    Multisample multi({low, low, high, high});
    const auto first = multi.play(62);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, 0);
    EXPECT_FLOAT_EQ(first[0].second, 3.0f / 5.0f);
    EXPECT_EQ(first[1].first, 2);
    EXPECT_FLOAT_EQ(first[1].second, 2.0f / 5.0f);
    // Each group takes its own turn: the second note moves from zone 0 to 1 in the low group and
    // from 2 to 3 in the high one.
    const auto second = multi.play(62);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].first, 1);
    EXPECT_EQ(second[1].first, 3);
    // Key 30 lies below the high group, so one zone is left to sound. It is zone 0, whose last
    // turn is further back than zone 1's.
    EXPECT_EQ(multi.zonesOf(30), std::vector<int32_t>{0});
}

TEST(SampleZones, AlwaysPlayZonesSoundBesideRoundRobin)
{
    // Zone 0 sounds with each note and takes no turn from the others: the first note adds zone 1,
    // the second zone 2. The parameter 0.25 tells zone 0's sample from the round-robin one, whose
    // parameter is 0.
    Multisample multi({{.logic = MultisampleZoneLogic::always_play(), .parameter1 = 0.25}, {}, {}});
    const Heard heard = hear(*multi.node().getResourceData(), 60, 100, 0, 0);
    ASSERT_EQ(heard.count, 2u);
    EXPECT_EQ(heard.samples[0].parameter1, 0.25);
    EXPECT_EQ(heard.samples[1].parameter1, 0.0);
    EXPECT_EQ(multi.zonesOf(60), (std::vector<int32_t>{0, 2}));
    // Two notes were played, and the stamp already carries the number of the second. A round-robin
    // zone's stamp would still be pending until the next note.
    EXPECT_EQ(multi.zone(0).getStamp(), 2) << "an always-play zone is stamped at once";
}

TEST(SampleZones, ZonesWithoutResourceOrWithAnUnknownLogicNeverPlay)
{
    // A zone without a sample node must not use up a turn. If it did, one of the two notes below
    // would be silent instead of both choosing zone 1.
    Multisample multi({{.withResource = false}, {}});
    EXPECT_EQ(multi.zone(0).getSampleNode(), nullptr);
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{1});
    EXPECT_EQ(multi.zonesOf(60), std::vector<int32_t>{1});

    Multisample unknown(std::vector<ZoneSpec>(1));
    // The number goes straight to the node's message handler, since applyZoneLogic takes a
    // MultisampleZoneLogic object and not a number. The zone keeps its sample and its ranges, so
    // the logic alone silences key 60.
    engine::ArgumentsPtr logic = engine::Arguments::makeInt(7);
    unknown.zone(0).handleMessage(MultisampleZoneNode::kZoneLogicMessage, logic.get());
    EXPECT_TRUE(unknown.zonesOf(60).empty());
    EXPECT_TRUE(unknown.zonesOf(200).empty()) << "no zone matches a key outside its range";
}

TEST(SampleZones, OnlyTheFirst64PendingStampsAreKept)
{
    // Each held note leaves one stamp waiting and does not advance the note counter. Of the 70,
    // the first 64 fill the room and the last 6 are dropped, while the selection goes on choosing
    // zone 0.
    Multisample multi(std::vector<ZoneSpec>(1));
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(multi.zonesOf(60, 1), std::vector<int32_t>{0}) << i;
    EXPECT_EQ(multi.node().getPendingStampCount(), MultiSampleResourceNode::kMaxPendingStamps);
    // An unheld note first writes the waiting stamps to their zones, then chooses and leaves its
    // own stamp behind. So the zone shows note 0, and exactly one stamp is pending.
    multi.zonesOf(60);
    EXPECT_EQ(multi.zone(0).getStamp(), 0) << "the held notes stamped note 0";
    EXPECT_EQ(multi.node().getPendingStampCount(), 1u);
}

TEST(SampleZones, ASingleSampleSoundsOnceAtFullWeight)
{
    zrv::core_test::testModel();
    const auto resource = makeAs<SingleSampleResource>(core()->getSingleSampleResourceClass());
    auto* node = dynamic_cast<SingleSampleResourceNode*>(resource->provideNode());
    ASSERT_NE(node, nullptr);
    // Arbitrary key, velocity, select and hold values: a resource without zones has no ranges to
    // test them against, so it sounds at weight 1 with index 0.
    const Heard heard = hear(*node->getResourceData(), 5, 6, 7, 1);
    ASSERT_EQ(heard.count, 1u);
    EXPECT_EQ(heard.samples[0].data, node->getData());
    EXPECT_EQ(heard.samples[0].gain, 1.0f);
    EXPECT_EQ(heard.samples[0].zoneIndex, 0);
    // This reference keeps the data alive past its node, as a playing layer's would. The counter
    // is reached through the data and has to survive the node as well.
    const SmartPtr<zrv::core::SingleSampleResourceData> kept(node->getData());
    ASSERT_NE(kept->playing, nullptr);
    kept->playing->increment();
    EXPECT_EQ(node->getPlayingCount(), 1) << "the data counts on its node's counter";
    // Cleared before the delete, so that the resource does not keep a pointer to a deleted node.
    resource->setNode(nullptr);
    delete node;
    kept->playing->decrement();
    EXPECT_EQ(kept->playing->count(), 0) << "a layer still playing the data counts down after its node went";
}

// --- playback paths ------------------------------------------------------------

TEST(SamplePlaybackPath, TheReferrerNamesThePathAndTheOffsetAfterTheLastQuestionMark)
{
    // No node is involved: the path is stored in the resource, and acquireReferrer parses it on
    // each call.
    zrv::core_test::testModel();
    struct Case {
        const char* text;
        const char* path;
        uint64_t offset;
    };
    // The text is split at its last question mark, and only if digits follow.
    // "/samples/dir?x/b.wav?7" therefore keeps the first mark in its path and gives the offset 7,
    // while a path without a mark has offset 0.
    const std::vector<Case> cases = {
        {"/samples/a.wav?1234", "/samples/a.wav", 1234},
        {"/samples/dir?x/b.wav?7", "/samples/dir?x/b.wav", 7},
        {"/samples/c.wav", "/samples/c.wav", 0},
        {"/samples/d.wav?x1", "/samples/d.wav?x1", 0}, // malformed: logged, the whole text
    };
    const auto resource = makeAs<SingleSampleResource>(core()->getSingleSampleResourceClass());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        resource->applyLocalPlaybackPath(String(c.text));
        // The caller owns the returned referrer and has to destroy it. That takes the item's count
        // from 1 to 0, and the item itself can still be read afterwards.
        engine::MediaItemReferrer* referrer = resource->acquireReferrer();
        ASSERT_NE(referrer, nullptr);
        auto* item = dynamic_cast<engine::SampleMediaItem*>(referrer->getItem());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getPath().toStdString(), c.path);
        EXPECT_EQ(item->getRiffOffset(), c.offset);
        EXPECT_EQ(item->referenceCount(), 1u);
        referrer->destroy();
        EXPECT_EQ(item->referenceCount(), 0u);
    }
    // No path, a negative offset and an offset beyond 64 bits (the largest is
    // 18446744073709551615) give no referrer at all. They do not fall back to the whole text as
    // "?x1" does.
    for (const char* none : {"", "/samples/e.wav?-5", "/samples/f.wav?99999999999999999999"}) {
        resource->applyLocalPlaybackPath(String(none));
        EXPECT_EQ(resource->acquireReferrer(), nullptr) << none;
    }
}

// --- through a node manager -------------------------------------------------------

class SamplingNodes : public zrv::core_test::documents::NodeFixture {
protected:
    // Makes the object on the model thread and returns a plain pointer. The entry in mObjects has
    // to be added before made leaves its scope, because it keeps the object alive for the rest of
    // the test.
    template <typename T>
    T* makeObject(ostrel::core::ClassDefinition* cls)
    {
        T* object = nullptr;
        onModel([&] {
            const SmartPtr<T> made = makeAs<T>(cls);
            object = made.get();
            mObjects.emplace_back(object);
        });
        return object;
    }
    // Runs the model thread's half of a change. It belongs after block(), since a replaced
    // referrer is handed over only once the audio side has applied the change.
    void drain()
    {
        onModel([this] { mNodes->drainOnModelThread(); });
    }
};

// Covers both ways a setting gets into the node's data: copied when the node is built, or sent as
// a message once it exists.
TEST_F(SamplingNodes, EveryApplyReachesTheSingleSampleData)
{
    auto* resource = makeObject<SingleSampleResource>(core()->getSingleSampleResourceClass());
    SingleSampleResourceNode* node = nullptr;
    onModel([&] {
        resource->applyKeytrack(0.5); // before the node: stored only
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        node = dynamic_cast<SingleSampleResourceNode*>(resource->provideNode());
    });
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getData()->keytrack, 0.5) << "copied when the node was built";
    onModel([&] {
        // From here the node exists, so each apply queues a message and the data stays as it was
        // until block().
        resource->applyLoopMode(zrv::core::LoopMode::ping_pong());
        resource->applyReverse(true);
        resource->applyKeytrack(1.0);
        resource->applyRootKey(48);
        resource->applyFineTune(-0.25);
        resource->applyGainDb(-6.0);
        resource->applySampleStart(0.125);
        resource->applySampleEnd(2.5);
        resource->applyLoopStart(0.5);
        resource->applyLoopEnd(1.5);
        resource->applyLoopCrossfadeLength(0.1);
        resource->applyLoopCrossfadeLength(0.1); // unchanged: sent all the same
    });
    // Applies the queued messages. Reading the data before this would still show the values from
    // the node's construction.
    block();
    const zrv::core::SingleSampleResourceData& data = *node->getData();
    // The loop mode crosses over as a number, and ping_pong arrives as 2.
    EXPECT_EQ(data.loopMode, 2);
    EXPECT_TRUE(data.reverse);
    EXPECT_EQ(data.keytrack, 1.0);
    EXPECT_EQ(data.rootKey, 48);
    // Tuning and gain are kept as float. -0.25 and -6 are exact in that type, so the narrowing
    // from double loses nothing and equality can be tested.
    EXPECT_EQ(data.fineTune, -0.25f);
    EXPECT_EQ(data.gainDb, -6.0f);
    EXPECT_EQ(data.sampleStart, 0.125);
    EXPECT_EQ(data.sampleEnd, 2.5);
    EXPECT_EQ(data.loopStart, 0.5);
    EXPECT_EQ(data.loopEnd, 1.5);
    EXPECT_EQ(data.loopCrossfadeLength, 0.1);
}

// A replaced referrer goes back to the model thread, which gives it back to
// its item there; an empty path leaves the data without one.
TEST_F(SamplingNodes, AReplacedReferrerIsGivenBackOnTheModelThread)
{
    auto* resource = makeObject<SingleSampleResource>(core()->getSingleSampleResourceClass());
    SingleSampleResourceNode* node = nullptr;
    onModel([&] {
        // Set before the node is built, so its data has a referrer from the start and the next
        // path really replaces one.
        resource->applyLocalPlaybackPath(String("/nowhere/first.wav?44"));
        node = dynamic_cast<SingleSampleResourceNode*>(resource->provideNode());
    });
    ASSERT_NE(node, nullptr);
    engine::MediaItemReferrer* first = node->getData()->getReferrer();
    ASSERT_NE(first, nullptr);
    // The item is remembered because the drain destroys the referrer first, after which the count
    // can be read only through the item.
    engine::MediaItem* firstItem = first->getItem();
    EXPECT_EQ(firstItem->getPath().toStdString(), "/nowhere/first.wav");
    EXPECT_EQ(firstItem->referenceCount(), 1u);

    onModel([&] { resource->applyLocalPlaybackPath(String("/nowhere/second.wav")); });
    // The swap happens in this block. The old referrer is merely handed over, so the first item's
    // count stays 1 until the drain.
    block();
    engine::MediaItemReferrer* second = node->getData()->getReferrer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getItem()->getPath().toStdString(), "/nowhere/second.wav");
    EXPECT_EQ(firstItem->referenceCount(), 1u) << "not given back on the audio thread";
    drain();
    EXPECT_EQ(firstItem->referenceCount(), 0u);

    // Taken while second is still valid; the drain below gives that referrer back, and the pointer
    // must not be used after it.
    engine::MediaItem* secondItem = second->getItem();
    onModel([&] { resource->applyLocalPlaybackPath(String()); });
    block();
    EXPECT_EQ(node->getData()->getReferrer(), nullptr);
    drain();
    EXPECT_EQ(secondItem->referenceCount(), 0u);
    EXPECT_EQ(zrv::core::ModelThreadRelease::getLostCount(), 0u);
}

// Every value differs from the others, so a message that reached the wrong bound, width or
// parameter would show.
TEST_F(SamplingNodes, TheZoneMessagesAndItsResourceReachItsNode)
{
    auto* zone = makeObject<MultisampleZone>(core()->getMultisampleZoneClass());
    MultisampleZoneNode* node = nullptr;
    SmartPtr<SingleSampleResource> resource;
    onModel([&] {
        // The node is built first, so all that follows has to reach it through messages and
        // nothing through the copy made at construction.
        node = dynamic_cast<MultisampleZoneNode*>(zone->provideNode());
        resource = makeAs<SingleSampleResource>(core()->getSingleSampleResourceClass());
        zone->applyLowKey(10);
        zone->applyHighKey(20);
        zone->applyLowVelocity(30);
        zone->applyHighVelocity(40);
        zone->applyLowSelect(1);
        zone->applyHighSelect(2);
        zone->applyLowKeyCf(3);
        zone->applyHighKeyCf(4);
        zone->applyLowVelocityCf(5);
        zone->applyHighVelocityCf(6);
        zone->applyLowSelectCf(7);
        zone->applyHighSelectCf(8);
        zone->applyIsMuted(true); // reaches no message
        zone->applyZoneLogic(MultisampleZoneLogic::round_robin());
        zone->applyZoneParameter1(0.1);
        zone->applyZoneParameter2(0.2);
        zone->applyZoneParameter3(0.3);
        zone->setResource(resource.get());
    });
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getSampleNode(), nullptr) << "not before the block";
    block();
    using B = MultisampleZoneNode::Bound;
    // Listed in the order of the Bound values: low and high key, low and high velocity, low and
    // high select. The widths were applied in the same order as 3 to 8, hence b + 3.
    const int32_t bounds[] = {10, 20, 30, 40, 1, 2};
    for (int32_t b = 0; b < MultisampleZoneNode::BOUNDS; ++b) {
        EXPECT_EQ(node->getBound(static_cast<B>(b)), bounds[b]) << b;
        EXPECT_EQ(node->getWidth(static_cast<B>(b)), b + 3) << b;
    }
    EXPECT_EQ(node->getZoneLogic(), MultisampleZoneNode::kRoundRobin);
    // The index counts from 0, so 2 is the third parameter.
    EXPECT_EQ(node->getParameter(2), 0.3);
    // Setting the resource also gave it a node, and the zone's node points to that same one.
    EXPECT_EQ(node->getSampleNode(), resource->getNode());

    // Cleared: the pointer only; the old node's disposal is the manager's.
    onModel([&] { zone->setResource(nullptr); });
    // The order matters: the block makes the zone's node let go of the sample node, the drain lets
    // the manager dispose of it, and only then is the last reference to the resource dropped on
    // the model thread.
    block();
    EXPECT_EQ(node->getSampleNode(), nullptr);
    drain();
    onModel([&] { resource = nullptr; });
    block();
    drain();
}

// Zones follow the resource's list in child container 0; each edit forgets
// the stamps that waited for the next note.
TEST_F(SamplingNodes, ZoneEditsFollowTheListAndForgetThePendingStamps)
{
    auto* multi = makeObject<MultisampleResource>(core()->getMultisampleResourceClass());
    MultiSampleResourceNode* node = nullptr;
    // The test's own references keep a zone usable after the list has dropped it.
    SmartPtr<MultisampleZone> zones[3];
    onModel([&] {
        for (auto& zone : zones) {
            zone = makeAs<MultisampleZone>(core()->getMultisampleZoneClass());
            // Made, not read: the defaults are set by hand.
            zone->applyHighKey(127);
            zone->applyLowVelocity(1);
            zone->applyHighVelocity(127);
            zone->applyHighSelect(127);
            zone->applyZoneLogic(MultisampleZoneLogic::round_robin());
            zone->setResource(makeAs<SingleSampleResource>(core()->getSingleSampleResourceClass()).get());
        }
        // This zone is there when the node is built and is taken in directly. The one inserted
        // after provideNode travels as a message, so the node still counts 1 zone before the block
        // and 2 after it.
        multi->insertZone(zones[0].get(), 0);
        node = dynamic_cast<MultiSampleResourceNode*>(multi->provideNode());
        multi->insertZone(zones[1].get(), 0); // before zone 0
    });
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getZoneCount(), 1u);
    block();
    ASSERT_EQ(node->getZoneCount(), 2u);
    EXPECT_EQ(node->getZone(0), zones[1]->getNode());
    EXPECT_EQ(node->getZone(1), zones[0]->getNode());

    // The zones are alike and round robin, so a note sounds exactly one of them and leaves one
    // stamp pending. That gives each edit below something to forget.
    const auto note = [&] { EXPECT_EQ(hear(*node->getResourceData(), 60, 100, 0, 0).count, 1u); };
    note();
    EXPECT_EQ(node->getPendingStampCount(), 1u);
    onModel([&] { multi->insertZone(zones[2].get(), 2); });
    block();
    EXPECT_EQ(node->getZoneCount(), 3u);
    EXPECT_EQ(node->getPendingStampCount(), 0u) << "an insert forgets them";
    note();
    EXPECT_EQ(node->getPendingStampCount(), 1u);
    // Inserted before zones[0], zones[1] stands at index 0. After the removal zones[0] moves up to
    // that place.
    onModel([&] { multi->removeZone(zones[1].get(), 0, false); });
    block();
    EXPECT_EQ(node->getZoneCount(), 2u);
    EXPECT_EQ(node->getZone(0), zones[0]->getNode());
    EXPECT_EQ(node->getPendingStampCount(), 0u) << "a removal forgets them";
    drain();
    // The removed zone's node is the test's again; the others go with the
    // resource's node.
    onModel([&] {
        // Deleted before the loop clears the pointers, because the zone holds the test's only way
        // to this node.
        delete zones[1]->getNode();
        for (auto& zone : zones) {
            zone->setNode(nullptr);
            zone->getResource()->setNode(nullptr);
            zone = nullptr;
        }
    });
}

// Three resources are compared: one with a record that fits the counter, one with a record that is
// too small, and one without a helper. All of them count, but only the first is mirrored.
TEST_F(SamplingNodes, ThePlayingCounterIsMirroredIntoTheHelpersRecord)
{
    // The user interface's side of the area, read by its own offsets.
    standin_shm::SharedMemoryArea area("vantor-sampling-" + std::to_string(::getpid()), 64, 4);
    // The engine gets the same name and the same two numbers as the area, so both sides agree on
    // the layout. It has to happen before provideNode, which looks up the record.
    zrv::core::setEngineSharedMemory(String(area.name()), 64, 4);
    // Four bytes hold one int32_t, the size of the counter. The record of size 0 below exists but
    // cannot hold it.
    const int32_t counter = area.allocate(4);
    const int32_t tooSmall = area.allocate(0);
    ASSERT_GE(counter, 0);
    auto* resource = makeObject<SingleSampleResource>(core()->getSingleSampleResourceClass());
    auto* small = makeObject<SingleSampleResource>(core()->getSingleSampleResourceClass());
    auto* bare = makeObject<SingleSampleResource>(core()->getSingleSampleResourceClass());
    SingleSampleResourceNode* node = nullptr;
    SingleSampleResourceNode* smallNode = nullptr;
    SingleSampleResourceNode* bareNode = nullptr;
    onModel([&] {
        // The helper carries the record's id to the node. It is set before the node is built,
        // because the pointer to the counter is found then.
        const auto helper = makeAs<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
        helper->setSharedMemoryIdRaw(counter);
        resource->setEngineSharedMemoryHelperRaw(helper.get());
        const auto smallHelper =
            makeAs<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
        smallHelper->setSharedMemoryIdRaw(tooSmall);
        small->setEngineSharedMemoryHelperRaw(smallHelper.get());
        node = dynamic_cast<SingleSampleResourceNode*>(resource->provideNode());
        smallNode = dynamic_cast<SingleSampleResourceNode*>(small->provideNode());
        bareNode = dynamic_cast<SingleSampleResourceNode*>(bare->provideNode());
    });
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->getSharedCounter(), nullptr) << "the engine's own mapping of the record";
    // Reads the start of the record through the area's mapping and not through the node, so an
    // equal value shows that both sides see the same memory.
    const auto mirrored = [&] { return area.load<int32_t>(counter, 0); };
    EXPECT_EQ(mirrored(), 0) << "written when the node was built";
    // Layers may start on different threads, so neither increment may be lost. Both threads are
    // joined before the reading, which makes 2 the only right result.
    std::thread a([&] { node->incrementPlayingCount(); });
    std::thread b([&] { node->incrementPlayingCount(); });
    a.join();
    b.join();
    EXPECT_EQ(node->getPlayingCount(), 2);
    EXPECT_EQ(mirrored(), 2);
    node->decrementPlayingCount();
    node->decrementPlayingCount();
    EXPECT_EQ(mirrored(), 0);

    ASSERT_NE(smallNode, nullptr);
    EXPECT_EQ(smallNode->getSharedCounter(), nullptr) << "a record without room for the counter is not written";
    ASSERT_NE(bareNode, nullptr);
    EXPECT_EQ(bareNode->getSharedCounter(), nullptr);
    // A null shared counter must not stop the node's own count, which is what the increment relies
    // on here.
    bareNode->incrementPlayingCount();
    EXPECT_EQ(bareNode->getPlayingCount(), 1) << "counted without a helper";
    // Undoes setEngineSharedMemory, so that nodes built by later tests do not look for records in
    // this test's area.
    zrv::core::clearEngineSharedMemory();
}

// Covers a timeline present when the node is built, two inserted later, the removal of one and the
// removal of the rest.
TEST_F(SamplingNodes, TheOnsetTimelinesNodesFollowTheirList)
{
    auto* shared = makeObject<zrv::core::SharedOnsetTimelines>(core()->getSharedOnsetTimelinesClass());
    SmartPtr<zrv::core::OnsetEventTimeline> timelines[3];
    zrv::core::SharedOnsetTimelinesNode* node = nullptr;
    engine::EngineNode* nodes[3] = {};
    onModel([&] {
        for (int i = 0; i < 3; ++i) {
            timelines[i] = makeAs<zrv::core::OnsetEventTimeline>(core()->getOnsetEventTimelineClass());
            // The timelines' own nodes are not built here: recording nodes stand in.
            nodes[i] = new zrv::core_test::documents::RecordingNode(timelines[i].get());
            // Set before the insert, so that the list finds a node already there and does not have
            // to build one.
            timelines[i]->setNode(nodes[i]);
        }
        // The list grows from {0} to {0, 1} and then to {2, 0, 1}. The first entry comes with the
        // node's construction and the other two through messages, so the node has to apply them in
        // the order they were sent.
        shared->insertTimeline(timelines[0].get(), 0);
        node = dynamic_cast<zrv::core::SharedOnsetTimelinesNode*>(shared->provideNode());
        shared->insertTimeline(timelines[1].get(), 1);
        shared->insertTimeline(timelines[2].get(), 0);
    });
    ASSERT_NE(node, nullptr);
    block();
    // Copies the node's current children, so that each comparison sees the list as it is at that
    // moment.
    const auto order = [&] {
        std::vector<engine::EngineNode*> seen(node->getTimelineNodes().begin(), node->getTimelineNodes().end());
        return seen;
    };
    EXPECT_EQ(order(), (std::vector<engine::EngineNode*>{nodes[2], nodes[0], nodes[1]}));
    EXPECT_EQ(nodes[2]->getParent(), node);
    // After the insert at the front, timeline 0 stands at index 1.
    onModel([&] { shared->removeTimeline(timelines[0].get(), 1, false); });
    block();
    EXPECT_EQ(order(), (std::vector<engine::EngineNode*>{nodes[2], nodes[1]}));
    // A removed node loses its parent but is not deleted: it can still be read here, and it
    // remains the test's to delete.
    EXPECT_EQ(nodes[0]->getParent(), nullptr);
    onModel([&] { shared->removeAllTimelines(); });
    block();
    EXPECT_TRUE(order().empty());
    drain();
    onModel([&] {
        for (int i = 0; i < 3; ++i) {
            timelines[i]->setNode(nullptr);
            delete nodes[i];
            timelines[i] = nullptr;
        }
    });
}

} // namespace
