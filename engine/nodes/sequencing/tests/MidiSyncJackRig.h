// The MIDI sync nodes against the real JACK MIDI tools, without a test
// framework (the JACK tests and bench/ share it): a JACK server of the
// rig's own, the JACK-MIDI bridge (testing/midi_sync/JackMidiBridge.h) with
// a virtual loop-back pair on either side, the tools started in a folder of
// the rig's, the slave's blocks and the sender nodes' blocks run in real
// time on the calling thread, and jack_mclk_dump's output read back. The
// server, the tools' process threads, the bridge's threads, the virtual
// input's callback thread and the calling thread while it plays run at
// real-time priority where the system grants
// it, so that a busy machine delays none of the timed work. A failure
// throws std::runtime_error.
#pragma once

#include "engine/nodes/sequencing/MidiSyncNodes.h"
#include "engine/nodes/sequencing/tests/MidiSyncRig.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/WindowsMidi.h"

#include "platform/winmm/VirtualMidiPorts.h"
#include "platform/winmm/Winmm.h"
#include "testing/jack/JackServer.h"
#include "testing/midi_sync/JackMidiBridge.h"
#include "testing/process/ChildProgram.h"

#include "base/core/system/Clock.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace midi_sync_rig {

inline constexpr int32_t kJackFrames = 480; // 10 ms blocks

using FrameClock = testing_midi::JackMidiBridge::FrameClock;

// One block of the slave's: its tempo and play state, seconds after the
// first block, and the bridge's frame clock then.
struct SlaveBlock {
    double at;
    double tempo;
    int32_t playState;
    FrameClock clock;
};

// jack_mclk_dump's filtered tempo at a JACK frame.
struct DumpClock {
    int64_t frame;
    double filtered;
};

// The calling thread at SCHED_FIFO while the object lives (unchanged where
// the system refuses).
class RealtimeScope {
public:
    RealtimeScope()
    {
        ::pthread_getschedparam(::pthread_self(), &mPolicy, &mParam);
        sched_param raised{};
        raised.sched_priority = standin::JackServer::kRealtimePriority - 10;
        mRaised = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &raised) == 0;
    }
    ~RealtimeScope()
    {
        if (mRaised)
            ::pthread_setschedparam(::pthread_self(), mPolicy, &mParam);
    }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

private:
    int mPolicy = SCHED_OTHER;
    sched_param mParam{};
    bool mRaised = false;
};

class MidiSyncJackRig {
public:
    // `folder`: a leaf under the temporary folder for the tools' output.
    void startRig(const std::string& folder)
    {
        mFolder = std::filesystem::temp_directory_path() /
                  ("vantor-midi-sync-jack-" + std::to_string(::getpid()) + "-" + folder);
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        mServer = std::make_unique<standin::JackServer>(256, standin::JackServer::Scheduling::Realtime);
    }
    void stopRig()
    {
        closeLoop();
        closeBackLoop();
        mServer.reset();
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
    }

    // No MIDI devices and no virtual ports.
    static void resetPorts()
    {
        MidiSystem::clearMidiDeviceTables();
        platform::winmm::VirtualMidiPorts::reset();
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
    }

    // A loop-back pair "Loop" (output and input device 0), its input open
    // as MIDI input 0, and the bridge feeding its output.
    void openLoop()
    {
        resetPorts();
        platform::winmm::VirtualMidiPorts::addLoopbackPair(base::core::String("Loop"));
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        MidiSystem::MidiInput* input = MidiSystem::openMidiInputDevice(base::core::String("Loop"), 0);
        if (input == nullptr || !input->open())
            throw std::runtime_error("the loop-back pair's input does not open");
        mRings = &input->getParser().getClockRings();
        mBridge = std::make_unique<testing_midi::JackMidiBridge>("vantor-midi-bridge", 0, -1);
        raiseCallbackThreads();
    }

    // The virtual ports' callback threads, where the input stamps what
    // arrives, at SCHED_FIFO as a device driver's would be (unchanged where
    // the system refuses).
    static void raiseCallbackThreads()
    {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name != "winmm callback")
                continue;
            sched_param raised{};
            raised.sched_priority = standin::JackServer::kRealtimePriority - 10;
            ::sched_setscheduler(static_cast<pid_t>(std::atoi(task.path().filename().c_str())), SCHED_FIFO, &raised);
        }
    }
    void closeLoop()
    {
        mBridge.reset();
        mRings = nullptr;
        resetPorts();
    }

    // A loop-back pair "Back" (output and input device 0): the rig plays
    // its output, the bridge hears its input.
    void openBackLoop()
    {
        resetPorts();
        platform::winmm::VirtualMidiPorts::addLoopbackPair(base::core::String("Back"));
        if (platform::winmm::midiOutOpen(&mOut, 0, nullptr, 0, platform::winmm::CALLBACK_NULL) !=
            platform::winmm::MMSYSERR_NOERROR)
            throw std::runtime_error("the loop-back pair's output does not open");
        mBridge = std::make_unique<testing_midi::JackMidiBridge>("vantor-midi-bridge", -1, 0);
    }
    void closeBackLoop()
    {
        mBridge.reset();
        if (mOut != nullptr)
            platform::winmm::midiOutClose(mOut);
        mOut = nullptr;
        resetPorts();
    }

    // Blocks of 10 ms of a sender node over the transport, each run at its
    // start and its messages sent to the "Back" pair at their times;
    // playing(b) sets the transport's flag before block b. Answers the
    // bridge's frame clock at each block.
    template <typename Node>
    std::vector<FrameClock> playInRealTime(Node& node, PlayedTransport& transport, int32_t blocks,
                                           const std::function<bool(int32_t)>& playing)
    {
        std::vector<FrameClock> clocks;
        clocks.reserve(static_cast<size_t>(blocks));
        const RealtimeScope realtime;
        const auto begin = std::chrono::steady_clock::now();
        for (int32_t b = 0; b < blocks; ++b) {
            transport.playing = playing(b);
            const auto blockStart = begin + std::chrono::milliseconds(10 * b);
            std::this_thread::sleep_until(blockStart);
            clocks.push_back(mBridge->frameClock());
            transport.block(kJackFrames);
            node.process(&transport.time);
            sendAtTheirTimes(
                node.output(), blockStart, [&](uint32_t message) { platform::winmm::midiOutShortMsg(mOut, message); },
                [&](const unsigned char* bytes, size_t count) { sendSysex(bytes, count); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return clocks;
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
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Waits until jack_mclk_dump's input is connected.
    void awaitMclkDump()
    {
        const standin::JackServer::Result connected =
            mServer->run({"/bin/sh", "-c",
                          "for i in $(seq 100); do jack_lsp -c | grep -q '^   jack_mclk_dump' && "
                          "exit 0; sleep 0.05; done; exit 1"});
        if (connected.code != 0)
            throw std::runtime_error("jack_mclk_dump did not connect");
    }
    // Ends a tool that runs until interrupted.
    static void interrupt(standin::ChildProgram& tool)
    {
        ::kill(tool.pid(), SIGINT);
        tool.wait(std::chrono::seconds(5));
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
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
    void jackTransport(const std::string& command)
    {
        const standin::JackServer::Result r =
            mServer->run({"/bin/sh", "-c", "printf '" + command + "\\nexit\\n' | jack_transport"});
        if (r.code != 0)
            throw std::runtime_error("jack_transport " + command + ": " + r.out + r.err);
    }

    // The slave's blocks for `seconds`, each stamped 10 ms in the past (the
    // clocks of a block have arrived by the time it runs); `during` runs
    // once the first block has.
    std::vector<SlaveBlock> runSlave(double seconds, const std::function<void()>& during)
    {
        // The component's default settings: no offset, smoothness 0.5.
        zrv::core::MidiClockSlaveComponentNode node(nullptr, {0.0, 0.5}, nullptr, kRate);
        node.useRings(mRings);
        engine::BlockTimeInfo time;
        time.clear();
        time.sampleRate = kRate;
        time.sampleRateReciprocal = 1.0 / kRate;
        time.frames = kJackFrames;
        std::vector<SlaveBlock> blocks;
        blocks.reserve(static_cast<size_t>(seconds * 100.0) + 100);
        const RealtimeScope realtime;
        const auto begin = std::chrono::steady_clock::now();
        auto next = begin;
        bool called = false;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() < seconds) {
            time.timeStamp = static_cast<int64_t>(base::core::currentTimeNanos(true)) - 10'000'000;
            node.processSlave(time);
            blocks.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                              node.clockTempo(), node.slavePlayState(), mBridge->frameClock()});
            if (!called) {
                called = true;
                during();
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        return blocks;
    }

    // The server's frames per second over the blocks in [from, to) seconds
    // after the first one that plays (0 when none plays).
    static double frameRateOver(const std::vector<SlaveBlock>& blocks, double from, double to)
    {
        const SlaveBlock* start = nullptr;
        const SlaveBlock* first = nullptr;
        const SlaveBlock* last = nullptr;
        for (const SlaveBlock& b : blocks) {
            if (start == nullptr && b.playState != 0)
                start = &b;
            if (start != nullptr && b.at >= start->at + from && b.at < start->at + to) {
                if (first == nullptr)
                    first = &b;
                last = &b;
            }
        }
        return first != nullptr ? testing_midi::JackMidiBridge::frameRateBetween(first->clock, last->clock) : 0.0;
    }

    // jack_mclk_dump's clocks from its output, and the frame of its first
    // start (-1 when none).
    static std::vector<DumpClock> dumpClocks(const std::string& text, int64_t& startFrame)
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

} // namespace midi_sync_rig
