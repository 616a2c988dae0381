// The stretch workers, the engine's stream reader and the output writer
// neither allocate, free, lock nor block once built.
#include "engine/dsp/FadeInTable.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"
#include "engine/media/timestretch/TimeStretchEngineReader.h"

#include "StretchTestSupport.h"
#include "engine/media/tests/MediaTestSupport.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zrv::core;

TEST(Realtime, WorkersReadingAStreamAreRealtimeSafe)
{
    // Tables, file, stream, workers and readers are all made before the realtime scope opens,
    // because building them allocates.
    stretchtest::makeTables();
    engine::buildFadeInTable();
    testsupport::TempDir dir;
    mediatest::ManualClock clock;
    engine::MediaQueue queue{clock};
    const std::string path = dir.file("ramp.wav");
    mediatest::writeRampFile(path, 3 * mediatest::BLOCK, 2);
    base::core::SmartPtr<engine::SampleStream> stream(new engine::SampleStream(queue, nullptr));
    stream->open(base::core::String(path), 0);
    mediatest::wantBlocks(*stream, {0, 1}, clock.nowMillis()); // block 2 stays unloaded: underruns

    // Mono and stereo, several modes and both template band layouts, so that the different
    // processing paths run under the scope.
    std::vector<std::unique_ptr<TimeStretchWorker>> workers;
    workers.push_back(std::make_unique<NeutralRawTimeStrechWorker>(2, 48000, 48000, 100000, 500));
    workers.push_back(std::make_unique<RawTimeStrechWorker>(2, 44100, 48000, 100000, 500));
    workers.push_back(std::make_unique<InterpolatingTimeStrechWorker>(2, 48000, 48000, true));
    workers.push_back(std::make_unique<Slice2TimeStrechWorker>(2, 48000, 48000, 2));
    workers.push_back(std::make_unique<OLATimeStretchWorker>(2, 48000, 48000, 1));
    workers.push_back(std::make_unique<ComplexTimeStretchWorker>(2, 48000, 48000, 0));
    workers.push_back(std::make_unique<MK2TimeStretchWorker<24, 1>>(1, 48000, 48000, 1, false, 1));
    workers.push_back(std::make_unique<MK2TimeStretchWorker<24, 2>>(2, 48000, 48000, 2, false, 0));
    workers.push_back(std::make_unique<TARSOLA>(2, 48000, 48000, false, 2, false, 1));
    workers.push_back(std::make_unique<TARSOLA>(1, 48000, 48000, true, 1, true, 0));
    workers.push_back(std::make_unique<TARSOLA>(2, 48000, 48000, true, 2, false, 2));
    std::vector<AbstractTimeStretchEngine::Reader> readers;
    std::vector<int64_t> onsets;
    for (int64_t o = 1000; o < 3 * mediatest::BLOCK; o += 3000)
        onsets.push_back(o);
    // The first reader goes forward and finds its boundaries in the onsets; the second runs
    // backward on the beat grid, so it starts in the last block, which is the unloaded one.
    auto onsetReader = std::make_unique<AbstractTimeStretchEngine::Reader>(stream.get(), false, 0, 0, onsets);
    auto gridReader = std::make_unique<AbstractTimeStretchEngine::Reader>(stream.get(), true, 0, 2, onsets);
    std::vector<float> ring(16384, 0.0f);
    // Volume and pan have slopes and the pan is off centre, so the writer does its ramp work
    // instead of a plain copy. A beat fraction of 2^20 / 2^32 is 1/4096 beat per frame.
    StretchOutputWriter out{16384, 0, ring.data(), 0.9f, 0.01f, 0.8f, 0.0f, -0.2f, 0.05f, int64_t{1} << 20};

    // Stays in force to the end of the test; anything that allocates belongs above this line.
    realtime_kit::RealtimeScope scope("the stretch workers over the engine's reader");
    for (int32_t pass = 0; pass < 2; ++pass) {
        AbstractTimeStretchEngine::Reader& reader = pass == 0 ? *onsetReader : *gridReader;
        for (auto& worker : workers) {
            // Clears only the worker. The reader is shared by all workers of a pass and keeps its
            // position, so a later worker starts where the previous one left it.
            worker->reset();
            // Far enough to meet the unloaded block: the read underruns.
            for (int32_t block = 0; block < 200; ++block) {
                // Set before each process call, since the grid reader derives its boundaries from
                // the block's beat position, tempo and rate.
                reader.setBlock(block * (int64_t{1} << 29), int64_t{1} << 20, stretchtest::ratio(1.1));
                // Grains read anti-aliased, whole frames and interpolated.
                const float pitch = block % 3 == 0 ? 1.3f : block % 3 == 1 ? 1.0f : 1.1f;
                // 1024 frames take 2048 floats, so the output wraps around the ring every eight
                // blocks.
                worker->process(reader, out, 1024, stretchtest::ratio(1.1), pitch, 0.5f, int64_t{1} << 20);
            }
            // Inside the scope on purpose: setting the end and writing silence are held to the
            // same rules as processing.
            worker->setEnd(50000);
            out.writeSilence(64);
        }
    }
}

} // namespace
