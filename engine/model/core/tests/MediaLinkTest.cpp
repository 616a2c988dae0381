// The sample, file and sampler-resource model through the link: the
// stand-in peer serves testing/data/media-model.json (one object of each
// concrete class, defaults left out) from the peer side of the schema; the
// engine mirrors it in its own classes with the defaults filled, writes it
// back equal, refuses changes of members fixed at creation and values out
// of range at the link's edge, and records its own changes as the members'
// kinds say.

#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/MediaDocuments.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/media/SampleReferencePrimeLocation.h"
#include "engine/model/core/sampling/MultisampleNodes.h"
#include "engine/model/core/sampling/MultisampleResource.h"
#include "engine/model/core/sampling/MultisampleZone.h"
#include "engine/model/core/sampling/SingleSampleResource.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "standin/zorva_core/DeviceItemReference.h"
#include "standin/zorva_core_test/TestHolder.h"
#include "zorva_core/ContainerFileReference.h"
#include "zorva_core/DeviceItemReference.h"
#include "zorva_core/DeviceItemReferenceClass.h"
#include "zorva_core/MachineSpecificFileLocation.h"
#include "zorva_core/MachineSpecificFileLocations.h"
#include "zorva_core/MediaManager.h"
#include "zorva_core/SampleReference.h"
#include "zorva_core/SimpleFileReference.h"
#include "zorva_core/SynthDocument.h"
#include "zorva_core_test/TestHolder.h"

#include "engine/graph/NodeManager.h"
#include "engine/media/MediaItem.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core_test::TestHolder;
using zrv::core_test::link::MirrorLink;
namespace build = standin::build;
namespace proto = ostrel::protocol;
using namespace zrv::core_test::media::ids;
namespace media = zrv::core_test::media;
using zrv::core_test::media::mediaModel;

// Member ids.
constexpr int32_t kFileItem = 4765, kReferencedObject = 5735, kOnsetTimelines = 4327, kAudioLookupId = 6642;
// These are the numbers that follow a member's key in the document text, as in low_velocity(1896).
// A request names its member by this number alone, so a wrong constant here would change another
// member or none.
constexpr int32_t kLowKeyCf = 3992, kLowVelocity = 1896, kRootKey = 1872, kMultisampleName = 3996;
constexpr int32_t kIsBeingPrepared = 4792, kIsWavetable = 10655, kReverse = 1879, kIsMuted = 7253;
// Members with the same key have different ids in different classes: local_playback_path is 152 on
// a sample reference and 1870 on a single sample, so the path id has to go with the object id it
// is sent to.
constexpr int32_t kBlockRanges = 4047, kPlaybackPath = 152, kItemMember = 5196;
constexpr int32_t kLowKey = 1894, kSamplePlaybackPath = 1870;

// The served objects, as the engine holds them.
struct Mirror {
    // Walks from the root to the objects the tests use. With a root of another class, or a holder
    // without its nine objects, it returns early and leaves the pointers after holder null. A
    // predicate that polls the engine must therefore test its pointer before following it, as the
    // waits below do.
    explicit Mirror(ModelObject* root) : holder(dynamic_cast<TestHolder*>(root))
    {
        if (!holder || holder->getObjectCount() != media::kHeldCount)
            return;
        synth = dynamic_cast<zrv::core::SynthDocument*>(holder->getObject(media::kSynth));
        // The kick is reached through its container because the holder lists the container and not
        // the sample reference. The same goes for the prime location, which hangs under the synth
        // document's media manager, and for the zone and its sample, which hang under the
        // multisample.
        kick = dynamic_cast<zrv::core::SampleReference*>(
            dynamic_cast<zrv::core::ContainerFileReference*>(holder->getObject(media::kContainer))
                ->getFileItemReference(0));
        auto* manager = dynamic_cast<zrv::core::MediaManager*>(synth->getMediaManager());
        prime = dynamic_cast<zrv::core::SampleReferencePrimeLocation*>(manager->getPrimeLocation(0));
        item = dynamic_cast<zrv::core::DeviceItemReference*>(holder->getObject(media::kDeviceItem));
        multi = dynamic_cast<zrv::core::MultisampleResource*>(holder->getObject(media::kMultisample));
        zone = dynamic_cast<zrv::core::MultisampleZone*>(multi->getZone(0));
        sample = dynamic_cast<zrv::core::SingleSampleResource*>(zone->getResource());
    }

    // Plain pointers into the engine's mirror; they hold no count. The tests build a new Mirror in
    // each callback and do not keep one across calls, since the objects belong to the model.
    TestHolder* holder;
    zrv::core::SynthDocument* synth = nullptr;
    zrv::core::SampleReference* kick = nullptr;
    zrv::core::SampleReferencePrimeLocation* prime = nullptr;
    zrv::core::DeviceItemReference* item = nullptr;
    zrv::core::MultisampleResource* multi = nullptr;
    zrv::core::MultisampleZone* zone = nullptr;
    zrv::core::SingleSampleResource* sample = nullptr;
};

// The constructor sets sample last, at the end of the longest walk. A non-null sample thus means
// that the pointers before it were filled in as well, which makes it the member to name here.
class MediaLink : public MirrorLink<Mirror, &Mirror::sample> {
protected:
    void SetUp() override { serve(mediaModel()); }
};

TEST_F(MediaLink, TheDocumentIsMirroredInItsOwnClassesAndWrittenBackWithTheDefaultsFilled)
{
    // Most of what is checked here is a default that the data leaves out, such as the velocity of
    // 1, the root key of 60 and the name "Init". The block ranges come from the data.
    onMirror([](const Mirror& m) {
        ASSERT_NE(m.synth, nullptr);
        EXPECT_NE(dynamic_cast<zrv::core::ZorvaDocument*>(m.synth), nullptr);
        EXPECT_EQ(m.synth->getClassDefinition()->getClassId(), 3520);
        EXPECT_NE(m.synth->getTrackGroup(), nullptr);
        EXPECT_EQ(m.kick->getEngineLookupId(), -1);
        EXPECT_FALSE(m.kick->getIsBeingPreparedForPlayback());
        EXPECT_EQ(m.kick->getPlaybackErrorMessage().length(), 0);
        EXPECT_EQ(m.prime->getInterleavedBlockRanges(), (std::vector<int32_t>{2, 4, 7, 7}));
        EXPECT_EQ(m.zone->getLowVelocity(), 1);
        // A crossfade may be 128, one more than the highest key of 127, so its range is not the
        // range of the keys.
        EXPECT_EQ(m.zone->getHighKeyCf(), 128);
        EXPECT_EQ(m.sample->getRootKey(), 60);
        EXPECT_EQ(m.multi->getName().toStdString(), "Init");
    });
    const std::string engine = engineJSON();
    EXPECT_EQ(engine, mPeer->mirror().json());
    // Equal texts alone would not show that the defaults were filled, since both sides could have
    // left them out in the same way. Looking for the keys with their values shows that they are
    // really written.
    for (const char* filled :
         {"class : \"zorva_core.synth_document(3520)\"", "\"engine_lookup_id(6641)\" : -1",
          "\"is_being_prepared_for_playback(4792)\" : false", "\"playback_error_message(4793)\" : \"\"",
          "\"low_velocity(1896)\" : 1", "\"high_velocity(1897)\" : 127", "\"low_select(7272)\" : 0",
          "\"high_select(7273)\" : 127", "\"low_velocity_cf(3994)\" : 0", "\"zone_logic(9876)\" : 0",
          "\"is_muted(7253)\" : false", "\"root_key(1872)\" : 60", "\"gain_db(2472)\" : 0.0", "\"loop_mode(4016)\" : 0",
          "\"reverse(1879)\" : false", "\"local_playback_path(1870)\" : \"\"", "\"name(3996)\" : \"Init\"",
          "\"is_wavetable(10655)\" : false"})
        EXPECT_NE(engine.find(filled), std::string::npos) << filled << "\n" << engine;
}

// A change of a member fixed at creation, or a value out of range, is
// refused at the link's edge on one line each; nothing is stored and the
// link goes on.
TEST_F(MediaLink, FixedMembersAndValuesOutOfRangeAreRefusedAtTheEdge)
{
    // The line is a piece of text that the report of this refusal must contain: the whole message
    // for a fixed member, and just the refused number for a value out of range.
    struct Case {
        const char* name;
        SmartPtr<proto::Request> request;
        const char* line;
    };
    // The first four cases change members that are fixed at creation, three of them pointers and
    // one a plain integer. The last three lie one step outside a range: 129 over a crossfade's
    // 128, 0 under a velocity's 1 and 128 over a root key's 127.
    const std::vector<Case> cases = {
        {"a simple reference's item", build::pointerToNull(kSimple, kFileItem),
         "The file_item_reference member is not changed by the user interface"},
        {"a direct reference's object", build::pointerToObject(kDirect, kReferencedObject, kSnare),
         "The referenced_object member is not changed by the user interface"},
        {"a document state's timelines", build::pointerToNull(kState, kOnsetTimelines),
         "The shared_onset_timelines member is not changed by the user interface"},
        {"an audio file's lookup id", build::attribute<proto::Int32ValueChangeRequest>(kAudioFile, kAudioLookupId, 8),
         "The engine_lookup_id member is not changed by the user interface"},
        {"a key crossfade of 129", build::attribute<proto::Int32ValueChangeRequest>(kZone, kLowKeyCf, 129), "129"},
        {"a velocity of 0", build::attribute<proto::Int32ValueChangeRequest>(kZone, kLowVelocity, 0), "0"},
        {"a root key of 128", build::attribute<proto::Int32ValueChangeRequest>(kSample, kRootKey, 128), "128"},
    };
    // Made before the first request is sent, so that the reports of all the refusals end up in the
    // text that is read further down.
    const zrv::core_test::link::StderrFile reports;
    // The refused values must not stay in the peer's mirror either, because the test ends by
    // comparing both sides as text and the engine still holds the old values.
    for (const Case& c : cases)
        ASSERT_TRUE(mPeer->sendUnapplied(c.request.get())) << c.name;
    // Changes that the model takes apply after the refused ones.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kZone, kLowKeyCf, 128).get()));
    // The path keeps its "?7" in the model, as the check below shows. Nothing at this level splits
    // the suffix from the file name.
    ASSERT_TRUE(mPeer->send(
        build::attribute<proto::StringValueChangeRequest>(kKick, kPlaybackPath, base::core::String("b.wav?7")).get()));
    ASSERT_TRUE(mPeer->send(
        build::attribute<proto::StringValueChangeRequest>(kMultisample, kMultisampleName, base::core::String("Keys"))
            .get()));
    // The name is the last change sent, so its arrival tells that the requests before it have been
    // dealt with. Reading the reports or the values earlier could miss some of them.
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        const Mirror m(root);
        return m.multi && m.multi->getName().equals("Keys");
    }));
    const std::string text = reports.text();
    // Seven cases must give seven lines. A second line for one refusal, or a line for one of the
    // three accepted changes, would break the count.
    EXPECT_EQ(modeltests::lineCount(text), cases.size()) << text;
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_FALSE(mClient->isClosing());
    // The crossfade shows the last accepted value, 128, and not the refused 129. The velocity and
    // the root key still have their defaults, 1 and 60, and the simple reference has kept its item
    // although a null was sent for it.
    onMirror([](const Mirror& m) {
        EXPECT_EQ(m.zone->getLowKeyCf(), 128);
        EXPECT_EQ(m.zone->getLowVelocity(), 1);
        EXPECT_EQ(m.sample->getRootKey(), 60);
        EXPECT_EQ(m.kick->getLocalPlaybackPath().toStdString(), "b.wav?7");
        auto* simple = dynamic_cast<zrv::core::SimpleFileReference*>(m.holder->getObject(media::kSimple));
        EXPECT_NE(simple->getFileItemReference(), nullptr);
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// Two recorded changes of one bool of one object arrive as the last one;
// the block ranges are recorded, not stored, and stored when the echo
// arrives; a recorded item is the peer's at once and the engine's on the
// echo.
TEST_F(MediaLink, TheEnginesChangesArriveAsTheirKindsSay)
{
    // Five bool changes are made but four requests are expected, because the two on
    // is_being_prepared_for_playback become one that carries the last value, false.
    onMirror([](const Mirror& m) {
        m.kick->setIsBeingPreparedForPlayback(true);
        m.kick->setIsBeingPreparedForPlayback(false);
        m.kick->setIsWavetable(false);
        m.sample->setReverse(true);
        m.zone->setIsMuted(true);
        m.prime->setInterleavedBlockRanges({3, 3});
    });
    const auto changes = received<proto::BoolValueChangeRequest>(4);
    // Kept as a list and not as a set, so the order is checked too: the merged change comes first,
    // and the others follow in the order in which they were made.
    std::vector<std::pair<int32_t, bool>> seen;
    for (const auto& change : changes)
        seen.emplace_back(change->getPropertyId(), change->getValue());
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, bool>>{
                        {kIsBeingPrepared, false}, {kIsWavetable, false}, {kReverse, true}, {kIsMuted, true}}));
    const auto ranges = received<proto::Int32ArrayValueChangeRequest>(1);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0]->getObjectIdAttribute(), kPrime);
    EXPECT_EQ(ranges[0]->getPropertyId(), kBlockRanges);
    EXPECT_EQ(ranges[0]->getValue(), (std::vector<int32_t>{3, 3}));
    // The bools are stored on the engine's side at once, without an echo. The block ranges went
    // out in a request as well, yet the mirror still has the four numbers from the data.
    onMirror([](const Mirror& m) {
        EXPECT_TRUE(m.sample->getReverse());
        EXPECT_TRUE(m.zone->getIsMuted());
        EXPECT_EQ(m.prime->getInterleavedBlockRanges(), (std::vector<int32_t>{2, 4, 7, 7})) << "recorded, not stored";
    });
    // The test plays the echo by sending the recorded value back from the peer. Without this step
    // the engine would keep {2, 4, 7, 7} and the wait below would run out.
    ASSERT_TRUE(mPeer->send(
        build::attribute<proto::Int32ArrayValueChangeRequest>(kPrime, kBlockRanges, std::vector<int32_t>{3, 3}).get()));
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        const Mirror m(root);
        return m.prime && m.prime->getInterleavedBlockRanges() == std::vector<int32_t>{3, 3};
    }));

    onMirror([](const Mirror& m) {
        auto* locations =
            dynamic_cast<zrv::core::MachineSpecificFileLocations*>(m.holder->getObject(media::kLocations));
        ASSERT_NE(locations, nullptr);
        // The new item is the second location, the one with the empty strings and the object id
        // 42. The reference pointed to the first one, so the old and the new state can be told
        // apart.
        m.item->getClassDefinition()->getItemRelationshipDefinition()->setAndRecord(m.item,
                                                                                    locations->getFileLocation(1));
        EXPECT_EQ(m.item->getItem(), locations->getFileLocation(0)) << "recorded; the echo sets it";
    });
    // This looks at the peer's own objects, which are of the standin classes and not of the
    // engine's. They are compared by object id, since a pointer from one side means nothing on the
    // other.
    EXPECT_TRUE(waitForPeer<standin::zrv::core_test::TestHolder>([](standin::zrv::core_test::TestHolder* holder) {
        auto* item = dynamic_cast<standin::zrv::core::DeviceItemReference*>(holder->getObject(media::kDeviceItem));
        return item && item->getItem() && item->getItem()->getObjectId() == kEmptyLocation;
    })) << mPeer->mirror().json();
    ASSERT_TRUE(mPeer->send(build::pointerToObject(kItem, kItemMember, kEmptyLocation).get()));
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        const Mirror m(root);
        return m.item && m.item->getItem() && m.item->getItem()->getObjectId() == kEmptyLocation;
    }));
    // Polled and not compared once, because the two sides may reach the same text at different
    // moments.
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
}

// The peer's changes of a served multisample reach the nodes that the
// engine built for it: the zone's bounds, the sample's settings and its
// playback path's media reference.
TEST_F(MediaLink, ThePeersChangesReachTheSamplersNodes)
{
    // Both are declared outside the callback because the nodes are used after it: by the checks,
    // by the thread that applies the changes and by the cleanup at the end.
    std::unique_ptr<engine::NodeManager> nodes;
    zrv::core::MultiSampleResourceNode* multiNode = nullptr;
    onMirror([&](const Mirror& m) {
        nodes = std::make_unique<engine::NodeManager>(mClient->getObjectManager());
        multiNode = dynamic_cast<zrv::core::MultiSampleResourceNode*>(m.multi->provideNode());
    });
    ASSERT_NE(multiNode, nullptr);
    ASSERT_EQ(multiNode->getZoneCount(), 1u);
    zrv::core::MultisampleZoneNode* zone = multiNode->getZone(0);
    zrv::core::SingleSampleResourceNode* sample = zone->getSampleNode();
    ASSERT_NE(sample, nullptr);
    // The node starts with the default root key. The 48 found later can thus only come from the
    // peer's change.
    EXPECT_EQ(sample->getData()->rootKey, 60);

    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kZone, kLowKey, 36).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kZone, kLowKeyCf, 4).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(kSample, kRootKey, 48).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::StringValueChangeRequest>(kSample, kSamplePlaybackPath,
                                                                              base::core::String("/x/keys.wav?12"))
                                .get()));
    // The path is the last of the four changes sent and is empty in the data, so a path that is
    // not empty means that the mirror has the other three too.
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return !m.sample->getLocalPlaybackPath().isEmpty(); }));
    // The model's changes wait in the manager until applyPending puts them into the nodes, here on
    // a thread of its own in the part of the audio thread. The join comes before the checks, so
    // the nodes are not read while they are being written.
    std::thread audio([&] { nodes->applyPending(); });
    audio.join();
    // One enumerator picks both numbers of an edge of the zone: the bound, 36, comes from low_key
    // and the width, 4, from low_key_cf.
    EXPECT_EQ(zone->getBound(zrv::core::MultisampleZoneNode::LOW_KEY), 36);
    EXPECT_EQ(zone->getWidth(zrv::core::MultisampleZoneNode::LOW_KEY), 4);
    EXPECT_EQ(sample->getData()->rootKey, 48);
    // The path is split on its way to the media item: "/x/keys.wav?12" becomes the file
    // "/x/keys.wav" and the offset 12. In the model it stays one string.
    engine::MediaItemReferrer* referrer = sample->getData()->getReferrer();
    ASSERT_NE(referrer, nullptr);
    auto* item = dynamic_cast<engine::SampleMediaItem*>(referrer->getItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getPath().toStdString(), "/x/keys.wav");
    EXPECT_EQ(item->getRiffOffset(), 12u);

    // The order matters. What is left in the manager is drained first, then the model objects let
    // go of their nodes, and after that the multisample's node is deleted and the manager goes
    // last. Deleting the node earlier would leave the model pointing to freed memory.
    onMirror([&](const Mirror& m) {
        nodes->drainOnModelThread();
        m.multi->setNode(nullptr);
        m.zone->setNode(nullptr);
        m.sample->setNode(nullptr);
        delete multiNode;
        nodes.reset();
    });
}

} // namespace
