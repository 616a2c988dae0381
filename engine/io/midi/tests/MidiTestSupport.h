// Shared pieces of the MIDI tests: a clean process-wide state per test, the
// captured output lines, the records of the incoming queue, and a bounded
// wait for what other threads do.
#pragma once

#include "base/core/io/Streams.h"
#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/SysexMessage.h"
#include "engine/io/midi/WindowsMidi.h"
#include "platform/winmm/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace miditest {

// Waits until the condition holds; the generous bound only keeps a broken
// build from hanging. Answers the condition.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// What the output stream printed while the object lived, line by line.
class CapturedOutput {
public:
    CapturedOutput()
    {
        base::core::getOutputStream().flush();
        ::testing::internal::CaptureStdout();
    }
    ~CapturedOutput()
    {
        if (!mTaken)
            take();
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::vector<std::string> take()
    {
        base::core::getOutputStream().flush();
        mTaken = true;
        std::istringstream text(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

private:
    bool mTaken = false;
};

struct Record {
    int32_t kind;
    int32_t device;
    uint32_t message;
    std::string bytes;
    uint64_t time;

    bool operator==(const Record& other) const
    {
        return kind == other.kind && device == other.device && message == other.message && bytes == other.bytes;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Record& r)
{
    return out << "{kind " << r.kind << ", device " << r.device << ", message 0x" << std::hex << r.message << std::dec
               << ", " << r.bytes.size() << " bytes}";
}

// Empties the incoming queue; answers what it held, oldest first.
inline std::vector<Record> takeIncoming()
{
    std::vector<Record> records;
    while (MidiSystem::SysexMessagePtr m = MidiSystem::getIncomingQueue().pop())
        records.push_back(
            {m->kind, m->device, m->message,
             std::string(reinterpret_cast<const char*>(m->bytes.data()), static_cast<size_t>(m->bytes.size())),
             m->time});
    return records;
}

// The entries of a ring, read as its reader would.
template <typename Ring>
auto drain(Ring& ring)
{
    std::vector<std::remove_cvref_t<decltype(*ring.front())>> entries;
    while (const auto* entry = ring.front()) {
        entries.push_back(*entry);
        ring.popFront();
    }
    return entries;
}

inline void drainAllNoteInputRings()
{
    for (int32_t id = 0; id < MidiSystem::NOTE_INPUT_COUNT; ++id)
        drain(*MidiSystem::getNoteInputRing(id));
}

// Every MIDI test starts and ends with no ports, devices, dummy names,
// queued records or ring entries, and the forward-all flag clear.
class MidiTest : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll()
    {
        MidiSystem::clearMidiDeviceTables();
        platform::winmm::VirtualMidiPorts::reset();
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        MidiSystem::clearDummyDevices();
        MidiSystem::setForwardAll(false);
        takeIncoming();
        drainAllNoteInputRings();
    }
};

// The process-wide set-up of the MIDI test binary: the pools, and a
// scheduler that grants every priority (the queue's thread asks for the
// real-time class; a refusal would print warning lines into the captured
// output).
class MidiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        static const base::core::SchedulerCalls granted{
            [](pthread_t, int, int) { return 0; },
            [](pid_t, int) { return 0; },
        };
        base::core::setSchedulerCalls(&granted);
    }
    void TearDown() override { base::core::setSchedulerCalls(nullptr); }
};

} // namespace miditest
