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

// A song at 120 quarter notes a minute while the bounce plays it; its one
// output counts the song's frames.
class SongRoot final : public audiotest::PlainRoot<SongRoot> {
public:
    SongRoot() : mOutput(1024, 2) { mOutput.buffer()->mode = 2; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        time->tempo = &mTempo;
        time->playing = playing ? 1 : 0;
        time->position = position;
        float* samples = mOutput.buffer()->samples();
        for (int32_t j = 0; j < time->frames; ++j)
            samples[2 * j] = samples[2 * j + 1] = static_cast<float>(mFrame + (playing ? j : 0)) / 65536.0f;
        if (playing) {
            position = time->beatPositionAt(time->frames);
            mFrame += time->frames;
        }
    }
    engine::AudioOutport* output() { return &mOutput; }

    bool playing = false;
    int64_t position = 0;

private:
    double mTempo = 120.0;
    int64_t mFrame = 0;
    engine::AudioOutport mOutput;
};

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
    auto* song = new SongRoot();
    engine.setRootNode(song);
    song->refreshProcessCallback();
    engine.open();
    bouncetest::SongTransport<SongRoot> transport(*song);
    auto task = bouncetest::makeRenderingTask(0, 1, {{folder.file("a.wav")}, {folder.file("b.wav")}});
    zrv::core::BounceProgressCallback callback(*task, engine.timeInfo(), transport, nullptr);
    engine::RealtimeBounceRequest request;
    request.filePaths = {String(folder.file("a.wav")), String(folder.file("b.wav"))};
    request.outputs = {song->output(), song->output()};
    request.latencies = {0, 512};
    request.callback = &callback;
    request.sampleFormat = engine::SAMPLE_FORMAT_FLOAT32;
    request.sampleRate = engine.getSampleRate();
    request.manager = manager.get();
    request.writerThread = rig.thread.get();
    auto* bounce = new zrv::core::RealtimeBounceRenderTask(request);
    engine.setRenderHook(bounce);
    engine.setState(engine::kEngineRunningWithHook);
    device->open();
    device->attachEngine(&engine);
    device->start();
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
        const int64_t shift = o == 0 ? 0 : 512;
        for (size_t k : {size_t{0}, size_t{1}, size_t{1000}, size_t{24000}})
            EXPECT_FLOAT_EQ(frames[0][k], static_cast<float>(static_cast<int64_t>(k) + shift) / 65536.0f)
                << o << " " << k;
    }
    engine.setRenderHook(nullptr);
}

} // namespace
