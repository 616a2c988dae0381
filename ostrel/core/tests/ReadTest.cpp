// Reading object graphs through a scripted input: the reading driver of the
// class definitions and the relationship readers.
#include "ostrel/core/registry/ClassDefinition.h"

#include "RecordingListener.h"
#include "ScriptedInput.h"
#include "testing/ostrel_model/CompactSamples.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using base::core::UUID;
using io::testing::Script;
using io::testing::ScriptedInput;
using io::testing::Step;
namespace schema = test_schema;

// A document without a UUID is refused as incomplete, so the scripted documents carry this one,
// except where that refusal is tested.
const UUID kUuid = UUID::fromString("01234567-89ab-cdef-0123-456789abcdef");

ClassDefinition* trackClass() { return schema::module()->getTrackClass(); }

// The scripted graph: project 1 { document 2 { tracks [track 3, track 4],
// template_track -> 4, selected_track -> 3, marked_tracks [3, 4],
// shared_tracks -> 4 (a single item, no list) } }.
Script projectScript()
{
    Script s;
    // begin takes the class id: 16 is project, 17 document, 18 track. Objects are numbered from 1
    // in the order in which they begin, and references use these numbers. The managed_object_ID
    // values happen to equal them here but are plain data; other scripts leave them out and refer
    // to objects all the same.
    s.begin(16).int32("managed_object_ID", 14, 1).object("document", 17);
    s.begin(17).int32("managed_object_ID", 14, 2).uuid("UUID", 15, kUuid).beginList("tracks", 40);
    s.itemObject().begin(18).int32("managed_object_ID", 14, 3).string("name", 20, "a").end();
    s.itemObject().begin(18).int32("managed_object_ID", 14, 4).end();
    s.endList();
    s.reference("template_track", 43, 4).reference("selected_track", 41, 3);
    s.beginList("marked_tracks", 42).itemReference(3).itemReference(4).endList();
    s.reference("shared_tracks", 44, 4);
    // Closes the document and then the property that holds it; the last end closes the project.
    s.end().endProperty();
    return s.end();
}

TEST(Read, AnObjectGraphWithBackReferences)
{
    // The log is shared by the tests and keeps growing, so each test that compares it clears it
    // first.
    schema::testLog().clear();
    SmartPtr<ModelObject> out;
    const SmartPtr<ScriptedInput> input = projectScript().input();
    schema::module()->getProjectClass()->readObject(out, input.get(), ReadOptions::ALL_PROPERTIES);
    EXPECT_EQ(input->remaining(), 0u);
    auto* project = dynamic_cast<schema::Project*>(out.get());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->getObjectId(), 1);
    schema::Document* document = project->getDocument();
    ASSERT_NE(document, nullptr);
    UUID uuid;
    document->getUUID(uuid);
    EXPECT_EQ(uuid, kUuid);
    ASSERT_EQ(document->getTrackCount(), 2u);
    schema::Track* a = document->getTrack(0);
    schema::Track* b = document->getTrack(1);
    EXPECT_EQ(a->getName(), "a");
    EXPECT_EQ(b->getName(), "new") << "left out: the default";
    EXPECT_EQ(document->getTemplateTrack(), b);
    EXPECT_EQ(document->getSelectedTrack(), a);
    EXPECT_EQ(document->markedTracks().getItems(), (std::vector<ModelObject*>{a, b}));
    EXPECT_EQ(document->sharedTracks().getItems(), std::vector<ModelObject*>{b});
    EXPECT_EQ(a->getParent(), document);
    EXPECT_EQ(document->getParent(), project);
    EXPECT_EQ(project->getParent(), nullptr);
    // Containment and shared references count; weak ones do not.
    EXPECT_EQ(a->getRefCount(), 1);
    // b is counted by tracks, template_track and shared_tracks, which makes 3; its place in
    // marked_tracks adds nothing. a is named by selected_track and marked_tracks as well, but only
    // its container counts. The raw pointers in this test add no reference.
    EXPECT_EQ(b->getRefCount(), 3);
    // An object reports its read once its contents are complete, so the tracks come before their
    // document and the project comes last.
    EXPECT_EQ(schema::testLog(),
              (std::vector<std::string>{"track3 read", "track4 read", "document2 read", "project1 read"}));
}

TEST(Read, AFreshTreeAnnouncesItsAttachmentsDeepestFirst)
{
    schema::testLog().clear();
    // Makes projects want their descendants for as long as this object lives.
    const schema::WantsDescendants<schema::Project> projectsWant;
    SmartPtr<ModelObject> out;
    // The temporary input is destroyed at the end of the full expression, after readObject has
    // returned, so passing its raw pointer is enough.
    schema::module()->getProjectClass()->readObject(out, projectScript().input().get(), ReadOptions::ALL_PROPERTIES);
    // The log begins with one read line for each of the four objects, so the attachments start at
    // index 4. They are announced only after the whole tree has been read.
    const std::vector<std::string> attached(schema::testLog().begin() + 4, schema::testLog().end());
    EXPECT_EQ(attached, (std::vector<std::string>{"track3 attached to project1", "track4 attached to project1",
                                                  "document2 attached to project1"}));
}

// The "attached to" lines of the test log.
std::vector<std::string> attachmentLines()
{
    std::vector<std::string> lines;
    // Lines such as "track3 read" lack the searched text, so just the attachments remain, in the
    // order in which they were logged.
    for (const std::string& line : schema::testLog())
        if (line.find(" attached to ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// A read announces attachments to whichever objects of the tree want them,
// at any depth, and skips the walk only when none does: through the general
// reader (scripted) and the compact reader of a byte vector (its fixed
// property plans).
TEST(Read, AttachmentsAreAnnouncedToEveryObjectThatWantsThemAndOnlyThen)
{
    const compact_samples::Graph<schema::Project> sample = compact_samples::makeSampleProject();
    std::vector<uint8_t> bytes;
    // Written once, before any object wants descendants, and read again by each block below.
    sample->writeToBytes(bytes, WriteOptions::DEFAULT);
    // Runs both readers and returns their attachment lines as a pair, scripted first. The log is
    // cleared before each read so that the two results do not mix, and out is reused, so the
    // compact result replaces the scripted tree.
    const auto readBoth = [&bytes] {
        std::vector<std::string> lines;
        SmartPtr<ModelObject> out;
        schema::testLog().clear();
        schema::module()->getProjectClass()->readObject(out, projectScript().input().get(),
                                                        ReadOptions::ALL_PROPERTIES);
        lines = attachmentLines();
        schema::testLog().clear();
        schema::module()->getProjectClass()->readObjectFromBytes(out, bytes, ReadOptions::DEFAULT);
        const std::vector<std::string> fromBytes = attachmentLines();
        // What a walk over the read tree announces: the same lines.
        schema::testLog().clear();
        out->announceAttachments();
        EXPECT_EQ(fromBytes, attachmentLines());
        compact_samples::releaseSharedTargets(out.get());
        return std::make_pair(lines, fromBytes);
    };
    {
        SCOPED_TRACE("no object wants them");
        const auto [scripted, compact] = readBoth();
        EXPECT_TRUE(scripted.empty());
        EXPECT_TRUE(compact.empty());
    }
    {
        SCOPED_TRACE("the documents below the root");
        const schema::WantsDescendants<schema::Document> documentsWant;
        const auto [scripted, compact] = readBoth();
        // An object hears only of what lies below it. The line for document2 itself is absent
        // because its project does not want descendants here.
        EXPECT_EQ(scripted, (std::vector<std::string>{"track3 attached to document2", "track4 attached to document2"}));
        // Presence is enough at this point: readBoth has already compared the exact lines with
        // those of a walk over the tree.
        EXPECT_FALSE(compact.empty());
    }
    {
        SCOPED_TRACE("the tracks, deeper");
        // The guard of the block before has ended, so documents no longer want descendants, which
        // is why the scripted read is expected to be silent.
        const schema::WantsDescendants<schema::Track> tracksWant;
        const auto [scripted, compact] = readBoth();
        EXPECT_TRUE(scripted.empty()) << "the scripted tracks hold nothing";
        EXPECT_FALSE(compact.empty()) << "the sample's tracks hold devices";
    }
}

TEST(Read, LeftOutPropertiesTakeTheirDefaultsAndRequiredOnesAreMissed)
{
    SmartPtr<ModelObject> out;
    // A track with no properties at all is accepted, since it has none that must be present;
    // channel becomes 1 and shade red.
    schema::module()->getTrackClass()->readObject(out, Script().begin(18).end().input().get(), ReadOptions::DEFAULT);
    auto* track = static_cast<schema::Track*>(out.get());
    EXPECT_EQ(track->getChannel(), 1);
    EXPECT_EQ(track->getShade(), schema::Colour::red());

    // The whole object is consumed before the missing property is reported.
    const SmartPtr<ScriptedInput> input = Script().begin(17).int32("managed_object_ID", 14, 2).end().input();
    try {
        schema::module()->getDocumentClass()->readObject(out, input.get(), ReadOptions::DEFAULT);
        ADD_FAILURE() << "read";
    } catch (const MissingPropertyException& e) {
        EXPECT_EQ(e.getMessage(), "Required property UUID in class ostrel_test.document not found.");
        EXPECT_EQ(input->remaining(), 0u);
    }
    // out still held the track from the first read, so an empty pointer here shows that a failed
    // read clears it and does not leave the old object behind.
    EXPECT_FALSE(out) << "a failed read gives no object";
}

TEST(Read, OptionalPropertiesAreReadOnlyWhenTheOptionsAcceptThem)
{
    for (ReadOptions* options : {ReadOptions::DEFAULT, ReadOptions::ALL_PROPERTIES}) {
        SmartPtr<ModelObject> out;
        const SmartPtr<ScriptedInput> input =
            Script().begin(18).int32("managed_object_ID", 14, 5).string("comment", 28, "hi").end().input();
        trackClass()->readObject(out, input.get(), options);
        EXPECT_EQ(input->remaining(), 0u) << "skipped values are consumed";
        auto* track = static_cast<schema::Track*>(out.get());
        const bool all = options == ReadOptions::ALL_PROPERTIES;
        // Both scripted properties are optional. DEFAULT consumes them without storing, so the id
        // stays 0 and the comment stays String().
        EXPECT_EQ(track->getObjectId(), all ? 5 : 0);
        EXPECT_EQ(track->getComment(), all ? String("hi") : String());
    }
}

// A bus with its two inputs and its output inline, then the spare as the
// case gives it: left out, null or a track.
enum class Spare { LeftOut, Null, Track };

Script busScript(bool withOutput, Spare spare)
{
    Script s;
    // Two inputs are given because a bus refuses a list value with only one, and the cases below
    // are to fail over output or spare alone.
    s.begin(22).int32("managed_object_ID", 14, 1).beginList("inputs", 70);
    s.itemObject().begin(18).end();
    s.itemObject().begin(18).end();
    s.endList();
    if (withOutput)
        s.object("output", 71).begin(18).end().endProperty();
    if (spare == Spare::Null)
        s.null("spare", 72);
    else if (spare == Spare::Track)
        s.object("spare", 72).begin(18).end().endProperty();
    return s.end();
}

TEST(Read, AnOptionalOneToOneThatAllowsNoNullMayBeLeftOutButNotNull)
{
    ClassDefinition* busClass = schema::module()->getBusClass();
    // The two relationships differ in this flag, which decides whether leaving one out is an
    // error.
    EXPECT_TRUE(schema::member<RelationshipDefinition>(busClass, "output")->isRequired());
    EXPECT_FALSE(schema::member<RelationshipDefinition>(busClass, "spare")->isRequired());

    struct Case {
        bool withOutput;
        Spare spare;
        ReadOptions* options;
        // Null where the read is expected to succeed.
        const char* failure;
    };
    // Being left out and being null are separate questions. A spare that is left out passes under
    // both options, an explicit null is refused, and a missing output fails under both options,
    // whatever the spare is.
    const Case cases[] = {
        {true, Spare::LeftOut, ReadOptions::ALL_PROPERTIES, nullptr},
        {true, Spare::LeftOut, ReadOptions::DEFAULT, nullptr},
        {true, Spare::Track, ReadOptions::ALL_PROPERTIES, nullptr},
        {true, Spare::Null, ReadOptions::ALL_PROPERTIES, "NullValueNotAllowedException"},
        {false, Spare::Track, ReadOptions::ALL_PROPERTIES, "MissingPropertyException"},
        {false, Spare::LeftOut, ReadOptions::DEFAULT, "MissingPropertyException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.withOutput << ", spare " << static_cast<int>(c.spare)
                                        << ", all " << (c.options == ReadOptions::ALL_PROPERTIES));
        SmartPtr<ModelObject> out;
        // Stays "none" when nothing is thrown, so one comparison covers both the failing and the
        // succeeding cases.
        std::string failure = "none";
        try {
            busClass->readObject(out, busScript(c.withOutput, c.spare).input().get(), c.options);
        } catch (const NullValueNotAllowedException&) {
            failure = "NullValueNotAllowedException";
        } catch (const MissingPropertyException& e) {
            failure = "MissingPropertyException";
            EXPECT_EQ(e.getMessage().toStdString(), "Required property output in class ostrel_test.bus not found.");
        }
        EXPECT_EQ(failure, c.failure ? c.failure : "none");
        // After a failure there is no bus to look at.
        if (c.failure)
            continue;
        auto* bus = static_cast<schema::Bus*>(out.get());
        ASSERT_NE(bus, nullptr);
        EXPECT_NE(bus->getOutput(), nullptr);
        // The spare is optional, so a scripted track is stored only under ALL_PROPERTIES. Without
        // a stored spare, getSpare gives null.
        const bool spareRead = c.spare == Spare::Track && c.options == ReadOptions::ALL_PROPERTIES;
        EXPECT_EQ(bus->getSpare() != nullptr, spareRead);
    }
}

TEST(Read, PropertiesAreFoundByIdElseByName)
{
    SmartPtr<ModelObject> out;
    // Id 22 selects channel although the name says "anything", and stores 3. With id 0 the name
    // decides, so "channel" is found again and 4 replaces the 3.
    trackClass()->readObject(out,
                             Script().begin(18).int32("anything", 22, 3).int32("channel", 0, 4).end().input().get(),
                             ReadOptions::DEFAULT);
    // The id finds channel first; the name then finds it again.
    EXPECT_EQ(static_cast<schema::Track*>(out.get())->getChannel(), 4);
    // Id 99 is not 0, so it is final even though the name would fit: the value 3 is dropped and
    // channel takes its default of 1.
    trackClass()->readObject(out, Script().begin(18).int32("channel", 99, 3).end().input().get(), ReadOptions::DEFAULT);
    EXPECT_EQ(static_cast<schema::Track*>(out.get())->getChannel(), 1) << "an unknown id is not looked up by name";
}

TEST(Read, PropertiesInAnyOrderKeepTheirValuesAndOnlyThoseLeftOutTakeDefaults)
{
    // Property order: name 20, channel 22, position 23, volume 25, shade 27,
    // comment 28. The read starts past the middle, goes back and repeats one.
    SmartPtr<ModelObject> out;
    // Passing over a property must not settle it. The first value, comment, lies behind name,
    // channel and volume, which are still to come, and behind shade, which never does. Defaults
    // may go only to those absent once the object has ended.
    trackClass()->readObject(out,
                             Script()
                                 .begin(18)
                                 .string("comment", 28, "c")
                                 .real("volume", 25, 1.5)
                                 .int32("channel", 22, 7)
                                 .string("name", 20, "b")
                                 .int32("channel", 22, 9)
                                 .end()
                                 .input()
                                 .get(),
                             ReadOptions::ALL_PROPERTIES);
    auto* track = static_cast<schema::Track*>(out.get());
    EXPECT_EQ(track->getComment(), String("c"));
    EXPECT_EQ(track->getVolume(), 1.5);
    EXPECT_EQ(track->getChannel(), 9) << "the later value of a repeated property";
    EXPECT_EQ(track->getName(), String("b"));
    EXPECT_EQ(track->getShade(), schema::Colour::red()) << "passed over and never read: its default";

    // A required property given after those that follow it is not missed.
    schema::module()->getDocumentClass()->readObject(
        out, Script().begin(17).beginList("tracks", 40).endList().uuid("UUID", 15, kUuid).end().input().get(),
        ReadOptions::DEFAULT);
    ASSERT_TRUE(out);
    UUID uuid;
    out->getUUID(uuid);
    EXPECT_EQ(uuid, kUuid);
}

TEST(Read, SkippedObjectsKeepTheBackReferenceNumbering)
{
    // A property the class does not have holds a track: it takes number 2.
    Script known;
    // The document is number 1. Property 99 is unknown but class 18 is not, so the track is still
    // built and counted, and a later reference can name it although the property's value is
    // dropped.
    known.begin(17).uuid("UUID", 15, kUuid).object("ghost", 99).begin(18).end().endProperty();
    known.reference("template_track", 43, 2).end();
    SmartPtr<ModelObject> out;
    schema::module()->getDocumentClass()->readObject(out, known.input().get(), ReadOptions::DEFAULT);
    auto* document = static_cast<schema::Document*>(out.get());
    ASSERT_NE(document->getTemplateTrack(), nullptr);
    // Neither the dropped property nor template_track is a container, so the track has no parent.
    EXPECT_EQ(document->getTemplateTrack()->getParent(), nullptr);

    // A class id the model does not know: skipped, number 2 names nothing.
    Script unknown;
    // The unknown object is consumed with its own property and its end. The read therefore goes on
    // to template_track and fails only there.
    unknown.begin(17).uuid("UUID", 15, kUuid).object("ghost", 99).begin(999).int32("x", 1, 5).end().endProperty();
    unknown.reference("template_track", 43, 2).end();
    try {
        schema::module()->getDocumentClass()->readObject(out, unknown.input().get(), ReadOptions::DEFAULT);
        ADD_FAILURE() << "read";
    } catch (const BadObjectReferenceException& e) {
        EXPECT_EQ(e.getWriteId(), 2);
    }

    // A class name the model does not know ends the read.
    Script named;
    // With class id 0 the class is given by name. An unknown id can be skipped, but an unknown
    // name throws at the header, so the script needs nothing after it.
    named.begin(17).uuid("UUID", 15, kUuid).object("ghost", 99).begin(0, "nowhere.thing");
    EXPECT_THROW(schema::module()->getDocumentClass()->readObject(out, named.input().get(), ReadOptions::DEFAULT),
                 UnknownClassNameException);
}

TEST(Read, TheClassHeaderMustNameAConcreteSubclass)
{
    SmartPtr<ModelObject> out;
    try {
        // Class 20 is device: it can be read, but it is no subclass of track, and the exception
        // reports both classes.
        trackClass()->readObject(out, Script().begin(20).end().input().get(), ReadOptions::DEFAULT);
        ADD_FAILURE() << "read";
    } catch (const UnexpectedObjectTypeException& e) {
        EXPECT_EQ(e.getExpectedClass(), trackClass());
        EXPECT_EQ(e.getFoundClass(), schema::module()->getDeviceClass());
    }
    // Class 19 is abstract. The exception comes at the header, so this script has no end.
    EXPECT_THROW(
        schema::module()->getElementClass()->readObject(out, Script().begin(19).input().get(), ReadOptions::DEFAULT),
        CannotReadAbstractObjectException);
    // A subclass serves where its superclass is asked for.
    schema::module()->getElementClass()->readObject(out, Script().begin(18).end().input().get(), ReadOptions::DEFAULT);
    // The class in the header decides what is created, not the class on which readObject was
    // called.
    EXPECT_TRUE(dynamic_cast<schema::Track*>(out.get()));
}

// ---- relationship values, read into existing objects ------------------------

struct Reading {
    // Holds the numbered objects that references look up. It is shared by the reads of one
    // Reading, so a test fills it once with addReadObject.
    SmartPtr<ReadInfo> info{new ReadInfo()};

    // Calls the relationship's reader directly. The caller passes the type identifier as already
    // read, so the steps begin with what follows it. They are taken by value, which leaves a
    // caller's stored steps intact when they are used in a loop.
    void read(RelationshipDefinition* relationship, ModelObject* object, const io::TypeIdentifier* type,
              std::vector<Step> steps)
    {
        const SmartPtr<ScriptedInput> input(new ScriptedInput(std::move(steps)));
        relationship->readValue(input.get(), ReadOptions::DEFAULT, info.get(), type, object);
    }
};

RelationshipDefinition* relationship(ClassDefinition* cls, const char* name)
{
    return schema::member<RelationshipDefinition>(cls, name);
}

TEST(ReadRelationship, NullsOnlyWhereNullable)
{
    const SmartPtr<schema::Project> project = schema::newProject();
    Reading r;
    // A null has no content beyond its type identifier, hence no steps.
    r.read(relationship(project->getClassDefinition(), "document"), project.get(),
           io::NullObjectTypeIdentifier::instance(), {});
    EXPECT_EQ(project->getDocument(), nullptr);

    const SmartPtr<schema::Bus> bus = schema::newBus();
    const SmartPtr<schema::Track> output = schema::newTrack();
    RelationshipDefinition* outputDefinition = relationship(bus->getClassDefinition(), "output");
    // Sets a target through the holder first, so that a refused null which cleared the
    // relationship anyway would be noticed.
    schema::member<OneToOneRelationshipDefinition>(bus->getClassDefinition(), "output")
        ->getHolder(bus.get())
        ->storeTarget(output.get());
    EXPECT_TRUE(outputDefinition->isRequired());
    EXPECT_EQ(outputDefinition->getMinimumCount(), 1u);
    try {
        r.read(outputDefinition, bus.get(), io::NullObjectTypeIdentifier::instance(), {});
        ADD_FAILURE() << "null accepted";
    } catch (const NullValueNotAllowedException& e) {
        EXPECT_EQ(e.getRelationship(), outputDefinition);
    }
    EXPECT_EQ(bus->getOutput(), output.get()) << "the target stays";
}

TEST(ReadRelationship, BackReferencesMustNameAnObjectOfTheTargetClass)
{
    const SmartPtr<schema::Document> document = schema::newDocument();
    const SmartPtr<schema::Track> kept = schema::newTrack();
    // An earlier target makes it visible if a refused reference changes the relationship.
    document->setTemplateTrack(kept.get());
    RelationshipDefinition* templateTrack = relationship(document->getClassDefinition(), "template_track");
    Reading r;
    const SmartPtr<schema::Track> track = schema::newTrack();
    const SmartPtr<schema::Device> device = schema::newDevice();
    r.info->addReadObject(track.get());  // 1
    r.info->addReadObject(nullptr);      // 2: a skipped object of an unknown class
    r.info->addReadObject(device.get()); // 3
    // 0 and -1 lie below the numbering and 4 lies above its three entries, while 2 names an entry
    // without an object. All four are refused alike, and the exception carries the number as it
    // was read.
    for (int32_t n : {0, 2, 4, -1}) {
        SCOPED_TRACE(n);
        try {
            r.read(templateTrack, document.get(), io::ObjectReferenceTypeIdentifier::instance(),
                   {Step{"readObjectReference", n}});
            ADD_FAILURE() << "accepted";
        } catch (const BadObjectReferenceException& e) {
            EXPECT_EQ(e.getWriteId(), n);
        }
        EXPECT_EQ(document->getTemplateTrack(), kept.get());
    }
    // Number 3 does name an object, but of the wrong class, so the failure is a different one: the
    // class is checked after the lookup has succeeded.
    try {
        r.read(templateTrack, document.get(), io::ObjectReferenceTypeIdentifier::instance(),
               {Step{"readObjectReference", int32_t{3}}});
        ADD_FAILURE() << "a device accepted";
    } catch (const UnexpectedObjectTypeException& e) {
        EXPECT_EQ(e.getFoundClass(), schema::module()->getDeviceClass());
    }
    EXPECT_EQ(document->getTemplateTrack(), kept.get());
    r.read(templateTrack, document.get(), io::ObjectReferenceTypeIdentifier::instance(),
           {Step{"readObjectReference", int32_t{1}}});
    EXPECT_EQ(document->getTemplateTrack(), track.get());
    // Only the test's own pointer is left, because the relationship gave up its reference when the
    // target was replaced.
    EXPECT_EQ(kept->getRefCount(), 1) << "the old target was released";
}

TEST(ReadRelationship, CountsOutsideTheLimitsLeaveTheListAsItWas)
{
    const SmartPtr<schema::Bus> bus = schema::newBus();
    RelationshipDefinition* inputs = relationship(bus->getClassDefinition(), "inputs");
    std::vector<SmartPtr<schema::Track>> tracks;
    Reading r;
    // Numbers start at 1 and the vector at 0, so tracks[2] is reference 3 in the steps below.
    for (int i = 0; i < 6; ++i) {
        tracks.push_back(schema::newTrack(i + 1));
        r.info->addReadObject(tracks.back().get());
    }
    // The list starts with two tracks, so both a lost and an added item would show in the
    // comparison.
    bus->inputs().appendItem(tracks[0].get());
    bus->inputs().appendItem(tracks[1].get());
    const std::vector<ModelObject*> before = bus->inputs().getItems();
    // Reference 3 is the first item in the refused values that have items, so a reference kept by
    // mistake would raise this count.
    const int32_t referencesBefore = tracks[2]->getRefCount();

    struct Case {
        const char* what;
        const io::TypeIdentifier* type;
        std::vector<Step> steps;
        int32_t count;
    };
    // The limits apply to the items of the value being read, not to the list that would result:
    // with two tracks already there, one more is reported as 1 and not 3. A null item counts as
    // well, so three references and a null make 4.
    const std::vector<Case> cases = {
        {"one back reference",
         io::ObjectReferenceTypeIdentifier::instance(),
         {Step{"readObjectReference", int32_t{3}}},
         1},
        {"null", io::NullObjectTypeIdentifier::instance(), {}, 0},
        {"four items",
         io::ObjectListTypeIdentifier::instance(),
         {Step{"beginList", std::monostate()}, Step{"isAtEndOfList", false},
          Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
          Step{"readObjectReference", int32_t{3}}, Step{"isAtEndOfList", false},
          Step{"readListItemTypeIdentifier", io::NullObjectTypeIdentifier::instance()}, Step{"isAtEndOfList", false},
          Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
          Step{"readObjectReference", int32_t{4}}, Step{"isAtEndOfList", false},
          Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
          Step{"readObjectReference", int32_t{5}}, Step{"isAtEndOfList", true}, Step{"endList", std::monostate()}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            r.read(inputs, bus.get(), c.type, c.steps);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidNumberOfObjectsInOneToManyRelationshipException& e) {
            EXPECT_EQ(e.getCount(), c.count);
            EXPECT_EQ(e.getRelationship(), inputs);
        }
        EXPECT_EQ(bus->inputs().getItems(), before);
    }
    EXPECT_EQ(tracks[2]->getRefCount(), referencesBefore) << "nothing kept of the refused items";

    // A bad item refuses the whole value too.
    try {
        // Item 3 is good, but 9 names nothing among the six objects. The good item must not reach
        // the list before the others have been checked. The steps stop at 9 because the exception
        // ends the read there.
        r.read(inputs, bus.get(), io::ObjectListTypeIdentifier::instance(),
               {Step{"beginList", std::monostate()}, Step{"isAtEndOfList", false},
                Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
                Step{"readObjectReference", int32_t{3}}, Step{"isAtEndOfList", false},
                Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
                Step{"readObjectReference", int32_t{9}}});
        ADD_FAILURE() << "accepted";
    } catch (const BadObjectReferenceException& e) {
        EXPECT_EQ(e.getWriteId(), 9);
    }
    EXPECT_EQ(bus->inputs().getItems(), before);

    // Within the limits the items are appended.
    r.read(inputs, bus.get(), io::ObjectListTypeIdentifier::instance(),
           {Step{"beginList", std::monostate()}, Step{"isAtEndOfList", false},
            Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
            Step{"readObjectReference", int32_t{3}}, Step{"isAtEndOfList", false},
            Step{"readListItemTypeIdentifier", io::ObjectReferenceTypeIdentifier::instance()},
            Step{"readObjectReference", int32_t{4}}, Step{"isAtEndOfList", true}, Step{"endList", std::monostate()}});
    // The two items there before and the two just read make 4. A single value of four items was
    // refused above, so the limit does not bind the length of the list.
    EXPECT_EQ(bus->inputs().getCount(), 4u);
}

TEST(ReadRelationship, AContainerTakesOnlyObjectsThatNoContainerHolds)
{
    // Read first through a weak relationship, then contained: accepted.
    Script weakFirst;
    // The track is number 2 and has no parent when selected_track takes it. The back reference in
    // tracks then makes the document its container, so having been read already is no reason for
    // refusal.
    weakFirst.begin(17).uuid("UUID", 15, kUuid).object("selected_track", 41).begin(18).end().endProperty();
    weakFirst.beginList("tracks", 40).itemReference(2).endList().end();
    SmartPtr<ModelObject> out;
    schema::module()->getDocumentClass()->readObject(out, weakFirst.input().get(), ReadOptions::DEFAULT);
    auto* document = static_cast<schema::Document*>(out.get());
    ASSERT_EQ(document->getTrackCount(), 1u);
    EXPECT_EQ(document->getSelectedTrack(), document->getTrack(0));
    EXPECT_EQ(document->getTrack(0)->getParent(), document);

    // The same track twice in a container, a contained track in a second
    // container, and the object being read inside itself: refused.
    Script twice;
    // These scripts end at the reference that must be refused, because the read stops there.
    twice.begin(17).uuid("UUID", 15, kUuid).beginList("tracks", 40).itemObject().begin(18).end().itemReference(2);
    Script elsewhere;
    elsewhere.begin(17).uuid("UUID", 15, kUuid).beginList("tracks", 40).itemObject().begin(18).end().endList();
    // The list is closed and valid by now; the refusal comes from master, a second container for
    // track 2.
    elsewhere.reference("master", 45, 2);
    Script itself;
    // The device being read is number 1, so its nested list names the device itself.
    itself.begin(20).beginList("nested", 62).itemReference(1);
    Script ancestor;
    // The inner device is number 2 and tries to hold number 1, the device around it. The outermost
    // device has no container, so looking for an existing parent would not be enough: the chain of
    // objects being read matters too, or containment would form a cycle.
    ancestor.begin(20).beginList("nested", 62).itemObject().begin(20).beginList("nested", 62).itemReference(1);
    const struct {
        const char* what;
        ClassDefinition* cls;
        // Refers to the local scripts above, which outlive the table.
        const Script& script;
    } cases[] = {
        {"twice", schema::module()->getDocumentClass(), twice},
        {"elsewhere", schema::module()->getDocumentClass(), elsewhere},
        {"itself", schema::module()->getDeviceClass(), itself},
        {"ancestor", schema::module()->getDeviceClass(), ancestor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.cls->readObject(out, c.script.input().get(), ReadOptions::DEFAULT), BadObjectReferenceException);
    }
}

// Read options that resolve "track:<n>" to the n-th track of a list.
class TrackResolver : public ReadOptions {
public:
    explicit TrackResolver(std::vector<SmartPtr<schema::Track>>& tracks)
        : ReadOptions([](const PropertyDefinition*) { return true; }), mTracks(tracks)
    {
    }
    // "device" gives an object that does not fit a track relationship, and text without the prefix
    // goes to the base class, which throws. Otherwise the digits after the six characters of
    // "track:" are an index from 0, so "track:1" gives the second track. at() throws if the index
    // is past the end.
    ModelObject* resolveExternalReference(RelationshipDefinition* relationship, const String& reference) override
    {
        if (reference == "device")
            return mDevice.get();
        if (!reference.startsWith("track:"))
            return ReadOptions::resolveExternalReference(relationship, reference);
        return mTracks.at(static_cast<size_t>(reference.substring(6).parseInt())).get();
    }
    // Owned here because the resolver returns a raw pointer.
    SmartPtr<schema::Device> mDevice = schema::newDevice();

private:
    // Refers to the caller's vector, which must outlive the resolver.
    std::vector<SmartPtr<schema::Track>>& mTracks;
};

TEST(ReadRelationship, ExternalReferencesGoThroughTheReadOptions)
{
    std::vector<SmartPtr<schema::Track>> tracks{schema::newTrack(1), schema::newTrack(2)};
    const SmartPtr<TrackResolver> resolver(new TrackResolver(tracks));
    const SmartPtr<schema::Document> document = schema::newDocument();
    RelationshipDefinition* templateTrack = relationship(document->getClassDefinition(), "template_track");
    const SmartPtr<ReadInfo> info(new ReadInfo());
    // Feeds one external reference to template_track under the given options. The document is the
    // same in each call, so a target set by one call is still there for the next.
    const auto read = [&](ReadOptions* options, const char* reference) {
        const SmartPtr<ScriptedInput> input(
            new ScriptedInput({Step{"readExternalObjectReference", String(reference)}}));
        templateTrack->readValue(input.get(), options, info.get(),
                                 io::ExternalObjectReferenceTypeIdentifier::instance(), document.get());
    };
    read(resolver.get(), "track:1");
    EXPECT_EQ(document->getTemplateTrack(), tracks[1].get());
    // Resolving succeeds here; the reader then checks the class of the object it was given and
    // refuses the device.
    EXPECT_THROW(read(resolver.get(), "device"), UnexpectedObjectTypeException);
    EXPECT_THROW(read(resolver.get(), "other"), InvalidExternalReferenceException);
    // The text has the form the resolver knows, but the options passed with the read decide, and
    // the predefined ones resolve nothing.
    EXPECT_THROW(read(ReadOptions::DEFAULT, "track:0"), InvalidExternalReferenceException);
    // None of the three failures touched the target set by the first read.
    EXPECT_EQ(document->getTemplateTrack(), tracks[1].get());
}

// An object from outside the read taken into a container brings its own
// tree, which the read did not see: its attachments are announced.
TEST(ReadRelationship, AnOutsideObjectTakenIntoAContainerHasItsTreeAnnounced)
{
    std::vector<SmartPtr<schema::Track>> tracks{schema::newTrack(7)};
    // Set on this one track, so neither the document nor other tracks want descendants.
    tracks[0]->mWantsDescendants = true;
    const SmartPtr<schema::Device> device = schema::newDevice(8);
    tracks[0]->insertDevice(device.get(), 0);
    const SmartPtr<TrackResolver> resolver(new TrackResolver(tracks));
    Script s;
    s.begin(17).int32("managed_object_ID", 14, 2).uuid("UUID", 15, kUuid).beginList("tracks", 40);
    // item gives only the type identifier of the list item; the reference text follows as a step
    // of its own.
    s.item(io::ExternalObjectReferenceTypeIdentifier::instance())
        .step("readExternalObjectReference", String("track:0"));
    s.endList();
    s.end();
    // Cleared after the device was inserted, so only lines logged from the read onwards are
    // compared.
    schema::testLog().clear();
    SmartPtr<ModelObject> out;
    schema::module()->getDocumentClass()->readObject(out, s.input().get(), resolver.get());
    auto* document = dynamic_cast<schema::Document*>(out.get());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->getTrackCount(), 1u);
    EXPECT_EQ(document->getTrack(0), tracks[0].get());
    // The device was attached before the read, yet it is announced now. The track's own attachment
    // gives no line, because the document above it does not want descendants.
    EXPECT_EQ(attachmentLines(), std::vector<std::string>{"device8 attached to track7"});
}

} // namespace
} // namespace ostrel::core
