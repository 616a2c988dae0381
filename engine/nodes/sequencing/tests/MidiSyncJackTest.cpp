// The MIDI clock slave against the real JACK MIDI tools, on a JACK server of
// the test's own: jack_midi_clock (rolled by jack_transport) -> the bridge
// (testing/midi_sync/JackMidiBridge.h) -> a virtual loop-back pair -> the
// MIDI input parser's rings -> the slave's blocks, run in real time on the
// test's thread. jack_mclk_dump reads the same stream for its own estimate.
// A run whose checks fail is recorded once more before it fails (a loaded
// machine delays the tools' threads, not the slave's arithmetic).
#include "engine/nodes/sequencing/MidiSyncNodes.h"
#include "engine/nodes/sequencing/tests/MidiSyncRig.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/WindowsMidi.h"
#include "engine/io/midi/tests/MidiTestSupport.h"

#include "platform/winmm/VirtualMidiPorts.h"
#include "platform/winmm/Winmm.h"
#include "testing/jack/JackServer.h"
#include "testing/midi_sync/JackMidiBridge.h"
#include "testing/process/ChildProgram.h"

#include "base/core/system/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::winmm::VirtualMidiPorts;
using zrv::core::MidiClockSlaveComponentNode;

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 480; // 10 ms
constexpr double kSettle = 2.0, kWindow = 4.0;

using zrv::core::MidiClockMasterComponentNode;
using zrv::core::MidiTimecodeComponentNode;

// One block of the slave's: its tempo and play state, seconds after the
// first block.
struct SlaveBlock {
    double at;
    double tempo;
    int32_t playState;
};

// jack_mclk_dump's filtered tempo at a JACK frame.
struct DumpClock {
    int64_t frame;
    double filtered;
};

// The pools, and a scheduler that grants every priority.
[[maybe_unused]] ::testing::Environment* const gMidiEnvironment =
    ::testing::AddGlobalTestEnvironment(new miditest::MidiEnvironment);

// Every case starts and ends without virtual ports or MIDI devices.
class MidiSyncJack : public miditest::MidiTest {
protected:
    void SetUp() override
    {
        MidiTest::SetUp();
        mFolder =
            std::filesystem::temp_directory_path() / ("vantor-midi-sync-jack-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        try {
            mServer = std::make_unique<standin::JackServer>();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void TearDown() override
    {
        closeLoop();
        closeBackLoop();
        mServer.reset();
        std::filesystem::remove_all(mFolder);
        MidiTest::TearDown();
    }

    // A loop-back pair "Loop" (output and input device 0), its input open
    // as MIDI input 0, and the bridge feeding its output.
    void openLoop()
    {
        resetAll();
        VirtualMidiPorts::addLoopbackPair(base::core::String("Loop"));
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        MidiSystem::MidiInput* input = MidiSystem::openMidiInputDevice(base::core::String("Loop"), 0);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->open());
        mRings = &input->getParser().getClockRings();
        try {
            mBridge = std::make_unique<testing_midi::JackMidiBridge>("vantor-midi-bridge", 0, -1);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void closeLoop()
    {
        mBridge.reset();
        mRings = nullptr;
        resetAll();
    }

    // A loop-back pair "Back" (output and input device 0): the test plays
    // its output, the bridge hears its input.
    void openBackLoop()
    {
        resetAll();
        VirtualMidiPorts::addLoopbackPair(base::core::String("Back"));
        ASSERT_EQ(platform::winmm::midiOutOpen(&mOut, 0, nullptr, 0, platform::winmm::CALLBACK_NULL),
                  platform::winmm::MMSYSERR_NOERROR);
        try {
            mBridge = std::make_unique<testing_midi::JackMidiBridge>("vantor-midi-bridge", -1, 0);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void closeBackLoop()
    {
        mBridge.reset();
        if (mOut != nullptr)
            platform::winmm::midiOutClose(mOut);
        mOut = nullptr;
        resetAll();
    }
    // Blocks of 10 ms of a sender node over the transport, each run at its
    // start and its messages sent to the "Back" pair at their times;
    // playing(b) sets the transport's flag before block b.
    template <typename Node>
    void playInRealTime(Node& node, midi_sync_rig::PlayedTransport& transport, int32_t blocks,
                        const std::function<bool(int32_t)>& playing)
    {
        const auto begin = std::chrono::steady_clock::now();
        for (int32_t b = 0; b < blocks; ++b) {
            transport.playing = playing(b);
            const auto blockStart = begin + std::chrono::milliseconds(10 * b);
            std::this_thread::sleep_until(blockStart);
            transport.block(kFrames);
            node.process(&transport.time);
            midi_sync_rig::sendAtTheirTimes(
                node.output(), blockStart, [&](uint32_t message) { platform::winmm::midiOutShortMsg(mOut, message); },
                [&](const unsigned char* bytes, size_t count) { sendSysex(bytes, count); });
        }
        std::this_thread::sleep_for(100ms);
    }
    void sendSysex(const unsigned char* data, size_t count)
    {
        std::string bytes(reinterpret_cast<const char*>(data), count);
        platform::winmm::MIDIHDR header{};
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<platform::winmm::DWORD>(bytes.size());
        platform::winmm::midiOutPrepareHeader(mOut, &header, sizeof header);
        platform::winmm::midiOutLongMsg(mOut, &header, sizeof header);
        while (platform::winmm::midiOutUnprepareHeader(mOut, &header, sizeof header) ==
               platform::winmm::MIDIERR_STILLPLAYING)
            std::this_thread::sleep_for(100us);
    }
    // Waits until jack_mclk_dump's input is connected. Call it inside
    // ASSERT_NO_FATAL_FAILURE.
    void awaitMclkDump()
    {
        const standin::JackServer::Result connected =
            mServer->run({"/bin/sh", "-c",
                          "for i in $(seq 100); do jack_lsp -c | grep -q '^   jack_mclk_dump' && "
                          "exit 0; sleep 0.05; done; exit 1"});
        ASSERT_EQ(connected.code, 0) << "jack_mclk_dump did not connect";
    }
    // Ends a tool that runs until interrupted.
    static void interrupt(standin::ChildProgram& tool)
    {
        ::kill(tool.pid(), SIGINT);
        tool.wait(5s);
    }

    std::unique_ptr<standin::ChildProgram> startTool(const std::vector<std::string>& arguments, const std::string& leaf)
    {
        return std::make_unique<standin::ChildProgram>(arguments, standin::environmentWith({}),
                                                       (mFolder / (leaf + ".out")).string(),
                                                       (mFolder / (leaf + ".err")).string(), mFolder.string());
    }
    // Polls every 10 ms, 10 s at most.
    static bool waitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return done();
    }
    void jackTransport(const std::string& command)
    {
        const standin::JackServer::Result r =
            mServer->run({"/bin/sh", "-c", "printf '" + command + "\\nexit\\n' | jack_transport"});
        ASSERT_EQ(r.code, 0) << command << ": " << r.out << r.err;
    }

    // The slave's blocks for `seconds`, each stamped 10 ms in the past (the
    // clocks of a block have arrived by the time it runs); `during` runs
    // once the first block has.
    std::vector<SlaveBlock> runSlave(double seconds, const std::function<void()>& during)
    {
        // The component's default settings: no offset, smoothness 0.5.
        MidiClockSlaveComponentNode node(nullptr, {0.0, 0.5}, nullptr, kRate);
        node.useRings(mRings);
        engine::BlockTimeInfo time;
        time.clear();
        time.sampleRate = kRate;
        time.sampleRateReciprocal = 1.0 / kRate;
        time.frames = kFrames;
        std::vector<SlaveBlock> blocks;
        const auto begin = std::chrono::steady_clock::now();
        auto next = begin;
        bool called = false;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() < seconds) {
            time.timeStamp = static_cast<int64_t>(base::core::currentTimeNanos(true)) - 10'000'000;
            node.processSlave(time);
            blocks.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                              node.clockTempo(), node.slavePlayState()});
            if (!called) {
                called = true;
                during();
            }
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
        return blocks;
    }

    // jack_mclk_dump's clocks from its output, and the frame of its first
    // start (-1 when none).
    std::vector<DumpClock> dumpClocks(const std::string& text, int64_t& startFrame) const
    {
        std::vector<DumpClock> clocks;
        startFrame = -1;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t at = line.rfind('@');
            if (at == std::string::npos)
                continue;
            const int64_t frame = std::atoll(line.c_str() + at + 1);
            if (line.find("(0xfa) start") != std::string::npos && startFrame < 0)
                startFrame = frame;
            double current = 0.0, filtered = 0.0;
            if (std::sscanf(line.c_str(), "CLK cur: %lf[BPM] flt: %lf[BPM]", &current, &filtered) == 2)
                clocks.push_back({frame, filtered});
        }
        return clocks;
    }

    std::string bridgeCounts() const
    {
        return std::to_string(mBridge->sentToVirtual()) + " messages sent on, " + std::to_string(mBridge->dropped()) +
               " dropped";
    }

    std::filesystem::path mFolder;
    std::unique_ptr<standin::JackServer> mServer;
    std::unique_ptr<testing_midi::JackMidiBridge> mBridge;
    MidiSystem::MidiClockRings* mRings = nullptr;
    platform::winmm::HMIDIOUT mOut = nullptr;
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
// settling window), measured against the server's own frame rate.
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
        expected = 125.0 * mBridge->measuredFrameRate() / kRate;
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
// the server's frames, scaled to the monotonic clock).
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
        const double scale = mBridge->measuredFrameRate() / kRate;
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
// read by jack_mclk_dump -n: its filtered tempo shows 125 (in the server's
// frames, scaled to the monotonic clock), and the transport messages come
// as start, stop, continue.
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
        playInRealTime(node, transport, 600, [](int32_t b) { return (b >= 100 && b < 400) || b >= 500; });
        expected = 125.0 * mBridge->measuredFrameRate() / kRate;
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
