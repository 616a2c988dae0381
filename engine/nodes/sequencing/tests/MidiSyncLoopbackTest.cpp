// The clock master and slave joined by a virtual loop-back pair (Winmm.h):
// the master's messages sent to the pair's output at their times, the
// pair's input parsed by the MIDI input into its clock rings, the slave's
// blocks reading them, all in real time on the test's thread.
#include "engine/nodes/sequencing/MidiSyncNodes.h"
#include "engine/nodes/sequencing/tests/MidiSyncRig.h"

#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/tests/MidiTestSupport.h"

#include "platform/winmm/VirtualMidiPorts.h"
#include "platform/winmm/Winmm.h"

#include "base/core/system/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace w = platform::winmm;
using zrv::core::MidiClockMasterComponentNode;
using zrv::core::MidiClockSlaveComponentNode;

constexpr int32_t kFrames = 480; // 10 ms

class MidiSyncLoopback : public miditest::MidiTest {
protected:
    void SetUp() override
    {
        mEnvironment.SetUp();
        MidiTest::SetUp();
        w::VirtualMidiPorts::addLoopbackPair(base::core::String("Loop"));
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        MidiSystem::MidiInput* input = MidiSystem::openMidiInputDevice(base::core::String("Loop"), 0);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->open());
        slave.useRings(&input->getParser().getClockRings());
        ASSERT_EQ(w::midiOutOpen(&mOut, 0, nullptr, 0, w::CALLBACK_NULL), w::MMSYSERR_NOERROR);
        time.clear();
        time.sampleRate = midi_sync_rig::kRate;
        time.sampleRateReciprocal = 1.0 / midi_sync_rig::kRate;
        time.frames = kFrames;
    }
    void TearDown() override
    {
        if (mOut != nullptr)
            w::midiOutClose(mOut);
        MidiTest::TearDown();
        mEnvironment.TearDown();
    }

    // One slave block stamped 10 ms in the past: the messages it covers
    // have arrived.
    void slaveBlock()
    {
        time.timeStamp = static_cast<int64_t>(base::core::currentTimeNanos(true)) - 10'000'000;
        slave.processSlave(time);
    }
    void send(uint32_t message) { EXPECT_EQ(w::midiOutShortMsg(mOut, message), w::MMSYSERR_NOERROR); }

    MidiClockSlaveComponentNode slave{nullptr, {0.0, 0.5}, nullptr, midi_sync_rig::kRate};
    engine::BlockTimeInfo time{};

private:
    miditest::MidiEnvironment mEnvironment;
    w::HMIDIOUT mOut = nullptr;
};

// The master playing at 125 quarter notes per minute: the slave plays and,
// after 2 s, follows at 125 within 0.1 (its tempo averaged over the next
// 2 s).
TEST_F(MidiSyncLoopback, TheSlaveFollowsTheMasterAt125)
{
    MidiClockMasterComponentNode master(nullptr, {0.0, false, true}, nullptr);
    midi_sync_rig::PlayedTransport transport;
    transport.tempo = 125.0;
    transport.playing = true;
    double sum = 0.0;
    int32_t n = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int32_t b = 0; b < 400; ++b) {
        const auto blockStart = begin + std::chrono::milliseconds(10 * b);
        std::this_thread::sleep_until(blockStart);
        transport.block(kFrames);
        master.process(&transport.time);
        midi_sync_rig::sendAtTheirTimes(
            master.output(), blockStart, [&](uint32_t message) { send(message); },
            [](const unsigned char*, size_t) { ADD_FAILURE() << "the clock master sent system exclusive"; });
        slaveBlock();
        if (b >= 200) {
            sum += slave.clockTempo();
            ++n;
        }
    }
    EXPECT_EQ(slave.slavePlayState(), 2);
    EXPECT_NEAR(sum / n, 125.0, 0.1);
}

// A song position of 16 sixteenths while stopped is taken once, as beat 4.
TEST_F(MidiSyncLoopback, ASongPositionOf16WhileStoppedIsBeat4)
{
    send(0x0010F2); // F2, LSB 16, MSB 0
    double beats = -1.0;
    bool taken = false;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (!taken && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        slaveBlock();
        taken = slave.takeSongPosition(beats);
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(beats, 4.0);
    slaveBlock();
    EXPECT_FALSE(slave.takeSongPosition(beats)) << "taken once";
}

} // namespace
