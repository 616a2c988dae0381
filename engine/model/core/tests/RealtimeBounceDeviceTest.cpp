// A real-time bounce on the dummy device: the engine runs its blocks on the
// device's own thread with the bounce as its render hook, until the hook
// ends itself at the range's end.
#include "engine/model/core/tests/BounceRig.h"

#include "engine/model/core/rendering/RealtimeBounce.h"

#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using base::core::SmartPtr;
using base::core::String;
using samplewritertest::readFrames;
using samplewritertest::TemporaryFolder;
using samplewritertest::WriterRig;

// Adds nothing to its base, from which the test takes the manager; time and signal come from a
// running engine instead of a fake song clock.
class RealtimeBounceOnDevice : public bouncetest::SenderFixture {};

TEST_F(RealtimeBounceOnDevice, TheDummyDeviceRunsTheBounceToItsEnd)
{
    TemporaryFolder folder;
    WriterRig rig;
    const SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device(
        new zrv::preferences::DummyAudioHostApiIoDevice(48000, 256));
    device->setRealTime(true);
    device->setSpeed(4.0);
    audiotest::TestEngine engine(device.get());
    auto* song = new audiotest::SongRoot();
    engine.setRootNode(song);
    song->refreshProcessCallback();
    engine.open();
    modeltests::SongTransport<audiotest::SongRoot> transport(*song);
    auto task = bouncetest::makeRenderingTask(0, 1, {{folder.file("a.wav")}, {folder.file("b.wav")}});
    // The bounce keeps this callback's address, so it has to outlive the hook's last block. With a
    // null progress, nothing here can cancel the run.
    zrv::core::BounceProgressCallback callback(*task, engine.timeInfo(), transport, nullptr);
    engine::RealtimeBounceRequest request;
    request.filePaths = {String(folder.file("a.wav")), String(folder.file("b.wav"))};
    // File, output and latency belong together by index. Both files tap the same output, so they
    // can differ only by the 512 frames of latency.
    request.outputs = {song->output(), song->output()};
    request.latencies = {0, 512};
    request.callback = &callback;
    request.sampleFormat = engine::SAMPLE_FORMAT_FLOAT32;
    request.sampleRate = engine.getSampleRate();
    request.manager = manager.get();
    request.writerThread = rig.thread.get();
    auto* bounce = new zrv::core::RealtimeBounceRenderTask(request);
    engine.setRenderHook(bounce);
    // The hook is set before the state that runs it, and both before the device starts calling the
    // engine.
    engine.setState(engine::kEngineRunningWithHook);
    device->open();
    device->attachEngine(&engine);
    device->start();
    // The bounded wait turns a hook that never ends into a failure instead of a hang. Its result
    // is asserted only after the device is stopped, detached and closed, so an early return leaves
    // no device thread using these locals.
    const bool ended = engine.hookSemaphore().waitFor(20000);
    device->stop();
    device->attachEngine(nullptr);
    device->close();
    ASSERT_TRUE(ended);
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
    bounce->waitForFiles();
    for (int32_t o = 0; o < 2; ++o) {
        const auto frames = readFrames(folder.file(o == 0 ? "a.wav" : "b.wav"));
        ASSERT_EQ(frames[0].size(), 24001u) << o;
        // Frame k of b.wav is frame k + 512 of the output: its last, 24000, holds 24512 / 65536 =
        // 0.3740234375, which a float represents exactly.
        const int64_t shift = o == 0 ? 0 : 512;
        for (size_t k : {size_t{0}, size_t{1}, size_t{1000}, size_t{24000}})
            EXPECT_FLOAT_EQ(frames[0][k], static_cast<float>(static_cast<int64_t>(k) + shift) / 65536.0f)
                << o << " " << k;
    }
    // Cleared only here because waitForFiles still needed the bounce after its last block.
    engine.setRenderHook(nullptr);
}

} // namespace
