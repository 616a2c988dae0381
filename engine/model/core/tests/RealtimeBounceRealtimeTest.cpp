// The real-time bounce's blocks on a marked thread: the outputs staged, the
// markers, the end and the files' finish neither allocate, free, lock nor
// block.
#include "engine/model/core/tests/BounceRig.h"

#include "engine/model/core/rendering/RealtimeBounce.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using base::core::String;
using samplewritertest::TemporaryFolder;
using samplewritertest::WriterRig;

// Only counts the markers, because it is called from inside the marked blocks, where storing them
// in a growing container could allocate.
class NoAnnouncer final : public zrv::core::RealtimeBounceMarkers {
public:
    void addWarpMarker(double, double) noexcept VANTOR_NONBLOCKING override { ++count; }
    int count = 0;
};

class RealtimeBounceBlocks : public bouncetest::SenderFixture {};

TEST_F(RealtimeBounceBlocks, TheWholeBounceStaysRealtimeSafe)
{
    TemporaryFolder folder;
    WriterRig rig;
    bouncetest::SongClock clock;
    bouncetest::FakeTransport transport(clock);
    NoAnnouncer announcer;
    auto task = bouncetest::makeRenderingTask(0, 0.5, {{folder.file("a.wav")}, {folder.file("b.wav")}});
    zrv::core::BounceProgressCallback callback(*task, clock.time(), transport, nullptr);
    engine::AudioOutport left(256, 2);
    engine::AudioOutport right(256, 2);
    left.buffer()->mode = 2;
    right.buffer()->mode = 2;
    engine::RealtimeBounceRequest request;
    request.filePaths = {String(folder.file("a.wav")), String(folder.file("b.wav"))};
    request.outputs = {&left, &right};
    // The second output must run 700 frames longer to fill its file: 12001 + 700 = 12701 frames,
    // which takes 50 blocks of 256.
    request.latencies = {0, 700};
    request.callback = &callback;
    request.sampleFormat = engine::SAMPLE_FORMAT_INT24;
    request.sampleRate = bouncetest::SongClock::kRate;
    request.announcer = &announcer;
    request.manager = manager.get();
    request.writerThread = rig.thread.get();
    zrv::core::RealtimeBounceRenderTask bounce(request);
    clock.next(256); // sizes the clock's arrays
    // Rewinds the song after the sizing call, so that the bounce still sees its range from beat 0.
    clock.position = 0;
    int32_t blocks = 0;
    {
        // The scope covers just the block loop; construction before it, and the file wait and
        // expectations after it, may allocate or block.
        const realtime_kit::RealtimeScope scope("the real-time bounce's blocks");
        bool more = true;
        // The limit of 200 blocks, 51200 frames, is far beyond the range, so it matters only if
        // finish keeps returning true; isOver below then fails.
        while (more && blocks < 200) {
            // prepare gets the time before the clock advances, finish the time after it.
            bounce.prepare(clock.time());
            engine::BlockTimeInfo& time = clock.next(256);
            more = bounce.finish(time);
            ++blocks;
        }
    }
    EXPECT_TRUE(bounce.isOver());
    bounce.waitForFiles();
    EXPECT_EQ(samplewritertest::soxFrames(folder.file("a.wav")), 12001);
    EXPECT_EQ(samplewritertest::soxFrames(folder.file("b.wav")), 12001);
    // Half a beat reaches no second tick, which leaves the one at beat 0 and the final marker.
    EXPECT_GE(announcer.count, 2);
}

} // namespace
