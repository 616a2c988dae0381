// The change paths of generated attributes: recording setters and the
// definitions' recorded path, applies, forwarded applies, fixed members and
// an object that no client serves.

#include "Fixture.h"
#include "RecordingStandIn.h"
#include "emit_fixture/HolderClass.h"
#include "emit_fixture/Mode.h"
#include "emit_fixture/Track.h"
#include "emit_fixture/TrackClass.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/seams/NodeMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using emit::fixture::HolderClass;
using emit::fixture::Mode;
using emit::fixture::Track;
using emit::fixture::TrackClass;
using emit::fixture::test::fixture;
using emit::fixture::test::instanceOf;
using emit::fixture::test::RecordingStandIn;

// Sets every property to its default after creating the object, because the tests below count on
// known starting values: speed starts at fast and trim at 0.
SmartPtr<Track> newTrack()
{
    auto* cls = fixture()->getTrackClass();
    SmartPtr<Track> track = instanceOf<Track>(cls);
    for (ostrel::core::PropertyDefinition* p : cls->getProperties())
        p->setToDefault(track.get());
    return track;
}

// Gives the same value on each call, so a test can set one and compare the stored value with a
// second call.
base::core::UUID someUUID()
{
    std::array<uint8_t, 16> bytes{};
    bytes[0] = 7;
    return base::core::UUID(bytes);
}

// Goes through both recording paths, the generated setters and the definitions' setAndRecord, and
// expects one entry per call in call order. Scalars are stored at once; the two arrays are only
// recorded and keep their old value until a change is applied.
TEST(ChangePaths, RecordingRecordsThenStoresExceptArrays)
{
    RecordingStandIn recorder;
    const SmartPtr<Track> t = newTrack();
    // Ties the track to the recorder. Without this call the setters would store and record
    // nothing, as the next test shows.
    recorder.serve(t.get());
    TrackClass* cls = fixture()->getTrackClass();

    t->setArmed(true);
    t->setTitle("lead");
    cls->getVolumeAttributeDefinition()->setAndRecord(t.get(), 1.5);
    cls->getTagAttributeDefinition()->setAndRecord(t.get(), someUUID());
    cls->getStateAttributeDefinition()->setAndRecord(t.get(), Mode::fast());
    t->setPeaks({0.5f, 0.25f});
    cls->getBlocksAttributeDefinition()->setAndRecord(t.get(), {1, 2, 3});

    // Pairs of member id and the recorder's text for the value. Arrays appear as their element
    // count, so two peaks give [2] and three blocks give [3]; the double 1.5 is printed with six
    // decimals.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {50, "true"}, {53, "'lead'"}, {51, "1.500000"}, {58, "uuid"}, {54, "enum"}, {55, "[2]"}, {57, "[3]"}};
    // Stops the test on a mismatch, because the loop below indexes the entries by the expected
    // size.
    ASSERT_EQ(recorder.mEntries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorder.mEntries[i].object, t.get()) << i;
        EXPECT_EQ(recorder.mEntries[i].memberId, expected[i].first) << i;
        EXPECT_EQ(recorder.mEntries[i].value, expected[i].second) << i;
    }
    EXPECT_TRUE(t->getArmed());
    EXPECT_EQ(t->getTitle(), String("lead"));
    EXPECT_EQ(t->getVolume(), 1.5);
    EXPECT_EQ(t->getTag(), someUUID());
    EXPECT_EQ(t->getState(), Mode::fast());
    EXPECT_TRUE(t->getPeaks().empty()) << "an array changes when the change comes back";
    EXPECT_TRUE(t->getBlocks().empty());

    // No comparison with the held value: the same value is recorded again.
    t->setArmed(true);
    // Seven entries from above and one more for the repeated value make eight.
    EXPECT_EQ(recorder.mEntries.size(), expected.size() + 1);
}

// The recorder exists but never serves this track, so it must stay empty. Scalars are still
// stored; the array is not, even though no client is there to send the change back.
TEST(ChangePaths, AnObjectNoClientServesStoresAndRecordsNothing)
{
    RecordingStandIn recorder;
    const SmartPtr<Track> t = newTrack();
    TrackClass* cls = fixture()->getTrackClass();
    t->setArmed(true);
    t->setTitle("solo");
    cls->getVolumeAttributeDefinition()->setAndRecord(t.get(), 0.25);
    t->setPeaks({1.0f});
    EXPECT_TRUE(recorder.mEntries.empty());
    EXPECT_TRUE(t->getArmed());
    EXPECT_EQ(t->getTitle(), String("solo"));
    EXPECT_EQ(t->getVolume(), 0.25);
    EXPECT_TRUE(t->getPeaks().empty());
}

// applyChange is the other direction: it stores the value and must leave no entry, even though the
// track is served. Unlike the recording paths it stores arrays directly, as peaks and blocks show.
TEST(ChangePaths, AppliesStoreWithoutRecording)
{
    RecordingStandIn recorder;
    const SmartPtr<Track> t = newTrack();
    recorder.serve(t.get());
    TrackClass* cls = fixture()->getTrackClass();

    cls->getArmedAttributeDefinition()->applyChange(t.get(), true);
    cls->getVolumeAttributeDefinition()->applyChange(t.get(), 2.0);
    // Pan has no recording path, so applying is the way its value changes here.
    cls->getPanAttributeDefinition()->applyChange(t.get(), -64);
    cls->getPeaksAttributeDefinition()->applyChange(t.get(), {0.5f});
    cls->getBlocksAttributeDefinition()->applyChange(t.get(), {4, 5});
    cls->getTagAttributeDefinition()->applyChange(t.get(), someUUID());
    cls->getSoloAttributeDefinition()->applyChange(t.get(), true);
    t->applyState(Mode::fast()); // kept although its definition never calls it

    EXPECT_TRUE(recorder.mEntries.empty());
    EXPECT_TRUE(t->getArmed());
    EXPECT_EQ(t->getVolume(), 2.0);
    EXPECT_EQ(t->getPan(), -64);
    EXPECT_EQ(t->getPeaks(), std::vector<float>{0.5f});
    EXPECT_EQ(t->getBlocks(), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(t->getTag(), someUUID());
    EXPECT_TRUE(t->getSolo());
    EXPECT_EQ(t->getState(), Mode::fast());

    // An applied-only Bool keeps its recording setter.
    t->setSolo(false);
    // Exactly one entry: the applies above, the one to solo included, left none, and the setter
    // added this one.
    ASSERT_EQ(recorder.mEntries.size(), 1u);
    EXPECT_EQ(recorder.mEntries[0].memberId, 59);
    EXPECT_FALSE(t->getSolo());
}

// isSettable tells whether setAndRecord is open to a member, acceptsChanges whether applyChange
// is. The two are independent: armed has both, pan only the second, title refuses applies, and
// serial has neither.
TEST(ChangePaths, DefinitionsAnswerTheirPaths)
{
    TrackClass* cls = fixture()->getTrackClass();
    EXPECT_TRUE(cls->getArmedAttributeDefinition()->isSettable());
    EXPECT_FALSE(cls->getPanAttributeDefinition()->isSettable()) << "applied only";
    EXPECT_FALSE(cls->getSerialAttributeDefinition()->isSettable());
    // Changes from the user interface: applied members only.
    EXPECT_TRUE(cls->getArmedAttributeDefinition()->acceptsChanges());
    EXPECT_TRUE(cls->getPanAttributeDefinition()->acceptsChanges()) << "applied only";
    EXPECT_FALSE(cls->getTitleAttributeDefinition()->acceptsChanges()) << "reported only";
    EXPECT_FALSE(cls->getSerialAttributeDefinition()->acceptsChanges());
    EXPECT_FALSE(cls->getStateAttributeDefinition()->acceptsChanges()) << "a kept apply is never called";
    HolderClass* holder = fixture()->getHolderClass();
    // Relationships answer the same question, for lists and for single references; a list whose
    // content is fixed says no.
    EXPECT_TRUE(holder->getSamplesRelationshipDefinition()->acceptsChanges());
    EXPECT_FALSE(holder->getMarkedRelationshipDefinition()->acceptsChanges()) << "a fixed list";
    EXPECT_TRUE(holder->getMainRelationshipDefinition()->acceptsChanges());
    EXPECT_FALSE(holder->getAnyRelationshipDefinition()->acceptsChanges());
    // Both members are arrays, yet only peaks is reducible, so the answer belongs to the member
    // and does not follow from its being an array.
    EXPECT_FALSE(cls->getBlocksAttributeDefinition()->isReducible());
    EXPECT_TRUE(cls->getPeaksAttributeDefinition()->isReducible());
    EXPECT_TRUE(cls->getTagAttributeDefinition()->isOptional());
}

// Calls each path that the definitions declare closed: both for serial, recording for pan,
// applying for title and state. Each must end the process with a message naming the attribute.
// EXPECT_DEATH runs the call in a child process, so the track here stays as it was and serves
// every check.
TEST(ChangePathsDeathTest, EngineSideChangesOfFixedPathsAbort)
{
    const SmartPtr<Track> t = newTrack();
    TrackClass* cls = fixture()->getTrackClass();
    EXPECT_DEATH(cls->getSerialAttributeDefinition()->setAndRecord(t.get(), 1),
                 "Illegal state: The value of the serial attribute cannot be changed");
    EXPECT_DEATH(cls->getSerialAttributeDefinition()->applyChange(t.get(), 1),
                 "Illegal state: The value of the serial attribute cannot be changed");
    EXPECT_DEATH(cls->getPanAttributeDefinition()->setAndRecord(t.get(), 1),
                 "Illegal state: The value of the pan attribute cannot be changed");
    EXPECT_DEATH(cls->getTitleAttributeDefinition()->applyChange(t.get(), String("x")),
                 "Illegal state: The value of the title attribute cannot be changed");
    // State can be recorded through its definition and its applyState works when called directly,
    // but the definition itself refuses to apply.
    EXPECT_DEATH(cls->getStateAttributeDefinition()->applyChange(t.get(), Mode::fast()),
                 "Illegal state: The value of the state attribute cannot be changed");
}

TEST(ChangePaths, OptionalMembersAreLeftOutAndDefaultedOnRead)
{
    const SmartPtr<Track> t = newTrack();
    // The raw setters put values in place without going through a change path. The tag gets a
    // value so that its absence from the copy proves it was skipped, not merely unset.
    t->setTagRaw(someUUID());
    t->setArmedRaw(true);
    t->setPanRaw(-3);
    t->setSerialRaw(42);
    std::vector<uint8_t> bytes;
    t->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    SmartPtr<ostrel::core::ModelObject> read;
    // Reads into a new object, so every value checked below has come through the bytes or from the
    // defaults applied on reading.
    fixture()->getTrackClass()->readObjectFromBytes(read, bytes, ostrel::core::ReadOptions::DEFAULT);
    auto* copy = dynamic_cast<Track*>(read.get());
    // Stops here if the reader made another type, since the checks below dereference the pointer.
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->getArmed());
    EXPECT_EQ(copy->getPan(), -3);
    EXPECT_EQ(copy->getSerial(), 42);
    EXPECT_EQ(copy->getTag(), base::core::UUID()) << "optional: not written";
}

// Stands in for the engine's node manager: notes each posted message.
class RecordingNodeManager final : public ostrel::core::NodeMessageSink {
public:
    // The object is held as a plain pointer without ownership, so the posted object has to outlive
    // the checks; the argument is kept by value.
    struct Posted {
        ostrel::core::ModelObject* object;
        int32_t messageId;
        ostrel::core::NodeMessageArgument argument;
    };
    // Registers itself for as long as it lives, so it has to exist before the first forwarded
    // apply. The destructor sets the sink to null and does not restore an earlier one, so two of
    // these must not overlap.
    RecordingNodeManager() { ostrel::core::setNodeMessageSink(this); }
    ~RecordingNodeManager() override { ostrel::core::setNodeMessageSink(nullptr); }
    // A copy would clear the sink in its own destructor while the original still expects messages.
    RecordingNodeManager(const RecordingNodeManager&) = delete;
    RecordingNodeManager& operator=(const RecordingNodeManager&) = delete;

    void postToNode(ostrel::core::ModelObject* object, int32_t messageId,
                    const ostrel::core::NodeMessageArgument& argument) override
    {
        mPosted.push_back({object, messageId, argument});
    }
    std::vector<Posted> mPosted;
};

// Eight applies give four posts. The second arm, the second depth and the speed equal to its
// default change nothing, and volume is not forwarded at all.
TEST(ChangePaths, AForwardedApplyPostsOnlyWhenTheValueChanged)
{
    RecordingNodeManager nodes;
    RecordingStandIn recorder;
    const SmartPtr<Track> t = newTrack();
    recorder.serve(t.get());
    TrackClass* cls = fixture()->getTrackClass();
    using Kind = ostrel::core::NodeMessageArgument::Kind;

    // The first apply changes arm and posts; the second finds the value already stored and must
    // stay silent.
    cls->getArmAttributeDefinition()->applyChange(t.get(), true);
    cls->getArmAttributeDefinition()->applyChange(t.get(), true);
    cls->getDepthAttributeDefinition()->applyChange(t.get(), -1000);
    cls->getDepthAttributeDefinition()->applyChange(t.get(), -1000);
    // A float member, yet its message carries the value as a double, as the Kind check below
    // shows.
    cls->getTrimAttributeDefinition()->applyChange(t.get(), 0.5f);
    cls->getSpeedAttributeDefinition()->applyChange(t.get(), Mode::fast()); // the default: unchanged
    cls->getSpeedAttributeDefinition()->applyChange(t.get(), Mode::slow());
    cls->getVolumeAttributeDefinition()->applyChange(t.get(), 0.5); // applied, not forwarded

    // Asserted before the entries are indexed. Their order is that of the applies that changed
    // something: arm, depth, trim, speed.
    ASSERT_EQ(nodes.mPosted.size(), 4u);
    // Each message id is 0x40000000 plus a small number: 0xF2, which is 242, for arm, and 60, 61
    // and 62 for the others.
    EXPECT_EQ(nodes.mPosted[0].messageId, 0x400000F2);
    EXPECT_EQ(nodes.mPosted[0].argument.mKind, Kind::Bool);
    EXPECT_TRUE(nodes.mPosted[0].argument.mBool);
    EXPECT_EQ(nodes.mPosted[1].messageId, 0x40000000 + 60);
    // An integer member travels as an id, and a negative value such as -1000 must arrive
    // unchanged.
    EXPECT_EQ(nodes.mPosted[1].argument.mKind, Kind::Id);
    EXPECT_EQ(nodes.mPosted[1].argument.mId, -1000);
    EXPECT_EQ(nodes.mPosted[2].messageId, 0x40000000 + 61);
    EXPECT_EQ(nodes.mPosted[2].argument.mKind, Kind::Double);
    EXPECT_EQ(nodes.mPosted[2].argument.mDouble, 0.5);
    EXPECT_EQ(nodes.mPosted[3].messageId, 0x40000000 + 62);
    // An enum travels as the id of its value, in the same field as an integer.
    EXPECT_EQ(nodes.mPosted[3].argument.mId, 5) << "the value id of slow";
    for (const auto& p : nodes.mPosted)
        EXPECT_EQ(p.object, t.get());
    // The data class names each forwarded id, as the applies post it; the
    // engine's nodes take their ids from these constants.
    static_assert(Track::kForwardedArm == 0x400000F2);
    // Checked while compiling, so a changed constant stops the build. The run-time comparison
    // below then ties the same constants to what the applies really post.
    static_assert(Track::kForwardedDepth == 0x40000000 + 60);
    static_assert(Track::kForwardedTrim == 0x40000000 + 61);
    static_assert(Track::kForwardedSpeed == 0x40000000 + 62);
    EXPECT_EQ((std::array<int32_t, 4>{nodes.mPosted[0].messageId, nodes.mPosted[1].messageId,
                                      nodes.mPosted[2].messageId, nodes.mPosted[3].messageId}),
              (std::array<int32_t, 4>{Track::kForwardedArm, Track::kForwardedDepth, Track::kForwardedTrim,
                                      Track::kForwardedSpeed}));
    // Forwarding does not replace storing: the object holds the new values as well.
    EXPECT_TRUE(t->getArm());
    EXPECT_EQ(t->getDepth(), -1000);
    EXPECT_EQ(t->getSpeed(), Mode::slow());
    EXPECT_TRUE(recorder.mEntries.empty()) << "an apply records nothing";
}

// Real values compare ordered: only a value less or greater than the stored
// one changes it, so a NaN on either side (and -0 against 0) changes nothing,
// arrays element by element. The same holds for a forwarded apply, which
// then posts nothing.
TEST(ChangePaths, RealAppliesCompareOrdered)
{
    RecordingNodeManager nodes;
    const SmartPtr<Track> t = newTrack();
    TrackClass* cls = fixture()->getTrackClass();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();

    cls->getVolumeAttributeDefinition()->applyChange(t.get(), 0.5);
    cls->getVolumeAttributeDefinition()->applyChange(t.get(), nan);
    EXPECT_EQ(t->getVolume(), 0.5) << "NaN over 0.5";
    // NaN has to be put in raw, since an apply never lets it replace a number. The apply of 0.25
    // that follows is then neither less nor greater than NaN, and the NaN stays.
    t->setVolumeRaw(nan);
    cls->getVolumeAttributeDefinition()->applyChange(t.get(), 0.25);
    EXPECT_TRUE(std::isnan(t->getVolume())) << "0.25 over NaN";
    // Raw again, because no apply could replace the NaN left by the step before.
    t->setVolumeRaw(0.0);
    cls->getVolumeAttributeDefinition()->applyChange(t.get(), -0.0);
    // Looks at the sign bit because -0.0 == 0.0 is true, so an equality check could not tell
    // whether the zero had been replaced.
    EXPECT_FALSE(std::signbit(t->getVolume())) << "-0 over 0";
    // Infinity is ordered, greater than 0, so it is stored like any other larger value.
    cls->getVolumeAttributeDefinition()->applyChange(t.get(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(t->getVolume(), std::numeric_limits<double>::infinity());

    // The flag says whether the whole applied array replaces the stored one; there is no merging
    // of single elements.
    struct Case {
        const char* name;
        std::vector<float> stored, applied;
        bool changes;
    };
    // One ordered difference is enough to take over everything: {NaN, 2} over {0.5, 1} changes
    // because 2 > 1, and the NaN is then stored with it. With {NaN, 1} no element is less or
    // greater, so 0.5 stays. A different length is a change in itself.
    const std::vector<Case> arrays = {
        {"one element less", {0.5f, 1.0f}, {0.5f, 0.75f}, true},
        {"a NaN element", {0.5f, 1.0f}, {nanf, 1.0f}, false},
        {"over a NaN element", {nanf, 1.0f}, {0.5f, 1.0f}, false},
        {"a NaN element and one greater", {0.5f, 1.0f}, {nanf, 2.0f}, true},
        {"-0 over 0", {0.0f}, {-0.0f}, false},
        {"another length", {0.5f}, {0.5f, 0.5f}, true},
        {"empty over one", {0.5f}, {}, true},
    };
    for (const Case& c : arrays) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own raw values, so the result of the case before has no
        // influence.
        t->setPeaksRaw(c.stored);
        cls->getPeaksAttributeDefinition()->applyChange(t.get(), c.applied);
        const std::vector<float>& expected = c.changes ? c.applied : c.stored;
        // The sizes must agree before the loop reads both arrays by index.
        ASSERT_EQ(t->getPeaks().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // NaN is unequal even to itself and the two zeros compare equal, so NaN is tested with
            // isnan and the other values by equality and sign bit.
            EXPECT_TRUE(std::isnan(expected[i]) ? std::isnan(t->getPeaks()[i])
                                                : t->getPeaks()[i] == expected[i] &&
                                                      std::signbit(t->getPeaks()[i]) == std::signbit(expected[i]))
                << "element " << i;
        }
    }

    // trim starts at 0: NaN and -0 post nothing, 0.5 posts once, NaN again
    // leaves it.
    cls->getTrimAttributeDefinition()->applyChange(t.get(), nanf);
    cls->getTrimAttributeDefinition()->applyChange(t.get(), -0.0f);
    cls->getTrimAttributeDefinition()->applyChange(t.get(), 0.5f);
    cls->getTrimAttributeDefinition()->applyChange(t.get(), nanf);
    ASSERT_EQ(nodes.mPosted.size(), 1u);
    EXPECT_EQ(nodes.mPosted[0].messageId, 0x40000000 + 61);
    // 0.5 is exact in float and in double, so the widened value can be compared for equality.
    EXPECT_EQ(nodes.mPosted[0].argument.mDouble, 0.5);
    EXPECT_EQ(t->getTrim(), 0.5f);
}

} // namespace
