// The workers over sox's signals, read from their files through sample
// streams and the engine's reader, as a clip plays them.
#include "engine/dsp/FadeInTable.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"
#include "engine/media/timestretch/TimeStretchEngineReader.h"

#include "StretchTestSupport.h"
#include "engine/media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace zrv::core;
using namespace stretchtest;

// A sample file as a stream with every block loaded.
class Sample {
public:
    explicit Sample(const std::string& name) : stream(new engine::SampleStream(queue, nullptr))
    {
        stream->open(base::core::String(std::string(STRETCH_SIGNALS_DIR) + "/" + name), 0);
        std::vector<int32_t> every(static_cast<size_t>(stream->getBlockCount()));
        std::iota(every.begin(), every.end(), 0);
        mediatest::wantBlocks(*stream, every, clock.nowMillis());
    }

    mediatest::ManualClock clock;
    engine::MediaQueue queue{clock};
    base::core::SmartPtr<engine::SampleStream> stream;
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<TimeStretchWorker>(int32_t channels)> make;
    int64_t rate;
    float pitch;
    double pitchFactor; // of the output's frequency
};

std::vector<Case> cases()
{
    return {
        {"raw", [](int32_t c) { return std::make_unique<NeutralRawTimeStrechWorker>(c, kRate, kRate); }, ratio(0.8),
         1.0f, 1.0},
        {"repitch", [](int32_t c) { return std::make_unique<InterpolatingTimeStrechWorker>(c, kRate, kRate, true); },
         ratio(0.8), 1.0f, 0.8},
        {"slice", [](int32_t c) { return std::make_unique<Slice2TimeStrechWorker>(c, kRate, kRate, 1); }, ratio(0.8),
         1.0f, 1.0},
        {"OLA", [](int32_t c) { return std::make_unique<OLATimeStretchWorker>(c, kRate, kRate, 0); }, ratio(0.8), 1.0f,
         1.0},
        {"complex", [](int32_t c) { return std::make_unique<ComplexTimeStretchWorker>(c, kRate, kRate, 1); },
         ratio(0.8), 1.0f, 1.0},
        {"MK2",
         [](int32_t c) -> std::unique_ptr<TimeStretchWorker> {
             if (c == 2)
                 return std::make_unique<MK2TimeStretchWorker<24, 2>>(c, kRate, kRate, 1, false, 1);
             return std::make_unique<MK2TimeStretchWorker<24, 1>>(c, kRate, kRate, 1, false, 1);
         },
         ratio(0.8), 1.0f, 1.0},
        {"TARSOLA",
         [](int32_t c) {
             auto t = std::make_unique<TARSOLA>(c, kRate, kRate, false, 2, false, 1);
             t->reset();
             return t;
         },
         ratio(0.8), 1.0f, 1.0},
        {"TARSOLA four bands",
         [](int32_t c) {
             auto t = std::make_unique<TARSOLA>(c, kRate, kRate, true, 2, false, 1);
             t->reset();
             return t;
         },
         ratio(0.8), 1.0f, 1.0},
    };
}

TEST(ReferenceSignals, APluckKeepsItsPitchUnderStretchAndMovesWithRepitch)
{
    makeTables();
    engine::buildFadeInTable();
    Sample pluck("pluck.wav");
    ASSERT_EQ(pluck.stream->getChannelCount(), 2u);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto worker = c.make(2);
        AbstractTimeStretchEngine::Reader reader(pluck.stream.get(), false, 0, 0, {});
        const Output out = run(*worker, reader, 40000, {c.rate, c.pitch});
        EXPECT_EQ(out.framesWritten, 40000);
        EXPECT_TRUE(clean(out.left));
        EXPECT_TRUE(clean(out.right));
        // The fundamental, or the harmonic that dominates the window.
        const double expected = 261.63 * c.pitchFactor;
        const double hz = dominantFrequency(out.left, 0, 14);
        const double harmonic = std::round(hz / expected);
        EXPECT_GE(harmonic, 1.0);
        EXPECT_NEAR(hz, expected * harmonic, expected * harmonic * 0.01);
        // The pluck dies away: the last quarter is quieter than the first.
        EXPECT_LT(rms(out.left, 30000, 40000), rms(out.left, 0, 10000));
    }
}

// The first frame of each burst: where a 64-frame envelope rises above
// 0.05 after 2000 quiet frames.
std::vector<int64_t> burstStarts(const std::vector<float>& v)
{
    std::vector<int64_t> starts;
    double envelope = 0.0;
    int64_t quiet = 2000;
    for (size_t i = 0; i < v.size(); ++i) {
        envelope += (std::fabs(static_cast<double>(v[i])) - envelope) / 64.0;
        if (quiet >= 2000 && envelope > 0.05) {
            starts.push_back(static_cast<int64_t>(i));
            quiet = 0;
        } else if (envelope < 0.01) {
            ++quiet;
        } else if (quiet < 2000) {
            quiet = 0;
        }
    }
    return starts;
}

TEST(ReferenceSignals, NoiseBurstsStartAtTheirStretchedTimes)
{
    makeTables();
    engine::buildFadeInTable();
    Sample bursts("bursts.wav");
    ASSERT_EQ(bursts.stream->getChannelCount(), 1u);
    // Onsets a clip's analysis would give: the burst starts (none at 0).
    std::vector<int64_t> onsets;
    for (int64_t o = 24000; o < 192000; o += 24000)
        onsets.push_back(o);
    for (const Case& c : cases()) {
        if (c.pitchFactor != 1.0 || std::string(c.name) == "raw")
            continue; // only the stretching workers
        SCOPED_TRACE(c.name);
        auto worker = c.make(1);
        AbstractTimeStretchEngine::Reader reader(bursts.stream.get(), false, 0, 0, onsets);
        // Half speed: 4 s of bursts in 8 s.
        const Output out = run(*worker, reader, 6 * kRate, {ratio(0.5), 1.0f});
        ASSERT_TRUE(clean(out.left));
        const std::vector<int64_t> starts = burstStarts(out.left);
        // The bursts after the first, at twice their time: within the slice
        // crossfade for the slice worker, a grain for the others.
        // The complex head strays up to its threshold (640 frames) from the
        // timeline, twice that in output frames at half speed.
        const std::string name = c.name;
        // The subband and grain workers start a boundary's band splice or
        // grain 10 ms or one crossfade ahead of it.
        const int64_t tolerance = name == "slice"                                  ? kRate / 100
                                  : name == "OLA" || name.rfind("TARSOLA", 0) == 0 ? kRate / 40
                                  : name == "MK2"                                  ? kRate / 50
                                                                                   : 2 * 640 + 64;
        for (int64_t o : onsets) {
            if (2 * o > 6 * kRate - 4000)
                break;
            const bool found = std::any_of(starts.begin(), starts.end(),
                                           [&](int64_t s) { return std::llabs(s - 2 * o) <= tolerance; });
            EXPECT_TRUE(found) << "burst at " << o << " not near " << 2 * o << ", found "
                               << ::testing::PrintToString(starts);
        }
    }
}

} // namespace
