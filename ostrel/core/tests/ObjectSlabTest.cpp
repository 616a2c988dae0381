// The slab of a read's objects: what comes from it, what it holds, and that
// its objects are still freed one by one, in any order and on any thread,
// and that a failed read frees what it made; an object of its blocks whose
// last reference goes while it is open is parked, whole, until it closes. Under AddressSanitizer the slab
// is off (every object from the heap, so that its checks see each one); the
// slab's own bookkeeping is checked in the builds without it (plain, TSan).
#include "ostrel/core/objects/ObjectSlab.h"

#include "ScriptedInput.h"
#include "testing/ostrel_model/CompactSamples.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::core {

// Defined by the slab: the bytes of its blocks that hold objects or are open.
std::size_t objectSlabBytesInUse() noexcept;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlabOn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlabOn = false;
#else
constexpr bool kSlabOn = true;
#endif
#else
constexpr bool kSlabOn = true;
#endif

using base::core::SmartPtr;
namespace schema = test_schema;

// tracks tracks of devices devices each; with linked, every device shares
// the track before its own (those of the first none: a device sharing its
// own track would make a cycle of counted references).
SmartPtr<schema::Document> makeDocument(uint64_t tracks, uint64_t devices, bool linked = true)
{
    SmartPtr<schema::Document> document = schema::newDocument(1);
    int32_t id = 2;
    for (uint64_t t = 0; t < tracks; ++t) {
        SmartPtr<schema::Track> track = schema::newTrack(id++);
        document->insertTrack(track.get(), t);
        schema::Track* shared = t == 0 || !linked ? nullptr : document->getTrack(t - 1);
        for (uint64_t d = 0; d < devices; ++d) {
            SmartPtr<schema::Device> device = schema::newDevice(id++);
            device->setLevelRaw(static_cast<double>(id));
            device->setOwnerTrack(shared);
            track->insertDevice(device.get(), d);
        }
    }
    return document;
}

std::vector<uint8_t> bytesOf(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, WriteOptions::DEFAULT);
    return bytes;
}

SmartPtr<schema::Document> read(const std::vector<uint8_t>& bytes)
{
    SmartPtr<ModelObject> out;
    schema::module()->getDocumentClass()->readObjectFromBytes(out, bytes, ReadOptions::DEFAULT);
    return SmartPtr<schema::Document>(dynamic_cast<schema::Document*>(out.get()));
}

class ObjectSlabTest : public ::testing::Test {
protected:
    void SetUp() override { schema::testLogMuted() = true; }
    void TearDown() override
    {
        schema::testLogMuted() = false;
        schema::testLog().clear();
    }
};

// A big read's later objects come from the slab; its first ones, all of a
// small read's and objects made outside a read from the heap.
TEST_F(ObjectSlabTest, ABigReadsObjectsComeFromItsSlabAndOthersFromTheHeap)
{
    const SmartPtr<schema::Document> made = makeDocument(40, 30);
    EXPECT_FALSE(ObjectSlab::isFromSlab(made.get()));
    EXPECT_FALSE(ObjectSlab::isFromSlab(made->getTrack(1)->getDevice(2)));

    const size_t before = objectSlabBytesInUse();
    const SmartPtr<schema::Document> document = read(bytesOf(made.get()));
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(ObjectSlab::isFromSlab(document.get()));
    EXPECT_EQ(ObjectSlab::isFromSlab(document->getTrack(39)->getDevice(29)), kSlabOn);
    EXPECT_EQ(objectSlabBytesInUse() > before, kSlabOn);

    const SmartPtr<schema::Document> small = read(bytesOf(makeDocument(3, 4).get()));
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(ObjectSlab::isFromSlab(small->getTrack(2)->getDevice(3)));
    // After the read the heap serves again.
    EXPECT_FALSE(ObjectSlab::isFromSlab(schema::newDevice(99).get()));
}

// Reads kept alive, each many times (as a peer inserting items one request
// at a time): the slab holds at most a small multiple of what their
// objects take, and nothing for reads of a few objects.
TEST_F(ObjectSlabTest, KeptReadsHoldAboutWhatTheirObjectsTake)
{
    struct Case {
        uint64_t tracks;
        uint64_t devices;
        int reads;
    };
    const Case cases[] = {{0, 0, 10000}, {1, 1, 2000}, {8, 8, 500}, {16, 16, 60}, {40, 30, 10}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = bytesOf(makeDocument(c.tracks, c.devices).get());
        const size_t objectBytes =
            sizeof(schema::Document) + c.tracks * sizeof(schema::Track) + c.tracks * c.devices * sizeof(schema::Device);
        const size_t before = objectSlabBytesInUse();
        std::vector<SmartPtr<schema::Document>> kept;
        for (int i = 0; i < c.reads; ++i) {
            kept.push_back(read(bytes));
            ASSERT_NE(kept.back(), nullptr);
        }
        const size_t held = objectSlabBytesInUse() - before;
        EXPECT_LE(held, 3 * objectBytes * static_cast<size_t>(c.reads)) << c.tracks << " x " << c.devices;
        if (objectBytes < 4096) {
            EXPECT_EQ(held, 0u) << c.tracks << " x " << c.devices;
        }
        kept.clear();
        EXPECT_EQ(objectSlabBytesInUse(), before) << c.tracks << " x " << c.devices;
    }
}

// Devices taken out of a read document in a shuffled order, some kept past
// the document: every object is freed on its own, and a kept one still
// works after everything read beside it went.
TEST_F(ObjectSlabTest, ObjectsOfAReadAreFreedOneByOneInAnyOrder)
{
    // Enough objects for several blocks.
    const std::vector<uint8_t> bytes = bytesOf(makeDocument(40, 30).get());
    const size_t before = objectSlabBytesInUse();
    SmartPtr<schema::Document> document = read(bytes);
    ASSERT_NE(document, nullptr);

    std::vector<std::pair<uint64_t, uint64_t>> slots;
    for (uint64_t t = 0; t < 40; ++t)
        for (uint64_t d = 0; d < 30; ++d)
            slots.emplace_back(t, d);
    std::shuffle(slots.begin(), slots.end(), std::mt19937(7));

    std::vector<SmartPtr<schema::Device>> kept;
    std::vector<double> keptLevels;
    for (size_t i = 0; i < slots.size(); i += 2) {
        schema::Track* track = document->getTrack(slots[i].first);
        // Taken from the back of each list so that indices stay valid.
        const uint64_t last = track->getDeviceCount() - 1;
        if (i % 10 == 0) {
            kept.emplace_back(track->getDevice(last));
            keptLevels.push_back(kept.back()->getLevel());
        }
        track->devices().removeItemAt(last, true);
    }
    document = nullptr;
    ASSERT_FALSE(kept.empty());
    size_t fromSlab = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        fromSlab += ObjectSlab::isFromSlab(kept[i].get()) ? 1 : 0;
        EXPECT_EQ(kept[i]->getLevel(), keptLevels[i]);
        kept[i]->setLevelRaw(-1.0);
    }
    EXPECT_EQ(fromSlab > kept.size() / 2, kSlabOn);
    EXPECT_EQ(objectSlabBytesInUse() > before, kSlabOn);
    kept.clear();
    // Every block went with its last object.
    EXPECT_EQ(objectSlabBytesInUse(), before);

    // The blocks given back serve the next read.
    const SmartPtr<schema::Document> again = read(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getTrackCount(), 40u);
    EXPECT_EQ(again->getTrack(39)->getDevice(29)->getLevel(),
              makeDocument(40, 30)->getTrack(39)->getDevice(29)->getLevel());
}

// Every prefix of the data fails to read: what each attempt made is freed
// (the leak checker would name a block that stayed).
TEST_F(ObjectSlabTest, AFailedReadFreesWhatItMade)
{
    const std::vector<uint8_t> bytes = bytesOf(makeDocument(4, 3).get());
    for (size_t n = 0; n < bytes.size(); n += 7) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_ANY_THROW(read(prefix)) << n;
    }
    EXPECT_NE(read(bytes), nullptr);
}

// The tracks of read documents, their devices sharing no track, freed
// half on this thread and half on another at the same time, while this
// thread reads on: the blocks lose objects on both threads at once.
TEST_F(ObjectSlabTest, ObjectsAreFreedOnTwoThreadsAtOnce)
{
    const std::vector<uint8_t> bytes = bytesOf(makeDocument(16, 8, false).get());
    const size_t before = objectSlabBytesInUse();
    std::vector<SmartPtr<ModelObject>> mine;
    std::vector<SmartPtr<ModelObject>> theirs;
    for (int i = 0; i < 20; ++i) {
        const SmartPtr<schema::Document> document = read(bytes);
        ASSERT_NE(document, nullptr);
        for (uint64_t t = 0; t < 16; ++t)
            (t % 2 ? mine : theirs).emplace_back(document->getTrack(t));
        // Each track now belongs to one of the two lists only.
        document->tracks().removeAllItems();
    }
    std::thread freer([&theirs] {
        while (!theirs.empty())
            theirs.pop_back();
    });
    while (!mine.empty()) {
        mine.pop_back();
        EXPECT_NE(read(bytes), nullptr);
    }
    freer.join();
    EXPECT_EQ(objectSlabBytesInUse(), before);
}

// The slab itself: a slab inside a slab serves from the outer one; the
// first rooms and big ones come from the heap; rooms stay intact while their
// neighbours go, and after the slab closed.
TEST(ObjectSlab, RoomsStayTheirsUntilTheyAreReleased)
{
    const size_t before = objectSlabBytesInUse();
    std::vector<std::pair<unsigned char*, size_t>> rooms;
    unsigned char* big = nullptr;
    {
        const ObjectSlab outer;
        {
            const ObjectSlab inner;
            for (size_t size = 8; size < 3000; size += 37) {
                auto* room = static_cast<unsigned char*>(ObjectSlab::allocate(size));
                EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % alignof(std::max_align_t), 0u);
                std::memset(room, static_cast<int>(size & 0xff), size);
                rooms.emplace_back(room, size);
            }
        }
        EXPECT_FALSE(ObjectSlab::isFromSlab(rooms.front().first));
        EXPECT_EQ(ObjectSlab::isFromSlab(rooms.back().first), kSlabOn);
        // The inner slab closed without closing the outer one.
        auto* after = static_cast<unsigned char*>(ObjectSlab::allocate(64));
        EXPECT_EQ(ObjectSlab::isFromSlab(after), kSlabOn);
        rooms.emplace_back(after, 0);
        // A quarter of a block, header included, is the most that a slab
        // serves, also when its open block has the room.
        auto* quarter = static_cast<unsigned char*>(ObjectSlab::allocate(ObjectSlab::kBlockBytes / 4 - 16));
        EXPECT_EQ(ObjectSlab::isFromSlab(quarter), kSlabOn);
        rooms.emplace_back(quarter, 0);
        auto* over = static_cast<unsigned char*>(ObjectSlab::allocate(ObjectSlab::kBlockBytes / 4 - 15));
        EXPECT_FALSE(ObjectSlab::isFromSlab(over));
        rooms.emplace_back(over, 0);
        big = static_cast<unsigned char*>(ObjectSlab::allocate(40000));
        EXPECT_FALSE(ObjectSlab::isFromSlab(big));
    }
    // Released after the slab closed.
    EXPECT_EQ(objectSlabBytesInUse() > before, kSlabOn);
    std::shuffle(rooms.begin(), rooms.end(), std::mt19937(3));
    for (size_t i = 0; i < rooms.size(); ++i) {
        // The rooms not released yet kept their bytes.
        for (size_t j = i; j < rooms.size(); ++j) {
            const auto& [room, size] = rooms[j];
            ASSERT_TRUE(std::all_of(room, room + size, [size](unsigned char c) { return c == (size & 0xff); }));
        }
        ObjectSlab::release(rooms[i].first);
    }
    ObjectSlab::release(big);
    EXPECT_EQ(objectSlabBytesInUse(), before);
}

// ---- parking ------------------------------------------------------------------

using io::testing::Script;

bool fromSlab(const ModelObject* object) { return ObjectSlab::isFromSlab(dynamic_cast<const void*>(object)); }

// The test log's "last reference" lines.
std::vector<std::string> lastReferences()
{
    std::vector<std::string> lines;
    for (const std::string& line : schema::testLog())
        if (line.ends_with(" last reference"))
            lines.push_back(line);
    return lines;
}

int64_t destroyed() { return schema::destroyedTestObjects().load(); }

// The hooks of the test classes recorded, last references included.
class ParkingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        schema::testLog().clear();
        schema::testLogsLastReferences() = true;
    }
    void TearDown() override
    {
        schema::testLogsLastReferences() = false;
        schema::testLog().clear();
    }
};

// Takes the heap's share of a slab opened here (a read's first bytes), so
// that the objects after it come from the slab's blocks.
void passTheHeapShare()
{
    for (int i = 0; i < 40; ++i)
        ObjectSlab::release(ObjectSlab::allocate(1024));
}

const base::core::UUID kUuid = base::core::UUID::fromString("01234567-89ab-cdef-0123-456789abcdef");

// A project whose document is given three times and whose last document's
// master track is given twice; each later value drops the one before during
// the read, and back references then name what was dropped: the first
// master (its template track) and the second document's track (its shared
// tracks). The first document's 200 tracks take the heap's share, so that
// the rest comes from the slab's blocks.
TEST_F(ParkingTest, ObjectsDroppedDuringAReadServeLaterBackReferencesAndGoAfterIt)
{
    Script s;
    s.begin(16).int32("managed_object_ID", 14, 1);                                                  // #1
    s.object("document", 17).begin(17).int32("managed_object_ID", 14, 100).uuid("UUID", 15, kUuid); // #2
    s.beginList("tracks", 40);
    for (int32_t i = 0; i < 200; ++i) // #3 ... #202
        s.itemObject().begin(18).int32("managed_object_ID", 14, 101 + i).end();
    s.endList().end().endProperty();
    s.object("document", 17).begin(17).int32("managed_object_ID", 14, 2).uuid("UUID", 15, kUuid); // #203
    s.beginList("tracks", 40).itemObject().begin(18).int32("managed_object_ID", 14, 3);           // #204
    s.string("name", 20, "a").end().endList().end().endProperty();
    s.object("document", 17).begin(17).int32("managed_object_ID", 14, 4).uuid("UUID", 15, kUuid); // #205
    s.object("master", 45).begin(18).int32("managed_object_ID", 14, 5);                           // #206
    s.string("name", 20, "t").end().endProperty();
    s.object("master", 45).begin(18).int32("managed_object_ID", 14, 6).end().endProperty(); // #207
    s.reference("template_track", 43, 206);
    s.beginList("shared_tracks", 44).itemReference(204).endList();
    s.end().endProperty().end();

    const int64_t before = destroyed();
    const size_t bytesBefore = objectSlabBytesInUse();
    SmartPtr<ModelObject> out;
    schema::module()->getProjectClass()->readObject(out, s.input().get(), ReadOptions::ALL_PROPERTIES);
    auto* project = dynamic_cast<schema::Project*>(out.get());
    ASSERT_NE(project, nullptr);
    schema::Document* document = project->getDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getObjectId(), 4);
    ASSERT_NE(document->getMaster(), nullptr);
    EXPECT_EQ(document->getMaster()->getObjectId(), 6);
    schema::Track* first = document->getTemplateTrack();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getObjectId(), 5);
    EXPECT_EQ(first->getName(), "t");
    EXPECT_EQ(first->getRefCount(), 1) << "the template track's reference alone";
    ASSERT_EQ(document->sharedTracks().getItems().size(), 1u);
    auto* kept = static_cast<schema::Track*>(document->sharedTracks().getItem(0));
    EXPECT_EQ(kept->getObjectId(), 3);
    EXPECT_EQ(kept->getName(), "a");
    EXPECT_EQ(kept->getRefCount(), 1) << "its dropped document went";
    EXPECT_EQ(fromSlab(first), kSlabOn);
    EXPECT_EQ(fromSlab(kept), kSlabOn);

    // Every object dropped during the read heard its last reference after
    // the read, once: the first two documents and the first one's tracks.
    const auto readEnd = std::find(schema::testLog().begin(), schema::testLog().end(), "project1 read");
    ASSERT_NE(readEnd, schema::testLog().end());
    EXPECT_TRUE(std::none_of(schema::testLog().begin(), readEnd,
                             [](const std::string& line) { return line.ends_with(" last reference"); }));
    const std::vector<std::string> dropped = lastReferences();
    EXPECT_EQ(dropped.size(), 202u);
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), "document2 last reference"), 1);
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), "document100 last reference"), 1);
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), "track101 last reference"), 1);
    EXPECT_EQ(destroyed() - before, 202);

    // What was taken again goes the usual way.
    schema::testLog().clear();
    out = nullptr;
    const std::vector<std::string> rest = lastReferences();
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "track5 last reference"), 1);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "track3 last reference"), 1);
    EXPECT_EQ(rest.size(), 5u);
    EXPECT_EQ(destroyed() - before, 207);
    EXPECT_EQ(objectSlabBytesInUse(), bytesBefore);
}

// A read inside a slab opened here: its objects come from this slab, whose
// close the test chooses. A dropped object stays whole, and hears nothing,
// until the close; taken again and dropped again it is still parked once;
// one taken again and kept past the close lives on and goes the usual way.
TEST_F(ParkingTest, AParkedObjectStaysWholeUntilItsSlabClosesAndHearsItsLastReferenceOnce)
{
    const std::vector<uint8_t> bytes = bytesOf(makeDocument(8, 4).get());
    const std::vector<uint8_t> other = bytesOf(makeDocument(2, 2).get());
    const double level = makeDocument(8, 4)->getTrack(7)->getDevice(3)->getLevel();
    const int64_t before = destroyed();
    const size_t bytesBefore = objectSlabBytesInUse();
    SmartPtr<schema::Document> keptPastTheClose;
    {
        const ObjectSlab slab;
        passTheHeapShare();
        SmartPtr<schema::Document> document = read(bytes);
        SmartPtr<schema::Document> second = read(other);
        ASSERT_NE(document, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(fromSlab(document.get()), kSlabOn);
        EXPECT_EQ(fromSlab(second.get()), kSlabOn);
        schema::testLog().clear();
        schema::Document* const whole = document.get();
        document = nullptr;
        schema::Document* const secondWhole = second.get();
        second = nullptr;
        if (kSlabOn) {
            EXPECT_TRUE(lastReferences().empty());
            EXPECT_EQ(destroyed() - before, 0);
            // Whole: its tracks and devices read as they were read.
            ASSERT_EQ(whole->getTrackCount(), 8u);
            EXPECT_EQ(whole->getTrack(7)->getDevice(3)->getLevel(), level);
            // Taken again and dropped twice over: listed once, or the close
            // would drop it twice.
            for (int i = 0; i < 3; ++i)
                SmartPtr<schema::Document>{whole};
            // Taken again for good.
            keptPastTheClose.reset(secondWhole);
            EXPECT_EQ(secondWhole->getRefCount(), 2) << "the park's and the kept one";
        } else {
            // No slab: each goes at once.
            EXPECT_EQ(destroyed() - before, 1 + 8 + 32 + 1 + 2 + 4);
            EXPECT_EQ(lastReferences().size(), 48u);
        }
    }
    if (kSlabOn) {
        const std::vector<std::string> lines = lastReferences();
        // The data leaves the ids out.
        EXPECT_EQ(lines.size(), 41u);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "document0 last reference"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "track0 last reference"), 8);
        EXPECT_EQ(destroyed() - before, 41);
        ASSERT_NE(keptPastTheClose, nullptr);
        EXPECT_EQ(keptPastTheClose->getRefCount(), 1);
        EXPECT_EQ(keptPastTheClose->getTrackCount(), 2u);
        schema::testLog().clear();
        keptPastTheClose = nullptr;
        EXPECT_EQ(lastReferences().size(), 7u);
        EXPECT_EQ(destroyed() - before, 48);
    }
    EXPECT_EQ(objectSlabBytesInUse(), bytesBefore);
}

// The tracks of a read, handed to another thread that drops them one by
// one while this thread still reads and then closes the slab: drops before
// the close park (the close frees those), drops after it free at once, one
// racing the close does either; each object is destroyed once and every
// block goes (ThreadSanitizer sees the parks and the close).
TEST_F(ParkingTest, ObjectsDroppedOnAnotherThreadWhileTheSlabIsOpenOrClosingGoOnce)
{
    schema::testLogsLastReferences() = false;
    const std::vector<uint8_t> bytes = bytesOf(makeDocument(64, 6, false).get());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int64_t before = destroyed();
        const size_t bytesBefore = objectSlabBytesInUse();
        std::vector<SmartPtr<ModelObject>> theirs;
        std::atomic<bool> go{false};
        std::optional<std::thread> dropper;
        {
            const ObjectSlab slab;
            passTheHeapShare();
            const SmartPtr<schema::Document> document = read(bytes);
            ASSERT_NE(document, nullptr);
            for (uint64_t t = 0; t < 64; ++t)
                theirs.emplace_back(document->getTrack(t));
            document->tracks().removeAllItems();
            dropper.emplace([&theirs, &go] {
                while (!go.load())
                    std::this_thread::yield();
                while (!theirs.empty()) {
                    theirs.pop_back();
                    if (theirs.size() % 8 == 0)
                        std::this_thread::yield();
                }
            });
            go.store(true);
            // Reads on while the other thread drops, then closes the slab
            // with the drops under way (how many before depends on the run).
            for (int i = 0; i < round; ++i)
                EXPECT_NE(read(bytes), nullptr);
        }
        dropper->join();
        // Each read made 1 + 64 + 64 x 6 objects.
        EXPECT_EQ(destroyed() - before, (1 + round) * (1 + 64 + 64 * 6));
        EXPECT_EQ(objectSlabBytesInUse(), bytesBefore);
    }
}

// Failed reads of documents whose devices share their own track (a cycle of
// counted references through every track), cut short at points throughout
// the data: each attempt gives every object back, the parked ones
// included, so every block goes.
TEST_F(ParkingTest, AFailedReadBreaksTheCyclesOfWhatItMade)
{
    schema::testLogsLastReferences() = false;
    SmartPtr<schema::Document> made = makeDocument(40, 8, false);
    for (uint64_t t = 0; t < 40; ++t)
        for (uint64_t d = 0; d < 8; ++d)
            made->getTrack(t)->getDevice(d)->setOwnerTrack(made->getTrack(t));
    const std::vector<uint8_t> bytes = bytesOf(made.get());
    compact_samples::releaseSharedTargets(made.get());
    made = nullptr;
    const int64_t before = destroyed();
    const size_t bytesBefore = objectSlabBytesInUse();
    for (size_t n = bytes.size() / 3; n < bytes.size(); n += bytes.size() / 17) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_ANY_THROW(read(prefix)) << n;
        EXPECT_EQ(objectSlabBytesInUse(), bytesBefore) << n;
    }
    EXPECT_GT(destroyed() - before, 0);
    // The whole data reads, and its objects hold one another until told.
    SmartPtr<schema::Document> whole = read(bytes);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getTrack(39)->getDevice(7)->getOwnerTrack(), whole->getTrack(39));
    compact_samples::releaseSharedTargets(whole.get());
    whole = nullptr;
    EXPECT_EQ(objectSlabBytesInUse(), bytesBefore);
}

// A device holds the track it names by counted reference; a read takes the
// references of a run of devices naming one track together. After the read
// every track counts what it counted in the document written, whatever the
// runs' lengths (around the read's batch of 16, and changing from run to
// run), also when the named track changes with every device. A read failing in the middle of a run frees
// all it made (the leak checker, or the slab's bytes, would show one kept).
TEST_F(ObjectSlabTest, TracksNamedByRunsOfDevicesCountTheirHoldersAfterTheRead)
{
    struct Case {
        uint64_t devices;
        // Devices of a track name the two tracks before it in turn.
        bool alternating;
        // Tracks before the last keep from 1 to all of their devices.
        bool varying;
    };
    const Case cases[] = {{1, false, false},  {2, false, false},  {15, false, false}, {16, false, false},
                          {17, false, false}, {40, false, false}, {8, true, false},   {33, true, false},
                          {20, false, true},  {70, false, true}};
    constexpr uint64_t kTracks = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.devices << (c.alternating ? " alternating" : "")
                                        << (c.varying ? " varying" : ""));
        SmartPtr<schema::Document> made = makeDocument(kTracks, c.devices);
        if (c.alternating)
            for (uint64_t t = 2; t < kTracks; ++t)
                for (uint64_t d = 1; d < c.devices; d += 2)
                    made->getTrack(t)->getDevice(d)->setOwnerTrack(made->getTrack(t - 2));
        if (c.varying)
            for (uint64_t t = 0; t + 1 < kTracks; ++t)
                while (made->getTrack(t)->getDeviceCount() > 1 + (t * 37) % c.devices)
                    made->getTrack(t)->devices().removeItemAt(made->getTrack(t)->getDeviceCount() - 1, true);
        std::vector<int32_t> counts;
        for (uint64_t t = 0; t < kTracks; ++t)
            counts.push_back(made->getTrack(t)->getRefCount());
        const std::vector<uint8_t> bytes = bytesOf(made.get());
        made = nullptr;

        const size_t bytesBefore = objectSlabBytesInUse();
        SmartPtr<schema::Document> document = read(bytes);
        ASSERT_NE(document, nullptr);
        for (uint64_t t = 0; t < kTracks; ++t)
            EXPECT_EQ(document->getTrack(t)->getRefCount(), counts[t]) << t;
        const uint64_t last = c.devices - 1;
        EXPECT_EQ(document->getTrack(kTracks - 1)->getDevice(last)->getOwnerTrack(),
                  document->getTrack(c.alternating && last % 2 ? kTracks - 3 : kTracks - 2));
        document = nullptr;
        EXPECT_EQ(objectSlabBytesInUse(), bytesBefore);

        for (size_t n = bytes.size() / 2; n < bytes.size(); n += bytes.size() / 11 + 1) {
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_ANY_THROW(read(prefix)) << n;
            EXPECT_EQ(objectSlabBytesInUse(), bytesBefore) << n;
        }
    }
}

} // namespace
} // namespace ostrel::core
