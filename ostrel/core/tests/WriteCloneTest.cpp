// Writing object graphs and deep copies: the write and clone drivers and the
// reference rules of the relationships.
#include "ostrel/core/objects/ModelObject.h"

#include "RecordingOutput.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/WriteOptions.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using io::testing::RecordingOutput;
namespace schema = test_schema;

// Passes a property only when it is a relationship, so attributes such as a track's name leave no
// lines in the expected output. A null property fails the cast and is left out too.
bool relationshipsOnly(ModelObject*, const PropertyDefinition* property)
{
    return dynamic_cast<const RelationshipDefinition*>(property) != nullptr;
}

// Writes only relationships; tracks (not the documents) may be external.
class Relationships : public WriteOptions {
public:
    // With the default of false no object counts as external, so each object reached is either
    // written in full or referred to by its write id.
    explicit Relationships(bool tracksExternal = false)
        : WriteOptions(&relationshipsOnly), mTracksExternal(tracksExternal)
    {
    }
    bool isObjectExternal(ModelObject* object, ModelObject*, io::ObjectOutput*) const override
    {
        // The document is not a track and so fails the class test; it is still written in full
        // when tracks are external.
        return mTracksExternal && object->isInstanceOf(schema::module()->getTrackClass());
    }
    String getExternalReference(ModelObject* object, ModelObject* root) const override
    {
        // Joins the ids of both arguments, so the recorded line also shows which root the write
        // passed in: track 7 written from document 1 gives "track:7 under 1".
        return String("track:") + String::valueOf(object->getObjectId()) + " under " +
               String::valueOf(root->getObjectId());
    }

private:
    bool mTracksExternal;
};

// The inside track is reached twice, through the owning list and as template track; the outside
// one only through the selected track. Write ids count from 1 in the order the objects are begun:
// the document is 1, the inside track 2, the outside track 3. That is why the template property
// holds just a reference to 2.
TEST(Write, AnObjectIsWrittenOnceAndThenReferenced)
{
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    const SmartPtr<schema::Track> inside = schema::newTrack(2);
    const SmartPtr<schema::Track> outside = schema::newTrack(3);
    document->insertTrack(inside.get(), 0);
    document->setTemplateTrack(inside.get());
    document->setSelectedTrack(outside.get());

    const SmartPtr<Relationships> options(new Relationships());
    RecordingOutput out;
    document->write(&out, options.get());
    // These lines name classes and properties but carry no object id, so the same block stands for
    // the inside and the outside track.
    const std::vector<std::string> track = {"beginObject 18 ostrel_test.track",
                                            "beginProperty devices 29",
                                            "beginList",
                                            "endList",
                                            "endProperty",
                                            "beginProperty clips 30",
                                            "beginList",
                                            "endList",
                                            "endProperty",
                                            "endObject"};
    std::vector<std::string> expected = {"beginObject 17 ostrel_test.document", "beginProperty tracks 40", "beginList"};
    expected.insert(expected.end(), track.begin(), track.end());
    expected.insert(expected.end(), {"endList", "endProperty", "beginProperty selected_track 41"});
    // A weak target not written yet is written in full where it is met.
    expected.insert(expected.end(), track.begin(), track.end());
    expected.insert(expected.end(),
                    {"endProperty", "beginProperty marked_tracks 42", "beginList", "endList", "endProperty",
                     "beginProperty template_track 43", "writeObjectReference 2", "endProperty",
                     "beginProperty shared_tracks 44", "beginList", "endList", "endProperty", "beginProperty master 45",
                     "writeNull", "endProperty", "endObject"});
    EXPECT_EQ(out.lines(), expected);
    // The element type is spelled out because a Document pointer and Track pointers in one braced
    // list give no common type to deduce.
    for (ModelObject* o : std::initializer_list<ModelObject*>{document.get(), inside.get(), outside.get()})
        EXPECT_EQ(o->getWriteId(), -1) << "write ids are reset after the write";
}

// Only the template track is set, so the selected track before it and the master after it give the
// two nulls around the external reference. An object count of 1 shows that the track was never
// begun as an object.
TEST(Write, ExternalObjectsAreWrittenAsReferences)
{
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    const SmartPtr<schema::Track> track = schema::newTrack(7);
    document->setTemplateTrack(track.get());
    const SmartPtr<Relationships> options(new Relationships(true));
    // With true the record holds references and nulls but no object, property or list lines, which
    // keeps the comparison short.
    RecordingOutput out(true);
    document->write(&out, options.get());
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{"writeNull", "writeExternalObjectReference track:7 under 1", "writeNull"}));
    EXPECT_EQ(out.objectCount(), 1);
}

// More than 32,767 objects in one write: every back reference still names
// its object.
TEST(Write, WriteIdsAreNotLimitedTo16Bits)
{
    // The document takes write id 1, so the track at index i gets i + 2. Index 32767 gives 32769,
    // above the largest signed 16-bit value of 32767, and the last index, 32999, gives 33001.
    constexpr int kTracks = 33000;
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    for (int i = 0; i < kTracks; ++i) {
        const SmartPtr<schema::Track> track = schema::newTrack(i + 2);
        document->tracks().appendItem(track.get());
    }
    schema::Track* last = document->getTrack(kTracks - 1);
    document->setTemplateTrack(last);
    document->setSelectedTrack(document->getTrack(32767));
    const SmartPtr<Relationships> options(new Relationships());
    RecordingOutput out(true);
    document->write(&out, options.get());
    EXPECT_EQ(out.objectCount(), kTracks + 1);
    // The order is that of the properties, not of the setter calls: selected track first, then
    // template track, then the unset master as null.
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{"writeObjectReference 32769", "writeObjectReference 33001", "writeNull"}));
    EXPECT_EQ(last->getWriteId(), -1);
}

// An output that fails after a number of objects.
class FailingOutput : public RecordingOutput {
public:
    void beginObject(int32_t classId, const String& name) override
    {
        // Tested before the base class counts the new object, so two objects are begun and the
        // third call throws. In the test below the document and track a get through and track b
        // fails.
        if (objectCount() == 2)
            throw base::core::IOException("disk full");
        RecordingOutput::beginObject(classId, name);
    }
};

// The exception leaves the document half written, with ids already given out to it and to track a.
// The reset therefore has to happen when the write is left by a throw as well; a leftover id could
// make a later write take the object for one already written.
TEST(Write, AFailedWriteResetsTheWriteIdsToo)
{
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    const SmartPtr<schema::Track> a = schema::newTrack(2);
    const SmartPtr<schema::Track> b = schema::newTrack(3);
    document->insertTrack(a.get(), 0);
    document->insertTrack(b.get(), 1);
    FailingOutput out;
    EXPECT_THROW(document->write(&out, WriteOptions::DEFAULT), base::core::IOException);
    EXPECT_EQ(document->getWriteId(), -1);
    EXPECT_EQ(a->getWriteId(), -1);
}

// ---- clones ---------------------------------------------------------------

TEST(Clone, ReferencesInsideTheCopyFollowTheCopies)
{
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    const base::core::UUID uuid = base::core::UUID::fromString("00000000-0000-0000-0000-0000000000aa");
    document->setUUID(uuid);
    const SmartPtr<schema::Track> a = schema::newTrack(2);
    const SmartPtr<schema::Track> b = schema::newTrack(3);
    const SmartPtr<schema::Device> device = schema::newDevice(4);
    document->insertTrack(a.get(), 0);
    document->insertTrack(b.get(), 1);
    a->insertDevice(device.get(), 0);
    a->setNameRaw("lead");
    a->setChannelRaw(5);
    // Points from the device up to the track that owns it. That track lies inside the cloned
    // graph, so the link is kept and turned to the track's copy; when the device alone is cloned,
    // such a link is left empty.
    device->setOwnerTrack(a.get());
    document->setTemplateTrack(b.get());
    document->setSelectedTrack(a.get());
    document->insertMarkedTrack(b.get(), 0);
    document->insertSharedTrack(a.get(), 0);

    // Drops whatever the setup logged, so the comparison below sees the notifications of this
    // clone alone.
    schema::testLog().clear();
    SmartPtr<ModelObject> out;
    document->clone(out);
    auto* copy = dynamic_cast<schema::Document*>(out.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getTrackCount(), 2u);
    schema::Track* ca = copy->getTrack(0);
    schema::Track* cb = copy->getTrack(1);
    EXPECT_NE(ca, a.get());
    EXPECT_EQ(ca->getParent(), copy);
    EXPECT_EQ(ca->getName(), "lead");
    EXPECT_EQ(ca->getChannel(), 5);
    // The log lines below show the same thing: copies appear with id 0, as in "track0 cloned from
    // track2". The UUID, in contrast, is carried over.
    EXPECT_EQ(ca->getObjectId(), 0) << "optional properties are not copied";
    base::core::UUID copied;
    copy->getUUID(copied);
    EXPECT_EQ(copied, uuid);
    ASSERT_EQ(ca->getDeviceCount(), 1u);
    EXPECT_EQ(ca->getDevice(0)->getOwnerTrack(), ca);
    EXPECT_EQ(copy->getTemplateTrack(), cb);
    EXPECT_EQ(copy->getSelectedTrack(), ca);
    // Compares pointers, not names or counts, so a list still pointing at the original tracks
    // would fail here.
    EXPECT_EQ(copy->markedTracks().getItems(), std::vector<ModelObject*>{cb});
    EXPECT_EQ(copy->sharedTracks().getItems(), std::vector<ModelObject*>{ca});
    // Children first; each copy hears its source.
    EXPECT_EQ(schema::testLog(),
              (std::vector<std::string>{"device0 cloned from device4", "track0 cloned from track2",
                                        "track0 cloned from track3", "document0 cloned from document1"}));

    // A shared reference to an ancestor is a reference cycle: break it.
    device->setOwnerTrack(nullptr);
    // The copy has the same cycle as the original, its device and ca holding each other, so each
    // graph has to be opened separately.
    ca->getDevice(0)->setOwnerTrack(nullptr);
}

// Both devices refer to a track outside the cloned device, and the track's place decides the
// outcome. The parent is an ancestor of the device, so the link is dropped; the sibling is not, so
// it is copied along.
TEST(Clone, AReferenceAboveTheCopyStaysEmptyAndOneOutsideIsCopied)
{
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    const SmartPtr<schema::Track> parent = schema::newTrack(2);
    const SmartPtr<schema::Track> sibling = schema::newTrack(3);
    document->insertTrack(parent.get(), 0);
    document->insertTrack(sibling.get(), 1);
    sibling->setNameRaw("other");
    const SmartPtr<schema::Device> toParent = schema::newDevice(4);
    const SmartPtr<schema::Device> toSibling = schema::newDevice(5);
    parent->insertDevice(toParent.get(), 0);
    parent->insertDevice(toSibling.get(), 1);
    toParent->setOwnerTrack(parent.get());
    toSibling->setOwnerTrack(sibling.get());

    SmartPtr<ModelObject> out;
    toParent->clone(out);
    EXPECT_EQ(static_cast<schema::Device*>(out.get())->getOwnerTrack(), nullptr);

    // Reuses the same pointer, which now holds the second copy in place of the first.
    toSibling->clone(out);
    schema::Track* copied = static_cast<schema::Device*>(out.get())->getOwnerTrack();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, sibling.get()) << "a private copy";
    EXPECT_EQ(copied->getName(), "other");
    // The track was copied because it was referred to, not as an item of a track list, so it has
    // no parent although its source sits in the document.
    EXPECT_EQ(copied->getParent(), nullptr);
    EXPECT_EQ(copied->getRefCount(), 1) << "held by the copy's shared relationship only";
    EXPECT_EQ(sibling->getRefCount(), 3) << "the test, the document and the original device";

    // Only this link closes a cycle, from parent to toParent and back. The sibling does not hold
    // toSibling, so that link can stay.
    toParent->setOwnerTrack(nullptr);
}

TEST(Clone, AWeaklyHeldCopyDoesNotOutliveTheClone)
{
    // The selected track lies outside the document: the copy's weak
    // relationship gets a copy that nothing holds, and loses it after the
    // clone.
    const SmartPtr<schema::Document> document = schema::newDocument(1);
    // Not inserted in the document. The local pointer keeps the original alive throughout, so the
    // track that disappears is the copy.
    const SmartPtr<schema::Track> outside = schema::newTrack(2);
    document->setSelectedTrack(outside.get());
    document->insertMarkedTrack(outside.get(), 0);
    SmartPtr<ModelObject> out;
    document->clone(out);
    auto* copy = static_cast<schema::Document*>(out.get());
    // The single relationship falls back to null, while the list below loses the entry itself and
    // does not keep an empty slot. A shared relationship would have kept the copied track alive,
    // as in the test before.
    EXPECT_EQ(copy->getSelectedTrack(), nullptr);
    EXPECT_EQ(copy->markedTracks().getCount(), 0u);
}

} // namespace
} // namespace ostrel::core
