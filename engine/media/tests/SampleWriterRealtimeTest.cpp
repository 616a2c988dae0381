// The producer side of the recording writer on a marked thread: opens,
// staging, flushes into pool blocks, warp markers and the finish neither
// allocate, free, lock nor block, with the pool exhausted too.
#include "engine/media/tests/SampleWriterSupport.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

namespace {

using base::core::String;
using samplewritertest::format16;
using samplewritertest::makeBuffer;
using samplewritertest::RecordingWriter;
using samplewritertest::TemporaryFolder;
using samplewritertest::WriterRig;

// The path and the buffer are built before the scope opens, since making them allocates. 20
// buffers of 1024 frames with a skip of 100 leave 20480 - 100 = 20380 frames in the file.
TEST(SampleWriterRealtime, ProducerSideStaysRealtimeSafe)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    const String path(folder.file("rt.wav"));
    const auto buffer = makeBuffer(1024, 2, [](int32_t f, int32_t c) { return (f + c) / 2048.0f; });
    {
        const realtime_kit::RealtimeScope scope("the writer's producer side");
        ASSERT_TRUE(writer.postOpenPath(path, format16(2), 100));
        for (int32_t block = 0; block < 20; ++block) {
            writer.appendFrames(*buffer, 0, 1024);
            writer.postWarpMarker(block, block * 0.02);
        }
        writer.flushAndFinish();
    }
    // Sync waits for the writer thread, so it stays outside the scope; the finish is recorded on
    // that thread and can be read only afterwards.
    rig.thread->sync();
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].length, 20 * 1024 - 100);
}

TEST(SampleWriterRealtime, ExhaustedPoolAndFullRingStayRealtimeSafe)
{
    TemporaryFolder folder;
    // With the thread not started, nothing leaves the ring of 64 while the producer runs.
    WriterRig rig(64, false);
    RecordingWriter writer(*rig.thread);
    const String path(folder.file("rt-full.wav"));
    const auto buffer = makeBuffer(4096, 1, [](int32_t, int32_t) { return 0.5f; });
    {
        const realtime_kit::RealtimeScope scope("the writer with no room");
        ASSERT_TRUE(writer.postOpenPath(path, format16(1), 0));
        // Each buffer is exactly one mono stretch and asks for one write task, 60 in all, more
        // than the ring takes.
        for (int32_t i = 0; i < 60; ++i)
            writer.appendFrames(*buffer, 0, 4096);
        writer.postWarpMarker(1.0, 1.0);
        writer.flushAndFinish();
    }
    EXPECT_GT(rig.thread->carriedWriteTasks(), 0);
    rig.thread->start();
    rig.thread->sync();
    ASSERT_EQ(writer.finished.size(), 1u);
    // Refused stretches still count, as silence: 60 * 4096 = 245760 frames.
    EXPECT_EQ(writer.finished[0].length, 60 * 4096);
}

} // namespace
