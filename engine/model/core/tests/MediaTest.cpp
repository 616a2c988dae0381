// The sample, file and sampler-resource model, the document state and the
// synth document: testing/data/media-model.json read into the engine's
// classes with the defaults filled, the refusals of reading, the classes
// that refuse instances, what the references count, the members that end
// the process when changed, and the synth document as a document of its
// own class.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/MediaDocuments.h"

#include "engine/model/core/media/EngineAudioFileReference.h"
#include "engine/model/core/media/SampleReferencePrimeLocation.h"
#include "engine/model/core/sampling/DocumentState.h"
#include "engine/model/core/sampling/MultisampleResource.h"
#include "engine/model/core/sampling/MultisampleZone.h"
#include "engine/model/core/sampling/SharedOnsetTimelines.h"
#include "engine/model/core/sampling/SingleSampleResource.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "testing/peer/Documents.h"
#include "zorva_core/ContainerFileReference.h"
#include "zorva_core/DeviceItemReference.h"
#include "zorva_core/DeviceItemReferenceClass.h"
#include "zorva_core/DirectDocumentObjectReference.h"
#include "zorva_core/DirectDocumentObjectReferenceClass.h"
#include "zorva_core/DocumentObjectReferenceClass.h"
#include "zorva_core/DocumentStateClass.h"
#include "zorva_core/FileChecksum.h"
#include "zorva_core/FileItemReferenceClass.h"
#include "zorva_core/FileReferenceClass.h"
#include "zorva_core/LoopMode.h"
#include "zorva_core/MachineSpecificFileLocation.h"
#include "zorva_core/MachineSpecificFileLocations.h"
#include "zorva_core/MediaManager.h"
#include "zorva_core/MultisampleZoneLogic.h"
#include "zorva_core/SampleReference.h"
#include "zorva_core/SampleReferenceHandle.h"
#include "zorva_core/SampleReferenceHandleClass.h"
#include "zorva_core/SamplerResourceClass.h"
#include "zorva_core/SimpleFileReference.h"
#include "zorva_core/SimpleFileReferenceClass.h"
#include "zorva_core/SynthDocument.h"
#include "zorva_core/SynthDocumentClass.h"
#include "zorva_core/ZorvaDocumentClass.h"
#include "zorva_core_test/TestHolder.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core_test::core;
using zrv::core_test::documents::object;
using zrv::core_test::documents::readAs;
using zrv::core_test::documents::readFailure;
using namespace zrv::core_test::media;

// With these options a required member that is missing makes the read fail. The refusal cases
// below pick them for that, and the range cases do without them.
ostrel::core::ReadOptions* const kStrict = ostrel::core::ReadOptions::DEFAULT;

// Gives null when the data cannot be read or does not hold the nine objects that Held counts, the
// latter with a failure of its own. An index into another list would pick the wrong objects, so
// the tests assert the result first. The returned pointer has to outlive the plain pointers taken
// from it.
SmartPtr<zrv::core_test::TestHolder> readModel()
{
    auto holder = readAs<zrv::core_test::TestHolder>(mediaModel());
    if (holder && holder->getObjectCount() != kHeldCount) {
        ADD_FAILURE() << "media-model.json holds " << holder->getObjectCount() << " objects";
        return nullptr;
    }
    return holder;
}

// Fetches an object by its index and checks its class. A wrong class is recorded as a failure but
// does not stop the test, and the result is then null, so callers assert it before they follow it.
template <typename T>
T* held(const SmartPtr<zrv::core_test::TestHolder>& holder, Held index)
{
    auto* typed = dynamic_cast<T*>(holder->getObject(index));
    EXPECT_NE(typed, nullptr) << "object " << index;
    return typed;
}

std::string text(const base::core::String& s) { return s.toStdString(); }

// --- reading --------------------------------------------------------------

TEST(Media, TheSampleAndFileReferencesReadWithTheirDefaults)
{
    const auto holder = readModel();
    ASSERT_NE(holder, nullptr);

    auto* container = held<zrv::core::ContainerFileReference>(holder, kContainer);
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->getFileItemReferenceCount(), 1u);
    // The getter returns a more general type than the tests need, so the cast both checks the
    // class that was built and gives access to its members. The same pattern is used for the other
    // nested objects.
    auto* kick = dynamic_cast<zrv::core::SampleReference*>(container->getFileItemReference(0));
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(text(kick->getName()), "Kick");
    // The item is tied to its file reference twice, by its file_reference member and by its
    // parent. Both must give the same object, for a container here and for a simple reference
    // further down.
    EXPECT_EQ(kick->getFileReference(), container) << "a plain pointer back to its file reference";
    EXPECT_EQ(kick->getParent(), container);
    EXPECT_EQ(text(kick->getLocalPlaybackPath()), "/samples/kick.wav?4096") << "stored as it stands";
    EXPECT_TRUE(kick->getIsWavetable());

    auto* simple = held<zrv::core::SimpleFileReference>(holder, kSimple);
    ASSERT_NE(simple, nullptr);
    auto* snare = dynamic_cast<zrv::core::SampleReference*>(simple->getFileItemReference());
    ASSERT_NE(snare, nullptr);
    EXPECT_EQ(snare->getFileReference(), simple);
    EXPECT_EQ(snare->getParent(), simple);
    // The snare leaves out what the kick sets, so it shows the defaults: a lookup id of -1, empty
    // strings and false. The kick above has a path and is a wavetable, which shows that given
    // values win over them.
    EXPECT_EQ(snare->getEngineLookupId(), -1);
    EXPECT_FALSE(snare->getIsBeingPreparedForPlayback());
    EXPECT_EQ(snare->getPlaybackErrorMessage().length(), 0);
    EXPECT_EQ(snare->getLocalPlaybackPath().length(), 0);
    EXPECT_FALSE(snare->getIsWavetable());

    auto* handle = held<zrv::core::SampleReferenceHandle>(holder, kHandle);
    ASSERT_NE(handle, nullptr);
    // Compared as pointers: the handle must lead to the very object that the container holds and
    // not to an equal copy.
    EXPECT_EQ(handle->getSampleReference(), kick);
    EXPECT_EQ(kick->getParent(), container) << "the handle counts the reference without containing it";

    auto* checksum = held<zrv::core::FileChecksum>(holder, kChecksum);
    ASSERT_NE(checksum, nullptr);
    // The checksum's bytes are signed. The data has both ends of their range, 127 and -128, so a
    // reader that took them as unsigned or cut them short would show here.
    EXPECT_EQ(checksum->getChecksum(), (std::vector<int8_t>{1, -2, 127, -128}));

    auto* locations = held<zrv::core::MachineSpecificFileLocations>(holder, kLocations);
    ASSERT_NE(locations, nullptr);
    ASSERT_EQ(locations->getFileLocationCount(), 2u);
    auto* here = dynamic_cast<zrv::core::MachineSpecificFileLocation*>(locations->getFileLocation(0));
    ASSERT_NE(here, nullptr);
    // The four strings are joined with spaces so that one comparison covers them all and a swap of
    // two members would show.
    EXPECT_EQ(text(here->getMachineName()) + " " + text(here->getMachineId()) + " " + text(here->getUserName()) + " " +
                  text(here->getAbsolutePath()),
              "studio m-1 ana /samples/kick.wav");
    // What is required of a location's strings is that they are there, not that they hold text.
    // Leaving one out is refused, as the reading test below shows.
    auto* empty = dynamic_cast<zrv::core::MachineSpecificFileLocation*>(locations->getFileLocation(1));
    ASSERT_NE(empty, nullptr) << "four empty strings are a valid location";
    EXPECT_EQ(empty->getAbsolutePath().length(), 0);

    // Both references lead to objects that live elsewhere in the holder. The direct one gives the
    // checksum, and the device item reference gives the first file location, which is not in the
    // holder's own list but inside the locations object.
    EXPECT_EQ(held<zrv::core::DirectDocumentObjectReference>(holder, kDirect)->getReferencedObject(), checksum);
    EXPECT_EQ(held<zrv::core::DeviceItemReference>(holder, kDeviceItem)->getItem(), here);
}

TEST(Media, TheMediaManagerAndTheDocumentStateAreMembersOfTheDocument)
{
    const auto holder = readModel();
    ASSERT_NE(holder, nullptr);
    auto* synth = held<zrv::core::SynthDocument>(holder, kSynth);
    ASSERT_NE(synth, nullptr);
    auto* manager = dynamic_cast<zrv::core::MediaManager*>(synth->getMediaManager());
    ASSERT_NE(manager, nullptr);
    // The data has no preview media manager. The member is then null, and no empty manager is made
    // for it.
    EXPECT_EQ(synth->getPreviewMediaManager(), nullptr);
    ASSERT_EQ(manager->getEngineAudioFileReferenceCount(), 1u);
    auto* file = dynamic_cast<zrv::core::EngineAudioFileReference*>(manager->getEngineAudioFileReference(0));
    ASSERT_NE(file, nullptr);
    // The 7 comes from the data and is not the -1 that a sample reference has when its lookup id
    // is left out.
    EXPECT_EQ(file->getEngineLookupId(), 7);
    // The question mark stands in the middle of this path, followed by more than digits. The model
    // keeps the string whole, just as it keeps the prime location's path that ends in "?4096".
    EXPECT_EQ(text(file->getLocalPlaybackPath()), "/samples/take?1.wav");
    ASSERT_EQ(manager->getPrimeLocationCount(), 1u);
    auto* prime = dynamic_cast<zrv::core::SampleReferencePrimeLocation*>(manager->getPrimeLocation(0));
    ASSERT_NE(prime, nullptr);
    EXPECT_EQ(text(prime->getLocalPlaybackPath()), "/samples/loop.wav?4096");
    EXPECT_EQ(prime->getInterleavedBlockRanges(), (std::vector<int32_t>{2, 4, 7, 7}));
    EXPECT_EQ(prime->getParent(), manager);

    auto* state = dynamic_cast<zrv::core::DocumentState*>(synth->getDocumentState());
    ASSERT_NE(state, nullptr);
    auto* onsets = dynamic_cast<zrv::core::SharedOnsetTimelines*>(state->getSharedOnsetTimelines());
    ASSERT_NE(onsets, nullptr);
    EXPECT_EQ(onsets->getParent(), state);
    // The timelines object exists although it has no timelines, so an empty one is told apart from
    // a null member.
    EXPECT_EQ(onsets->getTimelineCount(), 0u);
}

TEST(Media, TheSamplerResourcesReadWithTheirDefaults)
{
    const auto holder = readModel();
    ASSERT_NE(holder, nullptr);
    auto* multi = held<zrv::core::MultisampleResource>(holder, kMultisample);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(text(multi->getName()), "Init");
    EXPECT_EQ(text(multi->getCreator()), "ana");
    // A length is not negative, so a sum of zero means that the category, the keywords and the
    // description are all empty.
    EXPECT_EQ(multi->getCategory().length() + multi->getKeywords().length() + multi->getDescription().length(), 0);
    ASSERT_EQ(multi->getZoneCount(), 1u);
    auto* zone = dynamic_cast<zrv::core::MultisampleZone*>(multi->getZone(0));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->getParent(), multi);
    // Read in pairs of low and high: keys 36 to 48 from the data, then velocity 1 to 127 and
    // select 0 to 127 from the defaults. The lowest velocity is 1 and not 0, unlike the lowest
    // select.
    EXPECT_EQ(std::vector<int32_t>({zone->getLowKey(), zone->getHighKey(), zone->getLowVelocity(),
                                    zone->getHighVelocity(), zone->getLowSelect(), zone->getHighSelect()}),
              (std::vector<int32_t>{36, 48, 1, 127, 0, 127}));
    // The same order as above, now for the crossfades. The high key's 128 is given in the data,
    // and the other five are the default 0.
    EXPECT_EQ(std::vector<int32_t>({zone->getLowKeyCf(), zone->getHighKeyCf(), zone->getLowVelocityCf(),
                                    zone->getHighVelocityCf(), zone->getLowSelectCf(), zone->getHighSelectCf()}),
              (std::vector<int32_t>{0, 128, 0, 0, 0, 0}))
        << "a crossfade of 128 fits its field";
    EXPECT_FALSE(zone->getIsMuted());
    EXPECT_EQ(zone->getZoneLogic(), zrv::core::MultisampleZoneLogic::always_play());
    EXPECT_EQ(zone->getZoneParameter1() + zone->getZoneParameter2() + zone->getZoneParameter3(), 0.0);

    auto* sample = dynamic_cast<zrv::core::SingleSampleResource*>(zone->getResource());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->getParent(), zone);
    EXPECT_EQ(sample->getRootKey(), 60);
    EXPECT_EQ(sample->getGainDb(), 0.0);
    // The fine tune is given in the data, while the root key, the gain and the loop mode around it
    // are defaults. A value read into the wrong member would show up here.
    EXPECT_EQ(sample->getFineTune(), -12.5);
    EXPECT_EQ(sample->getLoopMode(), zrv::core::LoopMode::off());
    EXPECT_FALSE(sample->getReverse());
    EXPECT_EQ(sample->getLocalPlaybackPath().length(), 0);
    EXPECT_EQ(sample->getLocalPlaybackPathFileOffset(), 0);
    EXPECT_EQ(sample->getLoopCrossfadeLength() + sample->getKeytrack() + sample->getSampleStart() +
                  sample->getSampleEnd() + sample->getLoopStart() + sample->getLoopEnd(),
              0.0);
    EXPECT_EQ(sample->getEngineSharedMemoryHelper(), nullptr);
}

// A zone over a sample with its defaults, the caller's members after.
std::string zone(const std::string& members)
{
    // The zone has the object id 1 and its sample 2, so the ids in the text stay distinct. A comma
    // is put before the caller's members, so at least one must be passed.
    return object("zorva_core.multisample_zone(536)", 1,
                  R"js("resource(1893)" : )js" + object("zorva_core.single_sample_resource(534)", 2, "") + ", " +
                      members);
}

std::string sample(const std::string& members) { return object("zorva_core.single_sample_resource(534)", 1, members); }

// Both keys are required of a zone. The cases put them in front of the member under test, so that
// a refusal comes from that member's value and not from a missing key.
const char* const kKeys = R"js("low_key(1894)" : 0, "high_key(1895)" : 127)js";

// Values outside a member's range, nulls where none is allowed and missing
// required members are refused; the bounds themselves are kept.
TEST(Media, ReadingRefusesWhatTheTablesDoNotAllow)
{
    // The failure is what readFailure is expected to return: "none" when the text is read, the
    // exception's name for a bad value or a null, and the whole message for a missing member.
    struct Case {
        std::string name;
        std::string json;
        std::string failure;
        ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES;
    };
    // Builds the full message, so a case also checks which member and which class are named. For
    // low_key and multisample_zone it ends in "property low_key in class
    // zorva_core.multisample_zone not found."
    const auto missing = [](const char* key, const char* cls) {
        return std::string("MissingPropertyException: Required property ") + key + " in class zorva_core." + cls +
               " not found.";
    };
    // The two arrays run in the same order, because the loop below uses one index to leave out a
    // member and to name it in the expected message.
    const std::string fourStrings[] = {R"js("machine_name(56)" : "a")js", R"js("machine_id(1229)" : "b")js",
                                       R"js("user_name(58)" : "c")js", R"js("absolute_path(59)" : "d")js"};
    const char* const fourKeys[] = {"machine_name", "machine_id", "user_name", "absolute_path"};
    // Where a bound is tested from both sides, the last good value and the first bad one stand as
    // two cases: 128 and 129 for a key crossfade, 127 and 128 for a root key. A device item
    // reference is special: a null item is refused, but an item that is left out is accepted even
    // with the strict options.
    std::vector<Case> cases = {
        {"a zone's key crossfade 128", zone(std::string(kKeys) + R"js(, "low_key_cf(3992)" : 128)js"), "none"},
        {"a zone's key crossfade 129", zone(std::string(kKeys) + R"js(, "low_key_cf(3992)" : 129)js"),
         "ValueOutOfRangeException"},
        {"a zone's select crossfade -1", zone(std::string(kKeys) + R"js(, "high_select_cf(7275)" : -1)js"),
         "ValueOutOfRangeException"},
        {"a zone's velocity 0", zone(std::string(kKeys) + R"js(, "low_velocity(1896)" : 0)js"),
         "ValueOutOfRangeException"},
        {"a zone's velocity 127", zone(std::string(kKeys) + R"js(, "high_velocity(1897)" : 127)js"), "none"},
        {"a zone's key 128", zone(R"js("low_key(1894)" : 0, "high_key(1895)" : 128)js"), "ValueOutOfRangeException"},
        {"a zone's select 128", zone(std::string(kKeys) + R"js(, "high_select(7273)" : 128)js"),
         "ValueOutOfRangeException"},
        {"a zone's parameter 1.5", zone(std::string(kKeys) + R"js(, "zone_parameter_2(9892)" : 1.5)js"),
         "ValueOutOfRangeException"},
        {"a zone without low_key, strict", zone(R"js("high_key(1895)" : 127)js"),
         missing("low_key", "multisample_zone"), kStrict},
        {"a zone without high_key, strict", zone(R"js("low_key(1894)" : 0)js"), missing("high_key", "multisample_zone"),
         kStrict},
        {"a zone without its sample", object("zorva_core.multisample_zone(536)", 1, kKeys),
         missing("resource", "multisample_zone"), kStrict},
        {"a root key 127", sample(R"js("root_key(1872)" : 127)js"), "none"},
        {"a root key 128", sample(R"js("root_key(1872)" : 128)js"), "ValueOutOfRangeException"},
        {"a gain of 24.5 dB", sample(R"js("gain_db(2472)" : 24.5)js"), "ValueOutOfRangeException"},
        {"a crossfade length of 1.5", sample(R"js("loop_crossfade_length(1877)" : 1.5)js"), "ValueOutOfRangeException"},
        {"a negative sample start", sample(R"js("sample_start(1873)" : -1.0)js"), "ValueOutOfRangeException"},
        {"a file checksum without checksum, strict", object("zorva_core.file_checksum(482)", 1, ""),
         missing("checksum", "file_checksum"), kStrict},
        {"a prime location without block ranges, strict",
         object("zorva_core.sample_reference_prime_location(839)", 1, R"js("local_playback_path(4046)" : "a.wav")js"),
         missing("interleaved_block_ranges", "sample_reference_prime_location"), kStrict},
        {"an audio file reference without its path, strict",
         object("zorva_core.engine_audio_file_reference(1877)", 1, R"js("engine_lookup_id(6642)" : 1)js"),
         missing("local_playback_path", "engine_audio_file_reference"), kStrict},
        {"a file item without name, strict",
         object("zorva_core.simple_file_reference(1191)", 1,
                R"js("file_item_reference(4765)" : )js" + object("zorva_core.sample_reference(1193)", 2,
                                                                 R"js("file_reference(4766)" : { object_ref : 1 })js")),
         missing("name", "sample_reference"), kStrict},
        {"a file item of no file reference",
         object("zorva_core.sample_reference(1193)", 1, R"js("name(4767)" : "a", "file_reference(4766)" : null)js"),
         "NullValueNotAllowedException"},
        {"a device item reference with an empty item",
         object("zorva_core.device_item_reference(1400)", 1, R"js("item(5196)" : null)js"),
         "NullValueNotAllowedException"},
        {"a device item reference without its item, strict", object("zorva_core.device_item_reference(1400)", 1, ""),
         "none", kStrict},
        {"a handle of no sample",
         object("zorva_core.sample_reference_handle(475)", 1, R"js("sample_reference(1204)" : null)js"),
         "NullValueNotAllowedException"},
    };
    // Leaves out one of the four strings in turn. With left at 1 the members are machine_name,
    // user_name and absolute_path, and the message must name machine_id. The comma goes in only
    // once there is a member before it, so leaving out the first string gives no leading comma.
    for (size_t left = 0; left < 4; ++left) {
        std::string members;
        for (size_t i = 0; i < 4; ++i)
            if (i != left)
                members += (members.empty() ? "" : ", ") + fourStrings[i];
        cases.push_back({std::string("a file location without ") + fourKeys[left],
                         object("zorva_core.machine_specific_file_location(42)", 1, members),
                         missing(fourKeys[left], "machine_specific_file_location"), kStrict});
    }
    // An expectation and not an assertion, so one wrong case does not hide those after it. The
    // name tells which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.json, c.options), c.failure) << c.name;
}

TEST(Media, AbstractClassesRefuseInstances)
{
    auto* c = core();
    zrv::core_test::expectNoInstances({c->getFileItemReferenceClass(), c->getFileReferenceClass(),
                                       c->getDocumentObjectReferenceClass(), c->getSamplerResourceClass()});
}

// A direct reference holds a count on its object, a device item reference
// none; both leave the object where it is.
TEST(Media, OnlyTheDirectReferenceCountsItsObject)
{
    const auto holder = readModel();
    ASSERT_NE(holder, nullptr);
    // The smart pointers keep the checksum and the location alive while their holders are taken
    // away. Each adds a count of its own, which is in the number taken before as well as in the
    // one after and so does not disturb the comparison.
    SmartPtr<ModelObject> checksum(holder->getObject(kChecksum));
    auto* locations = held<zrv::core::MachineSpecificFileLocations>(holder, kLocations);
    ASSERT_NE(locations, nullptr);
    SmartPtr<ModelObject> here(locations->getFileLocation(0));
    // Taken while both references still exist, so that the difference after a removal is the count
    // that the removed reference held.
    const int32_t checksumCount = checksum->getRefCount(), hereCount = here->getRefCount();

    // Both are fetched before anything is removed, while the indexes of Held still fit the list.
    SmartPtr<ModelObject> direct(holder->getObject(kDirect));
    SmartPtr<ModelObject> item(holder->getObject(kDeviceItem));
    holder->removeObject(direct.get(), kDirect, false);
    // The holder has let go of the reference, and this drops the test's own count on it. It takes
    // the reference's destruction to give back the count on the checksum, so the check has to come
    // after this line.
    direct = nullptr;
    EXPECT_EQ(checksum->getRefCount(), checksumCount - 1);
    // The index is kDirect on purpose: with the direct reference gone, the device item reference
    // has moved down from 7 to 6.
    holder->removeObject(item.get(), kDirect, false);
    item = nullptr;
    EXPECT_EQ(here->getRefCount(), hereCount);
    EXPECT_EQ(here->getParent(), locations);
}

// The members given at creation, and the handle's sample reference on the
// engine's side, end the process when changed (the link refuses such
// changes from the peer before they get here).
TEST(MediaDeathTest, FixedAndUnsettableMembersEndTheProcessWhenChanged)
{
    // EXPECT_DEATH runs its statement in a child process. The model here is not touched by it, so
    // one reading serves the four checks.
    const auto holder = readModel();
    ASSERT_NE(holder, nullptr);
    auto* c = core();
    auto* handle = held<zrv::core::SampleReferenceHandle>(holder, kHandle);
    auto* simple = held<zrv::core::SimpleFileReference>(holder, kSimple);
    auto* direct = held<zrv::core::DirectDocumentObjectReference>(holder, kDirect);
    auto* state = dynamic_cast<ModelObject*>(held<zrv::core::SynthDocument>(holder, kSynth)->getDocumentState());
    ASSERT_NE(state, nullptr);
    // The handle is given the reference that it already has, and the process ends all the same: it
    // is the attempt to set the member that is refused, whatever the value.
    EXPECT_DEATH(c->getSampleReferenceHandleClass()->getSampleReferenceRelationshipDefinition()->setAndRecord(
                     handle, handle->getSampleReference()),
                 "Illegal state: sample_reference is not settable");
    // This goes in by applyChange, where the cases around it that use setAndRecord record a change
    // of the engine's own. A fixed member refuses both ways.
    EXPECT_DEATH(
        c->getSimpleFileReferenceClass()->getFileItemReferenceRelationshipDefinition()->applyChange(simple, nullptr),
        "Illegal state: file_item_reference is not settable");
    EXPECT_DEATH(c->getDirectDocumentObjectReferenceClass()->getReferencedObjectRelationshipDefinition()->setAndRecord(
                     direct, simple),
                 "Illegal state: referenced_object is not settable");
    EXPECT_DEATH(
        c->getDocumentStateClass()->getSharedOnsetTimelinesRelationshipDefinition()->applyChange(state, nullptr),
        "Illegal state: shared_onset_timelines is not settable");
}

// --- the synth document -----------------------------------------------------

TEST(Media, TheSynthDocumentIsADocumentOfItsOwnClass)
{
    auto* definition = core()->getSynthDocumentClass();
    EXPECT_EQ(definition->getClassId(), 3520);
    // Class definitions are compared by pointer here and below, so the core must give the same
    // definition object each time it is asked.
    EXPECT_EQ(definition->getSuperclass(), core()->getZorvaDocumentClass());
    EXPECT_FALSE(definition->isAbstract());
    // Exactly the document's members.
    EXPECT_EQ(definition->getProperties().size(), core()->getZorvaDocumentClass()->getProperties().size());
    EXPECT_EQ(definition->getOperations().size(), core()->getZorvaDocumentClass()->getOperations().size());
    // An instance made from the definition must be the engine's own class for the synth document.
    // The second cast shows that it is the engine's document too, so code written for documents
    // can take it.
    const SmartPtr<ModelObject> made(definition->createInstance());
    EXPECT_NE(dynamic_cast<zrv::core::SynthDocument*>(made.get()), nullptr);
    EXPECT_NE(dynamic_cast<zrv::core::ZorvaDocument*>(made.get()), nullptr) << "the engine's document class";

    const auto holder = readModel();
    ASSERT_NE(holder, nullptr);
    auto* synth = held<zrv::core::SynthDocument>(holder, kSynth);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->getClassDefinition(), definition);
    EXPECT_EQ(text(synth->getProjectDirPath()), "/home/user/Songs/Synth");
    EXPECT_TRUE(synth->getSoloAsCue());

    // It writes every member of a document: the same data read as a
    // zorva_document writes the same text under the other class.
    const std::string written = standin::toJSON(synth);
    const std::string synthClass = "zorva_core.synth_document(3520)", documentClass = "zorva_core.zorva_document(46)";
    ASSERT_NE(written.find(synthClass), std::string::npos) << written;
    // The class name in the text is the one thing that is changed, and only where it first
    // appears. The rest of the data is the same, so the document is still found at the index
    // kSynth.
    std::string asDocument = mediaModel();
    asDocument.replace(asDocument.find(synthClass), synthClass.size(), documentClass);
    const auto documents = readAs<zrv::core_test::TestHolder>(asDocument);
    ASSERT_NE(documents, nullptr);
    auto* document = documents->getObject(kSynth);
    EXPECT_EQ(document->getClassDefinition(), core()->getZorvaDocumentClass());
    // Reading goes by the class named in the text: the same members under the other name give a
    // plain document and not a synth document.
    EXPECT_EQ(dynamic_cast<zrv::core::SynthDocument*>(document), nullptr);
    std::string expected = standin::toJSON(document);
    // The class name is put back before the texts are compared, as it is the one place where they
    // may differ. Any other difference would mean that a member is written for one class and not
    // for the other.
    expected.replace(expected.find(documentClass), documentClass.size(), synthClass);
    EXPECT_EQ(written, expected);

    // Written and read back in the compact encoding, it keeps its class and
    // every member.
    std::vector<uint8_t> bytes;
    synth->writeToBytes(bytes, ostrel::core::WriteOptions::ALL_PROPERTIES);
    SmartPtr<ModelObject> read;
    // The bytes are read through the definition of the superclass, and a synth document still
    // comes out. The class is therefore taken from the bytes and not from the definition that does
    // the reading.
    core()->getZorvaDocumentClass()->readObjectFromBytes(read, bytes, ostrel::core::ReadOptions::ALL_PROPERTIES);
    ASSERT_NE(dynamic_cast<zrv::core::SynthDocument*>(read.get()), nullptr);
    // Compared with the text from before the round trip, so a member lost or changed in the bytes
    // would show as a difference.
    EXPECT_EQ(standin::toJSON(read.get()), written);
}

} // namespace
