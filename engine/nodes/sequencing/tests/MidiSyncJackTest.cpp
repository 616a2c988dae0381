// The MIDI clock slave against the real JACK MIDI tools, on a JACK server of
// the test's own (MidiSyncJackRig.h): jack_midi_clock (rolled by jack_transport) -> the bridge
// (testing/midi_sync/JackMidiBridge.h) -> a virtual loop-back pair -> the
// MIDI input parser's rings -> the slave's blocks, run in real time on the
// test's thread. jack_mclk_dump reads the same stream for its own estimate.
// A run whose checks fail is recorded once more before it fails (a loaded
// machine delays the tools' threads, not the slave's arithmetic).
#include "engine/nodes/sequencing/tests/MidiSyncJackRig.h"

#include "engine/io/midi/tests/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using midi_sync_rig::DumpClock;
using midi_sync_rig::SlaveBlock;
using zrv::core::MidiClockMasterComponentNode;
using zrv::core::MidiTimecodeComponentNode;

constexpr double kRate = 48000.0;
constexpr double kSettle = 2.0, kWindow = 4.0;

// The pools, and a scheduler that grants every priority.
[[maybe_unused]] ::testing::Environment* const gMidiEnvironment =
    ::testing::AddGlobalTestEnvironment(new miditest::MidiEnvironment);

// Every case starts and ends without virtual ports or MIDI devices; the
// rig's failures fail the case.
class MidiSyncJack : public miditest::MidiTest, protected midi_sync_rig::MidiSyncJackRig {
protected:
    using Rig = midi_sync_rig::MidiSyncJackRig;

    void SetUp() override
    {
        MidiTest::SetUp();
        try {
            startRig(::testing::UnitTest::GetInstance()->current_test_info()->name());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void TearDown() override
    {
        stopRig();
        MidiTest::TearDown();
    }

    // Call these inside ASSERT_NO_FATAL_FAILURE.
    void openLoop()
    {
        failOnThrow([&] { Rig::openLoop(); });
    }
    void openBackLoop()
    {
        failOnThrow([&] { Rig::openBackLoop(); });
    }
    void awaitMclkDump()
    {
        failOnThrow([&] { Rig::awaitMclkDump(); });
    }
    void jackTransport(const std::string& command)
    {
        failOnThrow([&] { Rig::jackTransport(command); });
    }

    static void failOnThrow(const std::function<void()>& step)
    {
        try {
            step();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
};

// The mean of the tempi of the blocks in [from, to) seconds after the
// first one that plays; NaN when none.
double meanTempo(const std::vector<SlaveBlock>& blocks, double from, double to, double* worst = nullptr,
                 double around = 0.0)
{
    double start = -1.0;
    for (const SlaveBlock& b : blocks)
        if (b.playState != 0) {
            start = b.at;
            break;
        }
    double sum = 0.0;
    int n = 0;
    for (const SlaveBlock& b : blocks)
        if (start >= 0.0 && b.at >= start + from && b.at < start + to) {
            sum += b.tempo;
            ++n;
            if (worst != nullptr)
                *worst = std::max(*worst, std::fabs(b.tempo - around));
        }
    return n > 0 ? sum / n : std::nan("");
}

// jack_midi_clock at 125 quarter notes per minute (of the server's frames),
// rolled by jack_transport: the slave starts on the first Start and follows
// at that tempo within 0.1 (its tempo averaged over the 4 s after a 2 s
// settling window), measured against the server's own frame rate over the
// same window (a loaded server's pace varies).
TEST_F(MidiSyncJack, TheSlaveFollowsJackMidiClock)
{
    double worst = 0.0, mean = 0.0, expected = 125.0;
    bool started = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(openLoop());
        ASSERT_NO_FATAL_FAILURE(jackTransport("locate 0"));
        auto clock = startTool({VANTOR_JACK_MIDI_CLOCK, "-b", "125", "-B", mBridge->inPort()}, "clock");
        ASSERT_TRUE(waitFor([&] { return mBridge->inConnected(); })) << "jack_midi_clock did not connect";
        const std::vector<SlaveBlock> blocks = runSlave(kSettle + kWindow + 1.0, [&] { jackTransport("play"); });
        jackTransport("stop");
        expected = 125.0 * frameRateOver(blocks, kSettle, kSettle + kWindow) / kRate;
        clock.reset();
        const std::string counts = bridgeCounts();
        closeLoop();
        started = blocks.front().playState == 0 && blocks.back().playState != 0;
        worst = 0.0;
        mean = meanTempo(blocks, kSettle, kSettle + kWindow, &worst, expected);
        if (started && std::fabs(mean - expected) <= 0.1)
            break;
        std::fprintf(stderr,
                     "attempt %d: started %d, mean %.3f against %.3f, worst error %.3f (%s): recorded once more\n",
                     attempt, started, mean, expected, worst, counts.c_str());
    }
    std::printf("slave %.3f qpm against %.3f (worst block %.3f off)\n", mean, expected, worst);
    EXPECT_TRUE(started);
    EXPECT_NEAR(mean, expected, 0.1) << "the block farthest off by " << worst;
}

// With 10 % jitter the slave's tempo, averaged over the 4 s after a 2 s
// settling window from the start, is within 0.5 of jack_mclk_dump's
// filtered estimate of the same stream over the same window (its tempo in
// the server's frames, scaled to the monotonic clock by the server's frame
// rate over the window).
TEST_F(MidiSyncJack, UnderJitterTheSlaveAgreesWithJackMclkDump)
{
    double ours = 0.0, theirs = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(openLoop());
        ASSERT_NO_FATAL_FAILURE(jackTransport("locate 0"));
        auto clock = startTool({VANTOR_JACK_MIDI_CLOCK, "-b", "125", "-B", "-J", "10", mBridge->inPort()}, "clock");
        ASSERT_TRUE(waitFor([&] { return mBridge->inConnected(); })) << "jack_midi_clock did not connect";
        // A line a clock, flushed as it goes.
        auto dump =
            startTool({"/usr/bin/stdbuf", "-oL", VANTOR_JACK_MCLK_DUMP, "-n", "jack_midi_clock:mclk_out"}, "dump");
        ASSERT_NO_FATAL_FAILURE(awaitMclkDump());
        const std::vector<SlaveBlock> blocks = runSlave(kSettle + kWindow + 1.0, [&] { jackTransport("play"); });
        jackTransport("stop");
        const double scale = frameRateOver(blocks, kSettle, kSettle + kWindow) / kRate;
        interrupt(*dump);
        clock.reset();
        closeLoop();
        ours = meanTempo(blocks, kSettle, kSettle + kWindow);
        int64_t startFrame = -1;
        const std::vector<DumpClock> clocks =
            dumpClocks(standin::readText((mFolder / "dump.out").string()), startFrame);
        double sum = 0.0;
        int n = 0;
        for (const DumpClock& c : clocks)
            if (startFrame >= 0 && c.frame >= startFrame + static_cast<int64_t>(kSettle * kRate) &&
                c.frame < startFrame + static_cast<int64_t>((kSettle + kWindow) * kRate)) {
                sum += c.filtered;
                ++n;
            }
        theirs = n > 0 ? sum / n * scale : std::nan("");
        if (std::fabs(ours - theirs) <= 0.5)
            break;
        std::fprintf(stderr, "attempt %d: ours %.3f, jack_mclk_dump's %.3f (%d clocks): recorded once more\n", attempt,
                     ours, theirs, n);
    }
    std::printf("slave %.3f qpm, jack_mclk_dump %.3f\n", ours, theirs);
    EXPECT_NEAR(ours, theirs, 0.5);
}

// The master's clock at 125 quarter notes per minute with start and stop,
// played in real time into a loop-back pair whose input the bridge hears,
// read by jack_mclk_dump -n: its filtered tempo shows 125 in the server's
// frames (a server slower than 48,000 frames a second over the playing
// stretch shows the monotonic clock's tempo faster by as much), and the
// transport messages come as start, stop, continue.
TEST_F(MidiSyncJack, JackMclkDumpReadsTheMastersClockAndTransport)
{
    double shown = 0.0, expected = 125.0;
    std::vector<std::string> events;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(openBackLoop());
        auto dump = startTool({"/usr/bin/stdbuf", "-oL", VANTOR_JACK_MCLK_DUMP, "-n", mBridge->outPort()}, "dump");
        ASSERT_NO_FATAL_FAILURE(awaitMclkDump());

        // Stopped 1 s, playing 3 s, stopped 1 s, playing on 1 s.
        MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, nullptr);
        midi_sync_rig::PlayedTransport transport;
        transport.tempo = 125.0;
        const std::vector<midi_sync_rig::FrameClock> clocks =
            playInRealTime(node, transport, 600, [](int32_t b) { return (b >= 100 && b < 400) || b >= 500; });
        expected = 125.0 * kRate / testing_midi::JackMidiBridge::frameRateBetween(clocks[100], clocks[399]);
        interrupt(*dump);
        closeBackLoop();

        // The transport messages in order, and the last filtered tempo
        // before the stop.
        events.clear();
        shown = 0.0;
        std::istringstream lines(standin::readText((mFolder / "dump.out").string()));
        std::string line;
        while (std::getline(lines, line)) {
            for (const char* name : {"start", "stop", "continue"})
                if (line.find(std::string(") ") + name) != std::string::npos)
                    events.emplace_back(name);
            double current = 0.0, filtered = 0.0;
            if (events.size() == 1 &&
                std::sscanf(line.c_str(), "CLK cur: %lf[BPM] flt: %lf[BPM]", &current, &filtered) == 2)
                shown = filtered;
        }
        if (events == std::vector<std::string>{"start", "stop", "continue"} && std::fabs(shown - expected) <= 0.5)
            break;
        std::fprintf(stderr, "attempt %d: %zu transport messages, %.3f shown against %.3f: recorded once more\n",
                     attempt, events.size(), shown, expected);
    }
    std::printf("jack_mclk_dump shows %.3f against %.3f\n", shown, expected);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop", "continue"}));
    EXPECT_NEAR(shown, expected, 0.5);
}

// The timecode at 25 frames a second, located to 1:02:03 frame 13 while
// stopped, then playing for 2 s, captured by jack_midi_dump through the
// bridge: the full frame and the quarter frames decode (testing/midi_sync)
// to the transport's time with rate code 1.
TEST_F(MidiSyncJack, JackMidiDumpCapturesTheTimecode)
{
    ASSERT_NO_FATAL_FAILURE(openBackLoop());
    auto dump = startTool({"/usr/bin/stdbuf", "-oL", "jack_midi_dump"}, "dump");
    ASSERT_TRUE(waitFor([&] {
        return mServer->run({"/bin/sh", "-c", "jack_lsp | grep -q '^midi-monitor:input$'"}).code == 0;
    })) << standin::readText((mFolder / "dump.err").string());
    ASSERT_TRUE(mBridge->connectOutTo("midi-monitor:input"));

    MidiTimecodeComponentNode node(nullptr, zrv::core::midiTimecodeRateOf(1), nullptr);
    midi_sync_rig::PlayedTransport transport;
    transport.tempo = 60.0;
    transport.locate(3723.52); // 1:02:03, frame 13 at 25 frames
    playInRealTime(node, transport, 250, [](int32_t b) { return b >= 50; });
    interrupt(*dump);
    closeBackLoop();

    // Each line: a frame time, a colon, the bytes in hexadecimal.
    const std::string text = standin::readText((mFolder / "dump.out").string());
    midi_sync::Decoder decoder;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        std::vector<uint8_t> bytes;
        std::string field;
        while (fields >> field)
            bytes.push_back(static_cast<uint8_t>(std::stoul(field, nullptr, 16)));
        decoder.feed(std::atoll(line.c_str()), bytes.data(), bytes.size());
    }
    ASSERT_FALSE(decoder.fullFrames.empty()) << text.substr(0, 2000);
    EXPECT_EQ(decoder.fullFrames[0].code, (midi_sync::Timecode{1, 2, 3, 13, 1}));
    ASSERT_GE(decoder.timecodes.size(), 10u) << text.substr(0, 2000);
    for (size_t k = 1; k < decoder.timecodes.size(); ++k) {
        EXPECT_EQ(decoder.timecodes[k].code.rateCode, 1);
        EXPECT_NEAR(decoder.timecodes[k].code.toSeconds(25.0) - decoder.timecodes[k - 1].code.toSeconds(25.0), 0.08,
                    1e-9);
    }
    EXPECT_NEAR(decoder.timecodes.front().code.toSeconds(25.0), 3723.52, 0.2);
}

} // namespace
