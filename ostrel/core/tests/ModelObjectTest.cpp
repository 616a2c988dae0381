#include "ostrel/core/objects/ModelObject.h"

#include "RecordingListener.h"
#include "TestModel.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/ModelPath.h"
#include "ostrel/core/objects/Operation.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using schema_log = std::vector<std::string>;
namespace schema = test_schema;

// project 1 { document 2 { tracks [track 3 { devices [device 4] }] } }
struct Tree {
    SmartPtr<schema::Project> project = schema::newProject(1);
    SmartPtr<schema::Document> document = schema::newDocument(2);
    SmartPtr<schema::Track> track = schema::newTrack(3);
    SmartPtr<schema::Device> device = schema::newDevice(4);

    Tree()
    {
        project->setDocument(document.get());
        document->insertTrack(track.get(), 0);
        track->insertDevice(device.get(), 0);
        schema::testLog().clear();
    }
};

TEST(ModelObject, ChangesAreAnnouncedWhereTheyHappenThenOnEachOwner)
{
    Tree t;
    schema_log log;
    schema::RecordingListener onRoot("root", log);
    schema::RecordingListener onDocument("document", log);
    schema::RecordingListener onTrack("track", log);
    t.project->addChangeListener(&onRoot);
    t.document->addChangeListener(&onDocument);
    t.track->addChangeListener(&onTrack);

    const SmartPtr<schema::Device> added = schema::newDevice(5);
    t.track->insertDevice(added.get(), 1);
    t.document->setSelectedTrack(t.track.get());
    t.document->setSelectedTrack(t.track.get()); // the current target: nothing
    t.project->setDocument(t.document.get());    // likewise
    t.track->removeDevice(t.track->getDevice(0), 0, true);
    t.track->removeAllDevices();
    t.track->removeAllDevices(); // empty: nothing
    EXPECT_EQ(log, (schema_log{
                       "track: insert track3.devices device5 at 1",
                       "document: insert track3.devices device5 at 1",
                       "root: insert track3.devices device5 at 1",
                       "document: set document2.selected_track track3",
                       "root: set document2.selected_track track3",
                       "track: remove track3.devices device4 at 0 deleted",
                       "document: remove track3.devices device4 at 0 deleted",
                       "root: remove track3.devices device4 at 0 deleted",
                       "track: clear track3.devices",
                       "document: clear track3.devices",
                       "root: clear track3.devices",
                   }));
    EXPECT_EQ(added->getParent(), nullptr);
    EXPECT_EQ(t.device->getParent(), nullptr);
    t.track->removeChangeListener(&onTrack);
    t.document->removeChangeListener(&onDocument);
    t.project->removeChangeListener(&onRoot);
}

TEST(ModelObject, ListenersAreCalledOncePerRegistration)
{
    Tree t;
    schema_log log;
    schema::RecordingListener twice("twice", log);
    schema::RecordingListener other("other", log);
    t.document->addChangeListener(&twice);
    t.document->addChangeListener(&other);
    t.document->addChangeListener(&twice);
    t.document->setTemplateTrack(t.track.get());
    EXPECT_EQ(log,
              (schema_log{"twice: set document2.template_track track3", "other: set document2.template_track track3",
                          "twice: set document2.template_track track3"}));
    log.clear();
    t.document->removeChangeListener(&twice);
    t.document->removeChangeListener(&other);
    t.document->removeChangeListener(&other); // not there any more
    t.project->removeChangeListener(&other);  // never there
    t.document->setTemplateTrack(nullptr);
    EXPECT_EQ(log, schema_log{"twice: set document2.template_track null"});
    t.document->removeChangeListener(&twice);
}

// A stand-in object whose every instance lives at the same address.
alignas(std::max_align_t) unsigned char gSlot[sizeof(testing::TestObject)];

class SameAddress final : public testing::TestObject {
public:
    static void* operator new(size_t) { return gSlot; }
    static void operator delete(void*) {}
};

// A listener of an object that was destroyed must not be called for a later
// object at the same address.
TEST(ModelObject, ADestroyedObjectTakesItsListenersWithIt)
{
    schema_log log;
    schema::RecordingListener listener("stale", log);
    const void* address = nullptr;
    {
        const SmartPtr<SameAddress> first(new SameAddress());
        first->addChangeListener(&listener);
        first->fireItemInserting(nullptr, nullptr, 0);
        address = first.get();
    }
    ASSERT_EQ(log.size(), 1u);
    const SmartPtr<SameAddress> second(new SameAddress());
    ASSERT_EQ(second.get(), address);
    second->fireItemInserting(nullptr, nullptr, 0);
    EXPECT_EQ(log.size(), 1u);
}

TEST(ModelObject, DetachedSubtreesHearDeepestFirst)
{
    Tree t;
    t.project->mWantsDescendants = true;
    t.project->mWantsChildRemoved = true;
    t.project->setDocument(nullptr);
    EXPECT_EQ(schema::testLog(),
              (schema_log{"project1 lost document2 deleted", "device4 detached from project1 deleted",
                          "track3 detached from project1 deleted", "document2 detached from project1 deleted"}));
    EXPECT_EQ(t.document->getParent(), nullptr);
}

TEST(ModelObject, RemovingAnItemTellsTheItemsOwnDescendantsFirst)
{
    Tree t;
    t.document->mWantsDescendants = true;
    t.track->mWantsDescendants = true;
    t.document->removeTrack(t.document->getTrack(0), 0, false);
    EXPECT_EQ(schema::testLog(), (schema_log{"device4 detached from track3 deleted", "device4 detached from document2",
                                             "track3 detached from document2"}));
}

TEST(ModelObject, RemovingAllItemsCountsAsDeleting)
{
    Tree t;
    const SmartPtr<schema::Track> second = schema::newTrack(5);
    t.document->insertTrack(second.get(), 1);
    t.document->mWantsDescendants = true;
    t.document->mWantsChildRemoved = true;
    schema::testLog().clear();
    t.document->removeAllTracks();
    EXPECT_EQ(schema::testLog(), (schema_log{"document2 lost track3 deleted", "device4 detached from document2 deleted",
                                             "track3 detached from document2 deleted", "document2 lost track5 deleted",
                                             "track5 detached from document2 deleted"}));
    EXPECT_EQ(t.track->getParent(), nullptr);
}

TEST(ModelObject, AttachedSubtreesAreAnnouncedToInterestedAncestors)
{
    Tree t;
    t.project->mWantsDescendants = true;
    const SmartPtr<schema::Track> track = schema::newTrack(5);
    const SmartPtr<schema::Device> device = schema::newDevice(6);
    track->insertDevice(device.get(), 0);
    schema::testLog().clear();
    t.document->insertTrack(track.get(), 1);
    EXPECT_EQ(schema::testLog(), (schema_log{"device6 attached to project1", "track5 attached to project1"}));
    EXPECT_EQ(track->getParent(), t.document.get());
    EXPECT_EQ(track->getRoot(), t.project.get());
}

TEST(ModelObject, AnnounceAttachmentsOnceForEveryDescendantLowerPartsFirst)
{
    // Built as a read builds it: stored, not announced.
    const SmartPtr<schema::Project> project = schema::newProject(1);
    const SmartPtr<schema::Document> document = schema::newDocument(2);
    const SmartPtr<schema::Track> track = schema::newTrack(3);
    const SmartPtr<schema::Device> device = schema::newDevice(4);
    schema::member<OneToOneRelationshipDefinition>(project->getClassDefinition(), "document")
        ->getHolder(project.get())
        ->storeTarget(document.get());
    document->tracks().appendItem(track.get());
    track->devices().appendItem(device.get());
    project->mWantsDescendants = true;
    track->mWantsDescendants = true;
    schema::testLog().clear();
    project->announceAttachments();
    EXPECT_EQ(schema::testLog(), (schema_log{"device4 attached to track3", "device4 attached to project1",
                                             "track3 attached to project1", "document2 attached to project1"}));
}

TEST(ModelObject, AnnounceAttachmentsWalksSiblingsAndLeavesInContainmentOrder)
{
    // project1 - document2 - tracks [track3 - devices [device4 - nested [device8], device6],
    //                                 track5 - devices [device9]], master track7
    const SmartPtr<schema::Project> project = schema::newProject(1);
    const SmartPtr<schema::Document> document = schema::newDocument(2);
    const SmartPtr<schema::Track> track3 = schema::newTrack(3);
    const SmartPtr<schema::Track> track5 = schema::newTrack(5);
    const SmartPtr<schema::Track> track7 = schema::newTrack(7);
    const SmartPtr<schema::Device> device4 = schema::newDevice(4);
    const SmartPtr<schema::Device> device6 = schema::newDevice(6);
    const SmartPtr<schema::Device> device8 = schema::newDevice(8);
    const SmartPtr<schema::Device> device9 = schema::newDevice(9);
    schema::member<OneToOneRelationshipDefinition>(project->getClassDefinition(), "document")
        ->getHolder(project.get())
        ->storeTarget(document.get());
    schema::member<OneToOneRelationshipDefinition>(document->getClassDefinition(), "master")
        ->getHolder(document.get())
        ->storeTarget(track7.get());
    document->tracks().appendItem(track3.get());
    document->tracks().appendItem(track5.get());
    track3->devices().appendItem(device4.get());
    track3->devices().appendItem(device6.get());
    device4->nested().appendItem(device8.get());
    track5->devices().appendItem(device9.get());
    project->mWantsDescendants = true;
    track3->mWantsDescendants = true;
    device4->mWantsDescendants = true;
    schema::testLog().clear();
    project->announceAttachments();
    EXPECT_EQ(
        schema::testLog(),
        (schema_log{"device8 attached to device4", "device8 attached to track3", "device4 attached to track3",
                    "device6 attached to track3", "device8 attached to project1", "device4 attached to project1",
                    "device6 attached to project1", "track3 attached to project1", "device9 attached to project1",
                    "track5 attached to project1", "track7 attached to project1", "document2 attached to project1"}));
    // A leaf announces nothing.
    schema::testLog().clear();
    device9->announceAttachments();
    EXPECT_TRUE(schema::testLog().empty());
}

TEST(ModelObject, TreeWalksGoChildrenFirst)
{
    Tree t;
    t.project->broadcastTreeEvent(ModelObject::SHARED_MEMORY_RELEASING, true);
    t.project->clearObjectManager();
    EXPECT_EQ(schema::testLog(),
              (schema_log{"device4 tree event on", "track3 tree event on", "document2 tree event on",
                          "project1 tree event on", "device4 manager cleared", "track3 manager cleared",
                          "document2 manager cleared", "project1 manager cleared"}));
}

TEST(ModelObject, ContainmentAncestorsAndInstances)
{
    Tree t;
    const SmartPtr<schema::Clip> clip = schema::newClip(5);
    t.track->insertClip(clip.get(), 0);
    t.document->setTemplateTrack(t.track.get());
    std::vector<ModelObject*> children;
    t.track->getContainedObjects(children);
    EXPECT_EQ(children, (std::vector<ModelObject*>{t.device.get(), clip.get()}));
    std::vector<ModelObject*> all;
    t.project->getAllContainedObjects(all);
    EXPECT_EQ(all, (std::vector<ModelObject*>{t.document.get(), t.track.get(), t.device.get(), clip.get()}))
        << "pre-order, shared references not followed";

    ClassDefinition* element = schema::module()->getElementClass();
    EXPECT_EQ(t.device->findAncestorOfClass(schema::module()->getTrackClass()), t.track.get());
    EXPECT_EQ(t.device->findAncestorOfClass(element), t.track.get()) << "a subclass counts";
    EXPECT_EQ(t.device->findAncestorOfClass(schema::module()->getProjectClass()), t.project.get());
    EXPECT_EQ(t.device->findAncestorOfClass(schema::module()->getDeviceClass()), nullptr) << "not itself";
    EXPECT_TRUE(t.track->isInstanceOf(element));
    EXPECT_TRUE(t.track->isInstanceOf(schema::model()->getCoreModule()->getObjectClass()));
    EXPECT_FALSE(t.track->isInstanceOf(schema::module()->getDeviceClass()));
    EXPECT_TRUE(t.track->equals(t.track.get()));
    EXPECT_FALSE(t.track->equals(t.device.get()));
    EXPECT_EQ(t.track->getType().get(), schema::module()->getTrackClass()->getType().get());
}

TEST(ModelObject, MembersAreFoundByIdAndName)
{
    Tree t;
    schema::Track* track = t.track.get();
    EXPECT_TRUE(dynamic_cast<Int32Attribute*>(track->getProperty(22).get()));
    EXPECT_EQ(track->getProperty(31), nullptr) << "an operation is no property";
    EXPECT_EQ(track->getProperty(999), nullptr);
    EXPECT_EQ(track->getRelationship("channel"), nullptr);
    EXPECT_EQ(track->getAttribute("devices"), nullptr);
    const SmartPtr<Relationship> devices = track->getRelationship("devices");
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices.get(), &track->devices()) << "the holder in the object";
    EXPECT_EQ(track->getRelationship(29).get(), devices.get());
    EXPECT_EQ(t.device->getOwnerLink(), devices.get());

    std::vector<SmartPtr<Property>> properties;
    track->getProperties(properties);
    EXPECT_EQ(properties.size(), 12u);
    std::vector<SmartPtr<Member>> members;
    track->getMembers(members);
    ASSERT_EQ(members.size(), 13u);
    auto* solo = dynamic_cast<Operation*>(members.back().get());
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(track->getMember("solo")->getDefinition(), solo->getDefinition());
    solo->invoke({SmartPtr<Object>(base::core::BoolObject::trueObject())});
    EXPECT_EQ(schema::testLog(), schema_log{"track3 solo exclusive"});

    std::vector<SmartPtr<Relationship>> relationships;
    t.document->getRelationships(relationships);
    EXPECT_EQ(relationships.size(), 6u);
    std::vector<SmartPtr<Attribute>> attributes;
    t.document->getAttributes(attributes);
    EXPECT_EQ(attributes.size(), 2u) << "managed_object_ID and UUID";
}

TEST(ModelPath, TextsWithNamesAndWithMemberIds)
{
    Tree t;
    std::vector<SmartPtr<schema::Track>> tracks;
    for (int i = 0; i < 3; ++i) {
        tracks.push_back(schema::newTrack(10 + i));
        t.document->insertTrack(tracks.back().get(), 0);
    }
    ASSERT_EQ(t.document->tracks().indexOf(t.track.get()), 3u);
    const struct {
        SmartPtr<ModelPath> path;
        const char* names;
        const char* ids;
    } cases[] = {
        {t.project->getPath(), "", ""},
        {t.document->getPath(), "document", "17"},
        {t.track->getPath(), "document/tracks#3", "17/40#3"},
        {t.device->getPath(), "document/tracks#3/devices#0", "17/40#3/29#0"},
        {t.track->getAttribute("channel")->getPath(), "document/tracks#3/channel", "17/40#3/22"},
        {t.project->getRelationship("document")->getPath(), "$document", "$document"},
        {t.document->getRelationship("master")->getPath(), "document$master", "17$master"},
        {t.track->getPath(t.device.get()), "document/tracks#3", "17/40#3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path->toString(false).toStdString(), c.names);
        EXPECT_EQ(c.path->toString(true).toStdString(), c.ids);
    }
    EXPECT_EQ(t.project->getPath().get(), RootPath::instance());
    const SmartPtr<ModelPath> again = t.track->getPath();
    EXPECT_NE(again.get(), cases[2].path.get());
    EXPECT_TRUE(again->equals(cases[2].path.get()));
    EXPECT_FALSE(again->notEquals(cases[2].path.get()));
    EXPECT_FALSE(again->equals(cases[3].path.get()));
    const std::string text = t.track->toString().toStdString();
    EXPECT_EQ(text.substr(text.find("path = ")), "path = document/tracks#3");
    EXPECT_NE(text.find('@'), std::string::npos);
}

TEST(ModelPath, PathsResolveAgainstTheRoot)
{
    Tree t;
    EXPECT_EQ(t.track->getPath()->resolve(t.project.get()).get(), t.track.get());
    EXPECT_EQ(t.document->getPath()->resolve(t.project.get()).get(), t.document.get());
    EXPECT_EQ(RootPath::instance()->resolve(t.project.get()).get(), t.project.get());
    const SmartPtr<ModelElement> channel = t.track->getAttribute("channel")->getPath()->resolve(t.project.get());
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->equals(t.track->getAttribute("channel").get()));
    // A one-to-one relationship path names the holder, a member path its
    // target (none here).
    EXPECT_EQ(t.document->getRelationship("master")->getPath()->resolve(t.project.get()).get(),
              t.document->getRelationship("master").get());
    const SmartPtr<ModelPath> master(
        new MemberPath(t.document->getPath().get(), t.document->getClassDefinition()->findMember("master")));
    EXPECT_FALSE(master->resolve(t.project.get()));
    // A root of another class has no such members.
    const SmartPtr<schema::Bus> bus = schema::newBus();
    EXPECT_FALSE(t.track->getPath()->resolve(bus.get()));

    const SmartPtr<ModelPath> pastTheEnd(
        new IndexedMemberPath(t.document->getPath().get(), t.document->getClassDefinition()->findMember("tracks"), 1));
    try {
        pastTheEnd->resolve(t.project.get());
        ADD_FAILURE() << "resolved";
    } catch (const path_scanner::PathIndexOutOfRangeException& e) {
        EXPECT_EQ(e.getIndex(), 1u);
        EXPECT_EQ(e.getMessage(), "Path index out of range");
    }
}

// Storing through a counted pointer hands its reference over where the kind
// counts one: the target ends as a store of the plain pointer leaves it.
TEST(Relationship, StoringACountedPointerHandsItsReferenceOver)
{
    struct Case {
        const char* name;
        const char* relationship;
        bool list;
        int32_t held; // references the holder keeps
        bool owned;
    };
    const std::vector<Case> cases = {
        {"weak one", "selected_track", false, 0, false},  {"shared one", "template_track", false, 1, false},
        {"strong one", "master", false, 1, true},         {"weak list", "marked_tracks", true, 0, false},
        {"shared list", "shared_tracks", true, 1, false}, {"strong list", "tracks", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartPtr<schema::Document> document = schema::newDocument(1);
        const SmartPtr<schema::Track> track = schema::newTrack(2);
        ModelObject* const target = track.get();
        SmartPtr<ModelObject> given(target);
        if (c.list) {
            OneToManyRelationship* holder =
                schema::member<OneToManyRelationshipDefinition>(document->getClassDefinition(), c.relationship)
                    ->getHolder(document.get());
            holder->appendItem(std::move(given));
            EXPECT_EQ(holder->getItems(), std::vector<ModelObject*>{target});
        } else {
            OneToOneRelationship* holder =
                schema::member<OneToOneRelationshipDefinition>(document->getClassDefinition(), c.relationship)
                    ->getHolder(document.get());
            holder->storeTarget(std::move(given));
            EXPECT_EQ(holder->getTarget(), target);
            // The same target again changes nothing.
            holder->storeTarget(SmartPtr<ModelObject>(target));
        }
        given = nullptr;
        EXPECT_EQ(track->getRefCount(), 1 + c.held);
        EXPECT_EQ(track->getParent(), c.owned ? document.get() : nullptr);
    }
}

// ---- weak relationships -----------------------------------------------------

TEST(WeakRelationship, HoldsNoReferenceAndDropsDeletedTargets)
{
    Tree t;
    const SmartPtr<schema::Track> second = schema::newTrack(5);
    t.document->insertTrack(second.get(), 1);
    const int32_t before = t.track->getRefCount();
    t.document->setSelectedTrack(t.track.get());
    t.document->insertMarkedTrack(t.track.get(), 0);
    t.document->insertMarkedTrack(second.get(), 1);
    t.document->insertMarkedTrack(t.track.get(), 2);
    EXPECT_EQ(t.track->getRefCount(), before) << "weak references take no reference";

    // A move keeps the entries; deleting drops them, the target still alive.
    t.document->removeTrack(t.document->getTrack(0), 0, false);
    EXPECT_EQ(t.document->markedTracks().getCount(), 3u);
    t.document->insertTrack(t.track.get(), 0);
    t.document->removeTrack(t.document->getTrack(0), 0, true);
    EXPECT_EQ(t.document->markedTracks().getItems(), std::vector<ModelObject*>{second.get()});
    EXPECT_EQ(t.document->getSelectedTrack(), nullptr);
    // Removing a weak entry by hand leaves nothing behind at the target.
    t.document->removeMarkedTrack(0);
    EXPECT_EQ(t.document->markedTracks().getCount(), 0u);
}

TEST(WeakRelationship, ADestroyedTargetLeavesNoDanglingEntry)
{
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    SmartPtr<schema::Track> loose = schema::newTrack(2);
    document->insertMarkedTrack(loose.get(), 0);
    document->setSelectedTrack(loose.get());
    loose = nullptr;
    EXPECT_EQ(document->markedTracks().getCount(), 0u);
    EXPECT_EQ(document->getSelectedTrack(), nullptr);
}

TEST(WeakRelationship, ADeletedSubtreeIsDroppedFromOtherDocuments)
{
    Tree t;
    const SmartPtr<schema::Document> other = schema::newDocument(9);
    other->insertMarkedTrack(t.track.get(), 0);
    t.project->setDocument(nullptr);
    EXPECT_EQ(other->markedTracks().getCount(), 0u);
}

TEST(WeakRelationship, AHolderThatGoesFirstUnregisters)
{
    SmartPtr<schema::Track> track = schema::newTrack(1);
    SmartPtr<schema::Document> document = schema::newDocument(2);
    document->insertMarkedTrack(track.get(), 0);
    document = nullptr;
    track = nullptr; // would reach the freed holder if it had stayed registered
}

TEST(MovableRelationship, ReleasingForAMoveDoesNotDelete)
{
    Tree t;
    const SmartPtr<schema::Track> master = schema::newTrack(7);
    t.document->setMaster(master.get());
    t.document->setSelectedTrack(master.get());
    schema_log log;
    schema::RecordingListener listener("document", log);
    t.document->addChangeListener(&listener);
    schema::member<MovableOneToOneRelationshipDefinition>(t.document->getClassDefinition(), "master")
        ->releaseForMove(t.document.get());
    EXPECT_EQ(log, schema_log{"document: set document2.master null"});
    EXPECT_EQ(t.document->getMaster(), nullptr);
    EXPECT_EQ(master->getParent(), nullptr);
    EXPECT_EQ(t.document->getSelectedTrack(), master.get()) << "a move keeps weak references";
    EXPECT_FALSE(t.document->isMoving());
    t.document->removeChangeListener(&listener);
}

TEST(Relationship, TheAppliedPathChecksTheTargetClass)
{
    Tree t;
    auto* document = schema::member<OneToOneRelationshipDefinition>(t.project->getClassDefinition(), "document");
    EXPECT_THROW(document->applyChange(t.project.get(), t.track.get()), UnexpectedObjectTypeException);
    EXPECT_EQ(t.project->getDocument(), t.document.get());
    document->applyChange(t.project.get(), nullptr);
    EXPECT_EQ(t.project->getDocument(), nullptr);

    // The engine's set records the new target; the held target changes when
    // the recorded change comes back applied.
    schema::recordedChanges().clear();
    const SmartPtr<Relationship> selected = t.document->getRelationship("selected_track");
    EXPECT_THROW(selected->setValueFromObject(t.project.get()), UnexpectedObjectTypeException);
    EXPECT_TRUE(schema::recordedChanges().empty());
    selected->setValueFromObject(t.track.get());
    EXPECT_EQ(schema::recordedChanges(), std::vector<std::string>{"selected_track"});
    EXPECT_EQ(t.document->getSelectedTrack(), nullptr);
    schema::member<OneToOneRelationshipDefinition>(t.document->getClassDefinition(), "selected_track")
        ->applyChange(t.document.get(), t.track.get());
    EXPECT_EQ(t.document->getSelectedTrack(), t.track.get());
}

TEST(RelationshipDeathTest, BrokenContracts)
{
    Tree t;
    auto* marked = schema::member<OneToManyRelationshipDefinition>(t.document->getClassDefinition(), "marked_tracks");
    auto* holder = dynamic_cast<OneToManyRelationship*>(t.document->getRelationship("tracks").get());
    ASSERT_NE(holder, nullptr);
    EXPECT_DEATH(
        dynamic_cast<OneToOneRelationship*>(t.document->getRelationship("template_track").get())->set(t.track.get()),
        "Illegal state: template_track is not settable");
    EXPECT_DEATH(t.document->getRelationship("tracks")->addObserver(nullptr),
                 "Illegal state: tracks is not observable");
    EXPECT_DEATH(marked->insertItem(t.document.get(), t.track.get(), 0), "Illegal state: Cannot edit items");
    EXPECT_DEATH(marked->unsupportedEdit(t.document.get()), "Illegal state: Cannot edit items");
    EXPECT_DEATH(holder->addValueListener(nullptr), "Illegal state: Cannot add value listener to 1-many relationship");
    EXPECT_DEATH(holder->removeValueListener(nullptr),
                 "Illegal state: Cannot add or remove value lister from 1-many relationship");
    EXPECT_DEATH(holder->setValueFromObject(nullptr), "Illegal state: Cannot set value of a 1-many relationship");
    EXPECT_DEATH(holder->removeItemAt(1, true), "Illegal state: Index out of range for removing from tracks");
    EXPECT_DEATH(
        schema::member<OneToOneRelationshipDefinition>(t.document->getClassDefinition(), "master")->getTypeIdentifier(),
        "Unsupported operation");
}

// ---- making ---------------------------------------------------------------

// An engine class as the class definitions' makers meet it: an implicit
// constructor and members without initialisers. Its room is handed out full
// of other bytes, so that whatever make leaves in it shows.
struct Unset : testing::TestObject {
    struct Thrower {
        Thrower()
        {
            if (sThrow)
                throw std::runtime_error("constructor failed");
        }
    };

    int32_t mCount;
    double mLevel;
    const void* mPointer;
    bool mFlag;
    int32_t mInitialised = 7;
    Thrower mThrower;

    alignas(16) static inline unsigned char sRoom[512];
    static inline int sFreed = 0;
    static inline bool sThrow = false;

    static void* operator new(std::size_t size)
    {
        EXPECT_LE(size, sizeof(sRoom));
        std::memset(sRoom, 0xA5, sizeof(sRoom));
        return sRoom;
    }
    static void operator delete(void*) noexcept { ++sFreed; }
};

TEST(ModelObjectMake, ZeroesTheObjectAsValueInitialisingDoesThenRunsItsInitialisers)
{
    Unset::sFreed = 0;
    Unset::sThrow = false;
    Unset* made = ModelObject::make<Unset>();
    ASSERT_EQ(static_cast<void*>(made), static_cast<void*>(Unset::sRoom));
    EXPECT_EQ(made->mCount, 0);
    EXPECT_EQ(made->mLevel, 0.0);
    EXPECT_EQ(made->mPointer, nullptr);
    EXPECT_FALSE(made->mFlag);
    EXPECT_EQ(made->mInitialised, 7);
    EXPECT_EQ(made->mValue, 0);
    EXPECT_EQ(made->mClass, nullptr);
    EXPECT_EQ(made->getRefCount(), 0);
    EXPECT_EQ(made->getObjectId(), 0);
    delete made;
    EXPECT_EQ(Unset::sFreed, 1);
}

// The same room given back through a sized deallocation function alone (as
// the pooled protocol classes have).
struct SizedUnset : Unset {
    static inline std::size_t sFreedSize = 0;
    static void operator delete(void*, std::size_t size) noexcept
    {
        ++sFreed;
        sFreedSize = size;
    }
};

TEST(ModelObjectMake, AConstructorThatThrowsGivesTheRoomBack)
{
    Unset::sFreed = 0;
    Unset::sThrow = true;
    EXPECT_THROW(ModelObject::make<Unset>(), std::runtime_error);
    EXPECT_EQ(Unset::sFreed, 1);
    EXPECT_THROW(ModelObject::make<SizedUnset>(), std::runtime_error);
    Unset::sThrow = false;
    EXPECT_EQ(Unset::sFreed, 2);
    EXPECT_EQ(SizedUnset::sFreedSize, sizeof(SizedUnset));
}

} // namespace
} // namespace ostrel::core
