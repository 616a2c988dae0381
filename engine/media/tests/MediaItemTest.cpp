/*
 * Checks how media items load and unload their sample streams, and how prime locations bound to a
 * stream make its blocks load and go. A test writes a ramp file, acquires a handle from the
 * manager, binds a location to the item's stream and then compares loaded blocks, job names and
 * byte counts. With the synchronous fixture the effects are there when a call returns; with the
 * threaded one they show after clock.runPass(). Handles are given back with destroy() and
 * locations with dispose(), and what these post also runs on the queue.
 */
#include "engine/media/MediaItem.h"
#include "engine/media/SamplePrimeLocation.h"

#include "MediaTestSupport.h"

#include "base/core/io/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using engine::MediaItemReferrer;
using engine::MediaManager;
using engine::MediaQueue;
using engine::SampleMediaItem;
using engine::SamplePrimeLocation;
using engine::SampleStream;
using engine::SimpleSamplePrimeLocation;
using mediatest::BLOCK;
using mediatest::ManualClock;
using mediatest::RunRecorder;
using mediatest::SteppedClock;

using Names = std::vector<std::string>;

// Returns the indexes in ascending order, so a test can compare them with a literal list. Blocks
// in another state than BLOCK_LOADED are left out.
std::vector<int32_t> loadedBlocks(SampleStream& stream)
{
    std::vector<int32_t> loaded;
    for (int32_t b = 0; b < stream.getBlockCount(); ++b)
        if (stream.blockState(b) == SampleStream::BLOCK_LOADED)
            loaded.push_back(b);
    return loaded;
}

// The cast is unchecked and the handle is dereferenced, so it must not be null. An acquire with an
// empty path returns null and must not be passed here.
SampleMediaItem* itemOf(MediaItemReferrer* handle) { return static_cast<SampleMediaItem*>(handle->getItem()); }

// A location that needs the blocks of a set and notes its deletion.
class SetLocation final : public SamplePrimeLocation {
public:
    // The flag behind deleted is written in the destructor, so it must outlive the location, which
    // may die as late as a later queue pass. Null means that no one is told.
    SetLocation(MediaQueue& queue, bool* deleted = nullptr) : SamplePrimeLocation(queue), mDeleted(deleted) {}
    ~SetLocation() override
    {
        if (mDeleted)
            *mDeleted = true;
    }
    // Changing the set posts no job, unlike SimpleSamplePrimeLocation::set. Tests therefore fill
    // it before setStream, so that the add job already finds the blocks it needs. An empty set
    // needs no block.
    bool isBlockNeeded(int32_t block) const override { return blocks.count(block) != 0; }
    std::set<int32_t> blocks;

private:
    bool* mDeleted;
};

class MediaFixture : public testing::Test {
protected:
    // Names must differ within a test when it wants two files, since the name alone decides the
    // path inside dir.
    std::string ramp(const std::string& name, int64_t frames)
    {
        const std::string path = dir.file(name);
        mediatest::writeRampFile(path, frames, 2);
        return path;
    }

    // As a member of the base class it is destroyed after the clock, queue and manager of the
    // derived fixtures, so the directory is still there while they shut down.
    testsupport::TempDir dir;
};

// Without a media-queue thread: every job runs inside the call that posts it.
class SynchronousMedia : public MediaFixture {
protected:
    ManualClock clock;
    // The order of declaration counts: the queue is built on the clock and the manager on the
    // queue, and they are destroyed in reverse.
    MediaQueue queue{clock};
    MediaManager manager{queue};
};

// With a media-queue thread that makes a pass when the test asks.
class ThreadedMedia : public MediaFixture {
protected:
    void SetUp() override
    {
        queue.startThread();
        // Returns once the thread waits at the clock. Without this, a pass still under way could
        // take a test's first jobs early, and checks such as queuedJobCount() would depend on
        // timing.
        clock.awaitWaiting();
    }
    void TearDown() override
    {
        // Opening the clock comes first, because no test step is left to call runPass() while
        // stopThread() needs the thread to leave its wait.
        clock.open();
        queue.stopThread();
    }

    SteppedClock clock;
    MediaQueue queue{clock};
    MediaManager manager{queue};
    RunRecorder recorder{queue};
};

// An item is identified by its path together with its RIFF offset: the same pair gives the same
// item, another offset in the same file gives a new one with its own stream.
TEST_F(SynchronousMedia, OneItemPerPathAndRiffOffset)
{
    // Two RIFF forms in one file: at 0 and right after the first.
    const std::string first = ramp("a.wav", 1000);
    const std::string second = ramp("b.wav", 3000);
    const std::string both = dir.file("both.bin");
    {
        std::ofstream out(both, std::ios::binary);
        // Both sides are binary so that the bytes are copied unchanged and the second form starts
        // exactly at the size of the first file. The enclosing block closes the output before the
        // manager reads it.
        out << std::ifstream(first, std::ios::binary).rdbuf() << std::ifstream(second, std::ios::binary).rdbuf();
    }
    const uint64_t secondOffset = std::filesystem::file_size(first);

    MediaItemReferrer* a = manager.acquireSampleMediaItem(String(both), 0);
    MediaItemReferrer* b = manager.acquireSampleMediaItem(String(both), secondOffset);
    MediaItemReferrer* again = manager.acquireSampleMediaItem(String(both), 0);
    ASSERT_NE(itemOf(a), itemOf(b));
    EXPECT_EQ(itemOf(again), itemOf(a));
    EXPECT_EQ(manager.itemCount(), 2u);
    ASSERT_NE(itemOf(a)->stream(), nullptr);
    ASSERT_NE(itemOf(b)->stream(), nullptr);
    EXPECT_NE(itemOf(a)->stream(), itemOf(b)->stream());
    EXPECT_EQ(itemOf(a)->stream()->getFrameCount(), 1000);
    EXPECT_EQ(itemOf(b)->stream()->getFrameCount(), 3000);
    EXPECT_EQ(itemOf(b)->getRiffOffset(), secondOffset);

    // This call returns the item itself and takes no reference, so there is no handle to give back
    // for it.
    EXPECT_EQ(manager.findOrCreateSampleMediaItem(String(both), 0), itemOf(a));
    // An empty path gives null and creates no item, which is why the count stays at 2.
    EXPECT_EQ(manager.acquireSampleMediaItem(String(), 0), nullptr);
    EXPECT_EQ(manager.itemCount(), 2u);
    // Although a and again share an item, they came from separate acquires, and so both are
    // destroyed.
    for (MediaItemReferrer* handle : {a, b, again})
        handle->destroy();
}

TEST_F(SynchronousMedia, TheFirstReferenceLoadsTheStreamAndTheLastOneUnloadsIt)
{
    const std::string path = ramp("a.wav", 2 * BLOCK);
    // Finding or creating an item does not load it; the stream appears with the first
    // addReference.
    SampleMediaItem* item = manager.findOrCreateSampleMediaItem(String(path), 0);
    EXPECT_EQ(item->getState(), SampleMediaItem::STATE_UNLOADED);
    EXPECT_EQ(item->stream(), nullptr);

    auto* first = new MediaItemReferrer(item);
    item->addReference(first);
    EXPECT_EQ(item->getState(), SampleMediaItem::STATE_LOADED);
    // This extra reference keeps the stream alive after the item has unloaded it, so that its
    // reference count can still be read at the end.
    SmartPtr<SampleStream> stream(item->stream());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getOwner(), item);

    auto* second = new MediaItemReferrer(item);
    item->addReference(second);
    EXPECT_EQ(item->stream(), stream.get()); // not loaded again

    // The stranger refers to the item but was never added, so removing it must neither lower the
    // count from 2 nor unload the stream.
    MediaItemReferrer stranger(item);
    item->removeReference(&stranger);
    EXPECT_EQ(item->referenceCount(), 2u);
    EXPECT_EQ(item->stream(), stream.get());

    first->destroy();
    EXPECT_EQ(item->getState(), SampleMediaItem::STATE_LOADED);
    second->destroy();
    EXPECT_EQ(item->getState(), SampleMediaItem::STATE_UNLOADED);
    EXPECT_EQ(item->stream(), nullptr);
    // The delete job ran and dropped its reference: only the test's is left.
    EXPECT_EQ(stream->getRefCount(), 1);
}

// The sampler that uses such a file plays silence; the path is reported
// once, however often a first reference tries again.
TEST_F(SynchronousMedia, AFileThatCannotBeReadFailsWithOneLineForItsPathAndTheNextFirstReferenceTriesAgain)
{
    // make prepares the file at the given path, or leaves it missing; name labels the case and
    // becomes part of the path.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}},
        {"not a wave file",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << "RIFX and some bytes"; }},
        {"empty", [](const std::string& path) { std::ofstream(path, std::ios::binary).flush(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path. The message is counted per path, so a shared one would hide
        // the line of a later case.
        const std::string path = dir.file(std::string("bad-") + c.name);
        c.make(path);
        // Text still buffered from before is written out now, so that it does not end up in the
        // captured output.
        base::core::getErrorStream().flush();
        ::testing::internal::CaptureStderr();
        MediaItemReferrer* handle = nullptr;
        // A failed load neither throws nor gives a null handle: the caller gets a handle whose
        // item is in STATE_FAILED and has no stream.
        EXPECT_NO_THROW(handle = manager.acquireSampleMediaItem(String(path), 0));
        ASSERT_NE(handle, nullptr);
        SampleMediaItem* item = itemOf(handle);
        EXPECT_EQ(item->getState(), SampleMediaItem::STATE_FAILED);
        EXPECT_EQ(item->stream(), nullptr);
        // Given back and taken again: tried again, failed again.
        handle->destroy();
        handle = manager.acquireSampleMediaItem(String(path), 0);
        EXPECT_EQ(item->getState(), SampleMediaItem::STATE_FAILED);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = "Sample file " + path + " could not be loaded (";
        const size_t first = err.find(line);
        EXPECT_NE(first, std::string::npos) << err;
        // Searching again from one character past the first match finds a second report if there
        // is one. Both failed loads lie inside the capture, so npos proves that the retry stayed
        // silent.
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << "one line for the path: " << err;
        EXPECT_NE(err.find("); it plays as silence\n"), std::string::npos) << err;

        // A further reference does not retry; after all are given back the
        // next first one does.
        mediatest::writeRampFile(path, 100, 2);
        // The file is valid by now, but handle is still held, so this is a second reference and
        // the item stays failed.
        MediaItemReferrer* second = manager.acquireSampleMediaItem(String(path), 0);
        EXPECT_EQ(item->getState(), SampleMediaItem::STATE_FAILED);
        handle->destroy();
        second->destroy();
        // Giving back the last reference clears the failed state as well, which makes the next
        // acquire a first reference that loads the 100 frames.
        EXPECT_EQ(item->getState(), SampleMediaItem::STATE_UNLOADED);
        MediaItemReferrer* third = manager.acquireSampleMediaItem(String(path), 0);
        EXPECT_EQ(item->getState(), SampleMediaItem::STATE_LOADED);
        ASSERT_NE(item->stream(), nullptr);
        EXPECT_EQ(item->stream()->getFrameCount(), 100);
        third->destroy();
    }
}

TEST_F(SynchronousMedia, BindingALocationLoadsItsBlocksBeforeSetStreamReturns)
{
    MediaItemReferrer* handle = manager.acquireSampleMediaItem(String(ramp("a.wav", 3 * BLOCK)), 0);
    SampleStream* stream = itemOf(handle)->stream();
    SmartPtr<SimpleSamplePrimeLocation> location(new SimpleSamplePrimeLocation(queue));
    // The result tells whether a value changed. A new location is disabled with blocks -1 to -1,
    // so these arguments equal its state.
    EXPECT_FALSE(location->set(false, 0, 0, -1, -1));     // nothing changed
    EXPECT_TRUE(location->set(true, 0, 2 * BLOCK, 0, 1)); // unbound: nothing posted
    // Without a thread the add job runs inside this call, and it finds the range that was set
    // before binding: positions 0 up to 2 * BLOCK, exclusive, which are blocks 0 and 1.
    location->setStream(stream);
    EXPECT_EQ(loadedBlocks(*stream), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(stream->referrerCount(), 1u);

    EXPECT_TRUE(location->set(true, 2 * BLOCK, 3 * BLOCK, 2, 2));
    // Blocks 0 and 1 wait out their grace; block 2 is there at once.
    EXPECT_EQ(loadedBlocks(*stream), (std::vector<int32_t>{0, 1, 2}));
    clock.advance(20001);
    // Moving the clock alone frees nothing; it takes a pass to find that the grace of blocks 0 and
    // 1 is over.
    queue.processOnce();
    EXPECT_EQ(loadedBlocks(*stream), std::vector<int32_t>{2});

    // Unbinding also resets the range, so the location must be set again before it asks for blocks
    // on another stream.
    location->setStream(nullptr);
    EXPECT_FALSE(location->isEnabled());
    EXPECT_EQ(location->getFirstBlock(), -1);
    EXPECT_EQ(location->getLastBlock(), -1);
    EXPECT_EQ(stream->referrerCount(), 0u);
    location->dispose();
    handle->destroy();
}

TEST_F(ThreadedMedia, EachRangeChangePostsOneUpdateJob)
{
    MediaItemReferrer* handle = manager.acquireSampleMediaItem(String(ramp("a.wav", 4 * BLOCK)), 0);
    SampleStream* stream = itemOf(handle)->stream();
    SmartPtr<SimpleSamplePrimeLocation> location(new SimpleSamplePrimeLocation(queue));
    location->setStream(stream);
    clock.runPass();
    // The first job comes from loading the stream, the second from binding the location. No block
    // is loaded yet because the location has no range.
    EXPECT_EQ(recorder.take(), (Names{"AddToMediaQueItemListJob", "AddReferrerJob"}));
    EXPECT_EQ(loadedBlocks(*stream), std::vector<int32_t>{});

    EXPECT_TRUE(location->set(true, 0, BLOCK, 0, 0));
    EXPECT_TRUE(location->set(true, 0, 3 * BLOCK, 0, 2));
    // Equal values post nothing, so two jobs are queued after three calls. The two real changes
    // are not merged into one job.
    EXPECT_FALSE(location->set(true, 0, 3 * BLOCK, 0, 2));
    EXPECT_EQ(queue.queuedJobCount(), 2);
    clock.runPass();
    EXPECT_EQ(recorder.take(), (Names{"UpdateReferrerJob", "UpdateReferrerJob"}));
    EXPECT_EQ(loadedBlocks(*stream), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(stream->referrerCount(), 1u);

    // Unbinding: the blocks go with the queue's idle passes once the grace is over.
    location->setStream(nullptr);
    clock.runPass();
    EXPECT_EQ(recorder.take(), Names{"RemoveReferrerJob"});
    EXPECT_EQ(loadedBlocks(*stream), (std::vector<int32_t>{0, 1, 2}));
    clock.advance(20001);
    clock.runPass();
    EXPECT_EQ(loadedBlocks(*stream), std::vector<int32_t>{});
    EXPECT_EQ(queue.statistics().sampleMemoryBytes(), 0);

    location->dispose();
    handle->destroy();
    clock.runPass();
    // The location was unbound earlier, so its disposal posts no second RemoveReferrerJob, just
    // the job that deletes it; the last handle adds the one for the stream.
    EXPECT_EQ(recorder.take(), (Names{"DeleteAnythingJob", "DeleteStreamJob"}));
}

TEST_F(ThreadedMedia, ALocationBoundToAnotherStreamPostsRemoveThenAdd)
{
    MediaItemReferrer* a = manager.acquireSampleMediaItem(String(ramp("a.wav", BLOCK)), 0);
    MediaItemReferrer* b = manager.acquireSampleMediaItem(String(ramp("b.wav", BLOCK)), 0);
    SmartPtr<SimpleSamplePrimeLocation> location(new SimpleSamplePrimeLocation(queue));
    location->setStream(itemOf(a)->stream());
    location->set(true, 0, 10, 0, 0);
    clock.runPass();
    // Empties the recorder, so that the next take() shows the jobs of the rebinding alone.
    recorder.take();
    EXPECT_EQ(loadedBlocks(*itemOf(a)->stream()), std::vector<int32_t>{0});

    // Binding directly to another stream needs no setStream(nullptr) in between. The range is
    // kept, so block 0 is loaded on the new stream in the same pass.
    location->setStream(itemOf(b)->stream());
    clock.runPass();
    EXPECT_EQ(recorder.take(), (Names{"RemoveReferrerJob", "AddReferrerJob"}));
    EXPECT_EQ(itemOf(a)->stream()->referrerCount(), 0u);
    EXPECT_EQ(itemOf(b)->stream()->referrerCount(), 1u);
    EXPECT_EQ(loadedBlocks(*itemOf(b)->stream()), std::vector<int32_t>{0});
    // The old stream's block lost its only referrer: it goes after the grace.
    EXPECT_EQ(loadedBlocks(*itemOf(a)->stream()), std::vector<int32_t>{0});
    clock.advance(SampleStream::UNWANTED_GRACE_MILLIS + 1);
    clock.runPass();
    EXPECT_EQ(loadedBlocks(*itemOf(a)->stream()), std::vector<int32_t>{});

    location->dispose();
    a->destroy();
    b->destroy();
}

TEST_F(ThreadedMedia, ADisposedLocationIsDeletedOnTheQueueAfterItsRemoveJob)
{
    MediaItemReferrer* handle = manager.acquireSampleMediaItem(String(ramp("a.wav", BLOCK)), 0);
    bool deleted = false;
    auto* location = new SetLocation(queue, &deleted); // held by no one: the queue deletes it
    location->blocks = {0};
    location->setStream(itemOf(handle)->stream());
    clock.runPass();
    recorder.take();

    location->dispose();
    // The thread is held at the clock until runPass(), so the plain bool can be read here without
    // a race.
    EXPECT_FALSE(deleted);
    clock.runPass();
    // The order matters: the stream must drop the location from its referrers before the location
    // is deleted, or it would be left with a dangling pointer.
    EXPECT_EQ(recorder.take(), (Names{"RemoveReferrerJob", "DeleteAnythingJob"}));
    EXPECT_TRUE(deleted);

    // An owner that holds its location keeps it until it lets go.
    bool heldDeleted = false;
    SmartPtr<SetLocation> held(new SetLocation(queue, &heldDeleted));
    held->setStream(itemOf(handle)->stream());
    held->dispose();
    EXPECT_TRUE(held->isDisposed());
    // The location is unbound as soon as dispose() returns, even though its remove job has yet to
    // run.
    EXPECT_EQ(held->getStream(), nullptr);
    clock.runPass();
    EXPECT_FALSE(heldDeleted);
    // The pass has given up the queue's reference, so this is the last one and the location is
    // deleted right here, on the test's thread.
    held = nullptr;
    EXPECT_TRUE(heldDeleted);
    handle->destroy();
}

TEST_F(ThreadedMedia, AnUnloadedStreamDiesOnTheQueue)
{
    MediaItemReferrer* handle = manager.acquireSampleMediaItem(String(ramp("a.wav", BLOCK)), 0);
    SampleMediaItem* item = itemOf(handle);
    auto* location = new SetLocation(queue);
    location->blocks = {0};
    location->setStream(item->stream());
    clock.runPass();
    EXPECT_EQ(queue.statistics().sampleMemoryBytes(), 2 * BLOCK * 4);

    // The location still holds the stream; its disposal lets the stream go on the queue.
    handle->destroy();
    EXPECT_EQ(item->getState(), SampleMediaItem::STATE_UNLOADED);
    location->dispose();
    // The item is already unloaded, but the block's memory still counts, because both the removal
    // and the deletion wait for the next pass.
    EXPECT_EQ(queue.statistics().sampleMemoryBytes(), 2 * BLOCK * 4);
    clock.runPass();
    // The clock was not advanced: a stream that dies takes its blocks along at once, without the
    // grace that unwanted blocks of a living stream get.
    EXPECT_EQ(queue.statistics().sampleMemoryBytes(), 0);
}

} // namespace
