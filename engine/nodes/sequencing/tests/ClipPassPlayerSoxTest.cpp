// The note lane chain through the real background stretch engine (offline,
// so its tasks run at once on the calling thread) over WAV files that sox
// writes at test time: a 440 Hz tone and a click track, played as audio
// clips on a transport of 1/256 beat per sample (the raw mode plays them
// at rate 1). Without sox on PATH the test skips.
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/NoteLaneSequencerChain.h"
#include "engine/nodes/sequencing/tests/PassPlayerRig.h"

#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/BackgroundProcessingTimeStretchEngine.h"
#include "engine/media/timestretch/tests/StretchEngineTestSupport.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/reference_tools/ReferenceTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zrv::core;
using playback_events::Builder;
using reference_tools::findOnPath;
using reference_tools::runSox;

constexpr int32_t kFrames = 512;
constexpr int32_t kLookahead = 1024;

class SoxChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<fs::path> sox = findOnPath("sox");
        if (!sox)
            GTEST_SKIP() << "sox is not on PATH";
        base::core::initPoolAllocator();
        (void)engine::createSincInterpolationTable();
        host.offline.store(true);
        tone = dir.file("tone.wav");
        clicks = dir.file("click.wav");
        ASSERT_TRUE(runSox(*sox, {"-n", "-r", "48000", "-c", "2", "-b", "24", tone, "synth", "4", "sine", "440"}));
        // A 1 ms full-scale square burst every half second.
        ASSERT_TRUE(runSox(*sox, {"-n", "-r", "48000", "-c", "2", "-b", "24", clicks, "synth", "0.001", "square",
                                  "1000", "pad", "0", "0.499", "repeat", "3"}));
        chain = std::make_unique<NoteLaneSequencerChain>(kFrames, 48000.0f, [this](float rate) {
            return base::core::SmartPtr<TimeStretchEngine>(
                new BackgroundProcessingTimeStretchEngine(rate, host, queue));
        });
        std::unique_ptr<DelayCompensationArguments> pack(NoteLaneSequencerChain::makeDelayCompensation(kLookahead));
        chain->handleMessage(NoteLaneSequencerChain::kDelayCompensationMessage, pack.get());
        chain->connectInport(0, &source);
    }

    // The media outlives the chain's engines, which hold its stream.
    engine::SampleMediaItem* load(const std::string& path)
    {
        media = std::make_unique<engine::SampleMediaItem>(queue, base::core::String(path.c_str()), 0);
        media->load();
        return media.get();
    }

    // Plays `blocks` blocks from beat 0 after the commands of the first;
    // the left channel and the notes of every block.
    void play(const std::vector<engine::ClipEvent>& first, int32_t blocks)
    {
        auto& commands = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(source.buffer());
        for (int32_t i = 0; i < blocks; ++i) {
            commands.clear();
            if (i == 0)
                for (const engine::ClipEvent& c : first)
                    commands.push(c);
            chain->process(transport.block(2.0 * i));
            const engine::AudioBuffer& out = chain->audio();
            for (int32_t x = 0; x < kFrames; ++x)
                left.push_back(pass_rig::left(out, x));
            for (const pass_rig::Note& n : pass_rig::notesOf(chain->notes()))
                notes.push_back({n.sample + i * kFrames, n.type, n.channel, n.key, n.value, n.ramp});
        }
    }

    testsupport::TempDir dir;
    std::string tone;
    std::string clicks;
    mediatest::ManualClock clock;
    engine::MediaQueue queue{clock};
    stretchtest::TestHost host{kFrames, 48000, false};
    clip_rig::Transport transport{kFrames};
    engine::EventOutport source{ClipSequencerProcessor::kCommandType, 32};
    std::unique_ptr<engine::SampleMediaItem> media;
    std::unique_ptr<NoteLaneSequencerChain> chain;
    std::vector<float> left;
    std::vector<pass_rig::Note> notes;
};

TEST_F(SoxChainTest, AToneHasItsFrequencyAndLevelAtTheClipsGainAndNotesOfPlayerOneArrive)
{
    ASSERT_NE(load(tone)->stream(), nullptr);
    Builder audio;
    audio.gainRamp(0.0, 0.5f, 0.0f).streamStart(0.0, 0, 0, 0.0f, 4.0f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 1000.0, true}, audio, media.get()));
    Builder note;
    note.note(1.0, 2.0, 0, 60, 0.75f);
    std::unique_ptr<NoteClipEventNode> notesClip(pass_rig::makeClip({}, note));
    engine::ClipEvent a = clip_rig::command(engine::ClipEventKind::Start, 0, 0.0, 0.0, clip.get());
    a.fromArrangement = 0;
    engine::ClipEvent n = clip_rig::command(engine::ClipEventKind::Start, 0, 0.0, 0.0, notesClip.get());
    n.playerIndex = 1;
    play({a, n}, 60); // 30720 samples
    ASSERT_EQ(left.size(), 60u * kFrames);

    // Silent during the look-ahead, then the tone.
    for (int32_t x = 0; x < kLookahead - 8; ++x)
        ASSERT_EQ(left[static_cast<size_t>(x)], 0.0f) << x;
    const size_t from = kLookahead + 2048;
    const size_t to = left.size();
    int32_t crossings = 0;
    double sum = 0.0;
    for (size_t x = from; x < to; ++x) {
        sum += static_cast<double>(left[x]) * static_cast<double>(left[x]);
        if ((left[x - 1] < 0.0f) != (left[x] < 0.0f))
            ++crossings;
    }
    const double seconds = static_cast<double>(to - from) / 48000.0;
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 3.0);
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(to - from)), 0.5 * std::sqrt(0.5), 0.01);

    const std::vector<pass_rig::Note> expected = {{256, 0, 0, 60, 0.75f, 0}, {768, 1, 0, 60, 0.0f, 0}};
    EXPECT_EQ(notes, expected);
}

TEST_F(SoxChainTest, ClicksArriveOneLookAheadLateAtTheirTimes)
{
    ASSERT_NE(load(clicks)->stream(), nullptr);
    Builder audio;
    audio.streamStart(0.0, 0, 0, 0.0f, 2.0f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 1000.0, true}, audio, media.get()));
    play({clip_rig::command(engine::ClipEventKind::Start, 0, 0.0, 0.0, clip.get())}, 100); // 51200 samples
    // The first loud sample of each half second.
    std::vector<int32_t> onsets;
    for (size_t x = 0; x < left.size(); ++x) {
        if (std::fabs(left[x]) > 0.5f && (onsets.empty() || static_cast<int32_t>(x) - onsets.back() > 1000))
            onsets.push_back(static_cast<int32_t>(x));
    }
    ASSERT_GE(onsets.size(), 2u);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], kLookahead + 24000 * static_cast<int32_t>(i), 2) << i;
}

} // namespace
