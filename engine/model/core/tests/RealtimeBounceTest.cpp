// The real-time bounce driven block by block as the engine's render hook
// would drive it: the outputs' latencies, the end, a cancel, a failing
// output and waitForFiles.
#include "engine/model/core/tests/BounceRig.h"

#include "engine/model/core/rendering/RealtimeBounce.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using base::core::String;
using bouncetest::makeRenderingTask;
using bouncetest::stringArg;
using bouncetest::subTask;
using samplewritertest::readFrames;
using samplewritertest::TemporaryFolder;
using samplewritertest::WriterRig;

constexpr int32_t kSubTaskError = 9700;
constexpr int32_t kBlock = 256;

struct Marker {
    double beats;
    double seconds;
};

class Announcer final : public zrv::core::RealtimeBounceMarkers {
public:
    void addWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING override
    {
        if (count < markers.size())
            markers[count] = {beats, seconds};
        ++count;
    }
    std::vector<Marker> markers = std::vector<Marker>(16);
    size_t count = 0;
};

// Output o's signal at song frame n.
float signal(int32_t o, int64_t n) { return static_cast<float>(n) / 32768.0f * (o == 0 ? 1.0f : -1.0f); }

class RealtimeBounce : public bouncetest::SenderFixture {
protected:
    // A bounce of beats [0, end) into one float file per latency.
    std::unique_ptr<zrv::core::RealtimeBounceRenderTask> makeBounce(double end, const std::vector<int32_t>& latencies,
                                                                    const std::vector<int32_t>& errorModes = {})
    {
        std::vector<bouncetest::SubTaskSpec> specs;
        engine::RealtimeBounceRequest request;
        for (size_t i = 0; i < latencies.size(); ++i) {
            const std::string path = folder.file("out" + std::to_string(i) + ".wav");
            specs.push_back({path, 0, i < errorModes.size() ? errorModes[i] : 0, latencies[i]});
            request.filePaths.emplace_back(path);
            outports.push_back(std::make_unique<engine::AudioOutport>(kBlock, 2));
            outports.back()->buffer()->mode = 2;
            request.outputs.push_back(outports.back().get());
        }
        task = makeRenderingTask(0, end, specs);
        callback = std::make_unique<zrv::core::BounceProgressCallback>(*task, clock.time(), transport, &progress);
        request.latencies = latencies;
        request.callback = callback.get();
        request.sampleFormat = engine::SAMPLE_FORMAT_FLOAT32;
        request.sampleRate = bouncetest::SongClock::kRate;
        request.announcer = &announcer;
        request.manager = manager.get();
        request.writerThread = rig.thread.get();
        return std::make_unique<zrv::core::RealtimeBounceRenderTask>(request);
    }

    // Runs blocks until the task is over (or the block limit); answers the blocks run.
    int32_t run(zrv::core::RealtimeBounceRenderTask& bounce, int32_t limit = 1000)
    {
        int32_t blocks = 0;
        for (; blocks < limit; ++blocks) {
            engine::BlockTimeInfo& time = clock.time();
            bounce.prepare(time);
            clock.next(kBlock);
            for (size_t o = 0; o < outports.size(); ++o) {
                float* samples = outports[o]->buffer()->samples();
                for (int32_t j = 0; j < kBlock; ++j)
                    samples[2 * j] = samples[2 * j + 1] = signal(static_cast<int32_t>(o), songFrame + j);
            }
            songFrame += kBlock;
            if (!bounce.finish(clock.time()))
                return blocks + 1;
        }
        return blocks;
    }

    TemporaryFolder folder;
    WriterRig rig;
    bouncetest::SongClock clock;
    bouncetest::FakeTransport transport{clock};
    zrv::core::BounceProgress progress;
    Announcer announcer;
    std::vector<std::unique_ptr<engine::AudioOutport>> outports;
    base::core::SmartPtr<zrv::core::RenderingTask> task;
    std::unique_ptr<zrv::core::BounceProgressCallback> callback;
    int64_t songFrame = 0;
};

// Beat 1 is first reached at frame 24001: both files get 24001 frames, the
// second from frame 1000 of its output on, so it ends 1000 frames later;
// the bounce ends in the block after the one in which the second output
// took its last frame (frame 25000, block 98).
TEST_F(RealtimeBounce, EachOutputIsShiftedByItsLatency)
{
    auto bounce = makeBounce(1.0, {0, 1000});
    const int32_t blocks = run(*bounce);
    EXPECT_EQ(blocks, 99);
    EXPECT_EQ(bounce->getFramesAllowed(), 24001);
    EXPECT_EQ(transport.moves, 1);
    EXPECT_EQ(transport.starts, 1);
    EXPECT_EQ(transport.stops, 1);
    EXPECT_TRUE(bounce->isPreRolled());
    EXPECT_FALSE(bounce->isPlaying());
    bounce->waitForFiles();
    drainActions();
    for (int32_t o = 0; o < 2; ++o) {
        const std::string path = folder.file("out" + std::to_string(o) + ".wav");
        const auto frames = readFrames(path);
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_EQ(frames[0].size(), 24001u) << o;
        const int64_t shift = o == 0 ? 0 : 1000;
        for (size_t k : {size_t{0}, size_t{255}, size_t{256}, size_t{12345}, size_t{24000}})
            EXPECT_FLOAT_EQ(frames[1][k], signal(o, static_cast<int64_t>(k) + shift)) << o << " " << k;
        EXPECT_TRUE(samplewritertest::sndfileAccepts(path));
    }
    // The ticks at beats 0 and 1, then the final marker at the first file's
    // length; every file has them.
    ASSERT_EQ(announcer.count, 3u);
    EXPECT_DOUBLE_EQ(announcer.markers[0].beats, 0.0);
    EXPECT_DOUBLE_EQ(announcer.markers[1].beats, 1.0);
    EXPECT_DOUBLE_EQ(announcer.markers[1].seconds, 0.5);
    EXPECT_DOUBLE_EQ(announcer.markers[2].beats, 1.0);
    EXPECT_DOUBLE_EQ(announcer.markers[2].seconds, 24001.0 / 48000.0);
    // The final marker coincides in beats with the tick: the file keeps the
    // points whose coordinates both grow.
    EXPECT_EQ(samplewritertest::readWarpMarkers(folder.file("out1.wav")).size(), 2u);
    EXPECT_TRUE(recorder.entries.empty());
}

TEST_F(RealtimeBounce, ACancelFinishesEveryFileWithWhatItHas)
{
    auto bounce = makeBounce(100.0, {0, 300});
    EXPECT_EQ(run(*bounce, 10), 10);
    progress.cancel.store(true);
    EXPECT_EQ(run(*bounce, 10), 1);
    EXPECT_TRUE(bounce->isOver());
    bounce->waitForFiles();
    EXPECT_EQ(readFrames(folder.file("out0.wav"))[0].size(), 10u * kBlock);
    EXPECT_EQ(readFrames(folder.file("out1.wav"))[0].size(), 10u * kBlock - 300);
}

TEST_F(RealtimeBounce, AFailingOutputReportsOnceAndTheOtherIsComplete)
{
    auto bounce = makeBounce(1.0, {0, 0}, {0, 2});
    run(*bounce);
    bounce->waitForFiles();
    drainActions();
    const auto errors = calls(kSubTaskError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(stringArg(errors[0][0]), "Simulated error writing bounced audio data");
    EXPECT_TRUE(subTask(*task, 1)->isFailed());
    EXPECT_FALSE(subTask(*task, 0)->isFailed());
    EXPECT_EQ(readFrames(folder.file("out0.wav"))[0].size(), 24001u);
}

TEST_F(RealtimeBounce, OpenAndCloseErrorsOfBouncingKeepTheirTexts)
{
    auto bounce = makeBounce(0.05, {0, 0}, {1, 3});
    run(*bounce);
    bounce->waitForFiles();
    drainActions();
    const auto errors = calls(kSubTaskError);
    ASSERT_EQ(errors.size(), 2u);
    std::vector<std::string> texts{stringArg(errors[0][0]), stringArg(errors[1][0])};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Simulated error closing bounced audio file",
                                               "Simulated error opening file for bouncing"}));
}

// Whether or not the audio thread ever ran the hook, waitForFiles returns.
TEST_F(RealtimeBounce, WaitForFilesAlwaysReturns)
{
    {
        auto never = makeBounce(1.0, {0, 10});
        never->waitForFiles();
        never->waitForFiles();
    }
    outports.clear();
    auto halfway = makeBounce(1.0, {0});
    run(*halfway, 5);
    halfway->waitForFiles();
    EXPECT_EQ(readFrames(folder.file("out0.wav"))[0].size(), 5u * kBlock);
}

} // namespace
