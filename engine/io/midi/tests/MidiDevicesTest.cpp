/*
 * Runs the device layer against simulated winmm ports: a test adds ports, refreshes the device
 * lists, then opens a device by name, uses it and closes it. The checks read the state of the
 * simulated port, the log lines caught by CapturedOutput, and the queue or rings where received
 * messages end. The ports and the device lists are separate state, so a port that comes, goes or
 * moves is seen by name lookups after refreshDevices. Devices opened through the tables stay under
 * their index, and that index is also the device number on the records they deliver.
 */
#include "MidiTestSupport.h"

#include "engine/io/midi/MidiOutputQueue.h"

#include <atomic>
#include <thread>

namespace {

using namespace MidiSystem;
using base::core::String;
using miditest::CapturedOutput;
using miditest::eventually;
using miditest::Record;
using miditest::takeIncoming;
using platform::winmm::LoopbackPair;
using platform::winmm::MidiCall;
using platform::winmm::VirtualMidiPorts;
namespace winmm = platform::winmm;

// Helpers shared by the device tests. They read the device lists, so a test adds its ports and
// calls refreshDevices before it uses them.
class MidiDevices : public miditest::MidiTest {
protected:
    static WindowsMidiApi& api() { return WindowsMidiApi::getInstance(); }

    static std::vector<std::string> names(bool input)
    {
        std::vector<std::string> out;
        MidiDeviceInfo info;
        // The first index that is refused ends the loop, so this relies on the lists having no
        // gaps.
        for (int32_t i = 0; input ? api().getInputInfo(i, info) : api().getOutputInfo(i, info); ++i)
            out.push_back(info.name.toStdString());
        return out;
    }

    // Sends a short message into the loop-back pair's output from the
    // system's side, as a device plugged into that input would.
    static void sendFromDevice(const String& outputName, const std::vector<uint32_t>& messages)
    {
        // A failed ASSERT leaves this helper but not the test that called it; the caller then
        // fails at its own wait for the messages.
        MidiDeviceInfo info;
        ASSERT_TRUE(api().findOutput(outputName, info));
        winmm::HMIDIOUT out = nullptr;
        // Opened by the entry's device number, which is what winmm counts by. No callback is
        // given, and the handle is closed again before the helper returns.
        ASSERT_EQ(winmm::midiOutOpen(&out, static_cast<winmm::UINT>(info.deviceNumber), nullptr, 0, 0), 0u);
        for (uint32_t m : messages)
            winmm::midiOutShortMsg(out, m);
        winmm::midiOutClose(out);
    }
};

TEST_F(MidiDevices, RepeatedNamesBecomeDistinctPerListCountedByTheReportedNames)
{
    for (const char* name : {"Keyboard", "Pads", "Keyboard", "Keyboard #2", "Keyboard"})
        VirtualMidiPorts::addInput(String(name));
    VirtualMidiPorts::addOutput(String("Keyboard"));
    VirtualMidiPorts::addOutput(String("Keyboard"));
    api().refreshDevices();

    // Numbering counts equal reported names, not equal results. The third port is the second one
    // reported as Keyboard and becomes Keyboard #2; the fourth is the first one reported as
    // Keyboard #2 and keeps that name; the fifth is the third Keyboard. Two entries can therefore
    // still share a name.
    EXPECT_EQ(names(true), (std::vector<std::string>{"Keyboard", "Pads", "Keyboard #2", "Keyboard #2", "Keyboard #3"}));
    // Outputs are counted apart from inputs: with one common count the first output would have
    // become Keyboard #4.
    EXPECT_EQ(names(false), (std::vector<std::string>{"Keyboard", "Keyboard #2"}));
    MidiDeviceInfo info;
    ASSERT_TRUE(api().getInputInfo(4, info));
    EXPECT_EQ(info.kind, 2);
    EXPECT_TRUE(info.input);
    EXPECT_EQ(info.deviceNumber, 4);
    // The name the port reported is kept beside the numbered one, which is Keyboard #3 for this
    // entry.
    EXPECT_EQ(info.reportedName.toStdString(), "Keyboard");
    ASSERT_TRUE(api().getOutputInfo(1, info));
    EXPECT_FALSE(info.input);
    // Five inputs take indices 0 to 4, so 5 is the first one past the end. The info lookup answers
    // false there, while the name getters below answer the text ERROR.
    EXPECT_FALSE(api().getInputInfo(5, info));
    EXPECT_FALSE(api().getInputInfo(-1, info));
    EXPECT_EQ(getInputName(2).toStdString(), "Keyboard #2");
    EXPECT_EQ(getInputName(5).toStdString(), "ERROR");
    EXPECT_EQ(getOutputName(-1).toStdString(), "ERROR");
    EXPECT_EQ(api().getInputCount(), 5);
    EXPECT_EQ(api().getOutputCount(), 2);
}

// The entry's own device number is opened, not its position in the list.
TEST_F(MidiDevices, ADeviceWhoseCapsFailIsSkippedAndTheNextStillOpensByName)
{
    VirtualMidiPorts::addLoopbackPair(String("A"));
    const LoopbackPair b = VirtualMidiPorts::addLoopbackPair(String("B"));
    const LoopbackPair c = VirtualMidiPorts::addLoopbackPair(String("C"));
    // Set before the refresh, because the caps are read while the lists are built. The pairs have
    // device numbers 0, 1 and 2, so leaving out B puts C at list index 1 with device number 2.
    VirtualMidiPorts::setFailure(b.input, MidiCall::CAPS, winmm::MMSYSERR_NODRIVER);
    api().refreshDevices();
    ASSERT_EQ(names(true), (std::vector<std::string>{"A", "C"}));
    MidiDeviceInfo info;
    ASSERT_TRUE(api().getInputInfo(1, info));
    EXPECT_EQ(info.deviceNumber, 2);

    // Hands out the object for table index 5. The port itself is opened by open(), which finds it
    // by name on each call.
    MidiInput* input = openMidiInputDevice(String("C"), 5);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->open());
    EXPECT_TRUE(VirtualMidiPorts::isOpen(c.input));
    EXPECT_FALSE(VirtualMidiPorts::isOpen(b.input));
    sendFromDevice(String("C"), {0x00403C90});
    ASSERT_TRUE(eventually([] { return !getIncomingQueue().isEmpty(); }));
    // The record carries table index 5, not device number 2. The packed message has the status
    // 0x90 in its low byte, then key 0x3C, then velocity 0x40.
    EXPECT_EQ(takeIncoming(), (std::vector<Record>{{SysexMessage::SHORT_MESSAGE, 5, 0x00403C90, {}, 0}}));
    input->close();

    // Moved to another number: found again by name after the next refresh.
    VirtualMidiPorts::remove(b.input);
    VirtualMidiPorts::setFailure(c.input, MidiCall::CAPS, winmm::MMSYSERR_NOERROR);
    // With B's input gone, C's input moves from number 2 to 1, while c.input goes on naming the
    // same simulated port: the ids of the simulation are not device numbers.
    api().refreshDevices();
    ASSERT_TRUE(input->open());
    EXPECT_TRUE(VirtualMidiPorts::isOpen(c.input));
    input->close();
    EXPECT_FALSE(VirtualMidiPorts::isOpen(c.input));
    EXPECT_FALSE(input->isOpen());
}

// Every failing system call logs its fixed text and the system's text; the
// device goes on with its next step.
TEST_F(MidiDevices, FailingInputCallsLogTheirLineAndOpenAnswersWhetherItStarted)
{
    // One row per system call: which call fails and how often, whether open() still succeeds, and
    // the exact lines that open() and close() write.
    struct Case {
        MidiCall call;
        int32_t times;
        bool opens;
        std::vector<std::string> openLines;
        std::vector<std::string> closeLines;
    };
    const std::string error = "Unspecified error.";
    // Trouble with single buffers does not stop open(). When PREPARE fails once, that buffer logs
    // twice, because it is still handed to addBuffer; when ADD_BUFFER fails twice, two buffers log
    // one line each. A failing OPEN or START makes open() answer false.
    const std::vector<Case> cases = {
        {MidiCall::OPEN, -1, false, {"Error in MidiInput::open : " + error}, {}},
        {MidiCall::PREPARE,
         1,
         true,
         {"Error in MidiInput::midiInPrepareHeader : " + error,
          "Error in MidiInput::addBuffer : The header is not prepared."},
         {}},
        {MidiCall::ADD_BUFFER,
         2,
         true,
         {"Error in MidiInput::addBuffer : " + error, "Error in MidiInput::addBuffer : " + error},
         {}},
        {MidiCall::START, -1, false, {"Error in MidiInput::start : " + error}, {}},
        {MidiCall::STOP, 1, true, {}, {"Error in MidiInput::stop : " + error}},
        // A reset that fails leaves the buffers queued: they cannot be
        // unprepared, and the handle cannot close.
        {MidiCall::RESET,
         1,
         true,
         {},
         [&] {
             // One failed reset costs HEADER_COUNT + 2 lines, in the order close() works: the
             // reset, a refused unprepare for each buffer, then the refused close.
             std::vector<std::string> lines{"Error in MidiInput::reset : " + error};
             for (int i = 0; i < WindowsMidiInput::HEADER_COUNT; ++i)
                 lines.push_back("Error in MidiInput::midiInUnprepareHeader : Buffers are still queued.");
             lines.push_back("Error in MidiInput::close : Buffers are still queued.");
             return lines;
         }()},
        {MidiCall::UNPREPARE, 1, true, {}, {"Error in MidiInput::midiInUnprepareHeader : " + error}},
        {MidiCall::CLOSE, 1, true, {}, {"Error in MidiInput::close : " + error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Keys"));
        api().refreshDevices();
        {
            // Lives in an inner scope so that the ports are reset first and the input is destroyed
            // after them.
            WindowsMidiInput input(String("Keys"), 0);
            VirtualMidiPorts::setFailure(pair.input, c.call, winmm::MMSYSERR_ERROR, c.times);
            // Separate captures keep the lines of open() apart from those of close(), so a line
            // logged in the wrong phase fails the row.
            CapturedOutput opening;
            EXPECT_EQ(input.open(), c.opens);
            EXPECT_EQ(opening.take(), c.openLines);
            // The device counts as open once it has started: after a failed START it answers false
            // here although the system still holds the handle.
            EXPECT_EQ(input.isOpen(), c.opens);
            // After a failed start the handle stays open until close.
            EXPECT_EQ(VirtualMidiPorts::isOpen(pair.input), c.call != MidiCall::OPEN);
            CapturedOutput closing;
            // Also called after open() answered false; the OPEN and START rows expect no line, so
            // closing then has to be silent.
            input.close();
            EXPECT_EQ(closing.take(), c.closeLines);
            // Holds for the RESET and CLOSE rows too, where the system refused to close the
            // handle: the device reports itself closed all the same.
            EXPECT_FALSE(input.isOpen());
            // A handle the system kept open is closed under the device's
            // eyes before it goes.
            VirtualMidiPorts::reset();
        }
    }
}

TEST_F(MidiDevices, AMissingNameOpensNothingAndLogsNothing)
{
    VirtualMidiPorts::addLoopbackPair(String("Keys"));
    api().refreshDevices();
    WindowsMidiInput input(String("Other"), 0);
    WindowsMidiOutput output(String("Other"));
    CapturedOutput output_lines;
    // A name the lists do not hold is answered with false and no line. A listed port that the
    // system no longer has is a failing system call, and that one logs.
    EXPECT_FALSE(input.open());
    EXPECT_FALSE(output.open());
    // Unplugged after the refresh: still listed, so the open itself fails.
    VirtualMidiPorts::reset();
    WindowsMidiInput keys(String("Keys"), 0);
    EXPECT_FALSE(keys.open());
    EXPECT_EQ(output_lines.take(),
              (std::vector<std::string>{"Error in MidiInput::open : The device number is out of range."}));
}

TEST_F(MidiDevices, FailingOutputCallsLogTheirLine)
{
    struct Case {
        MidiCall call;
        bool opens;
        std::vector<std::string> lines;
    };
    const std::string error = "Unspecified error.";
    // Each call fails once during the same run of open, short message, sysex and close, and each
    // row expects exactly one line, so the steps after a failure must not add lines of their own.
    // For the OPEN row this means that sending to an output that is not open logs nothing.
    const std::vector<Case> cases = {
        {MidiCall::OPEN, false, {"Error in MidiOutput::open : " + error}},
        {MidiCall::SHORT_MESSAGE, true, {"Error in MidiOutput::sendShortMessage : " + error}},
        {MidiCall::PREPARE, true, {"Error in MidiOutput::midiOutPrepareHeader : " + error}},
        {MidiCall::LONG_MESSAGE, true, {"Error in MidiOutput::midiOutLongMsg : " + error}},
        {MidiCall::UNPREPARE, true, {"Error in MidiOutput::callbackMidiOutUnprepareHeader : " + error}},
        {MidiCall::RESET, true, {"Error in MidiOutput::reset : " + error}},
        {MidiCall::CLOSE, true, {"Error in MidiOutput::close : " + error}},
    };
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Synth"));
        api().refreshDevices();
        {
            WindowsMidiOutput output(String("Synth"));
            VirtualMidiPorts::setFailure(pair.output, c.call, winmm::MMSYSERR_ERROR, 1);
            CapturedOutput lines;
            EXPECT_EQ(output.open(), c.opens);
            output.sendShortMessage(0x403C90, 0);
            output.sendSysexMessage(MidiBytes::copyOf(sysex, sizeof(sysex)), 0);
            // The UNPREPARE row needs the line about the sysex header to be there once close() has
            // returned, so the header must be dealt with by then.
            output.close();
            EXPECT_EQ(lines.take(), c.lines);
            EXPECT_FALSE(output.isOpen());
            VirtualMidiPorts::reset();
        }
    }
}

TEST_F(MidiDevices, ALongMessageArrivesAsOneRecordPerReceiveBuffer)
{
    const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Loop"));
    api().refreshDevices();
    // The two indices differ on purpose: the records below must carry 9, the index of the input
    // that received them, and not 4.
    MidiInput* input = openMidiInputDevice(String("Loop"), 9);
    MidiOutput* output = openMidiOutputDevice(String("Loop"), 4);
    ASSERT_TRUE(input->open());
    ASSERT_TRUE(output->open());

    // 3000 bytes against receive buffers of 1024 give 1024 + 1024 + 952. The contents run through
    // all byte values, 0xF0 and 0xF7 among them, so the cuts follow the buffer size and not the
    // data. The values wrap at 256: message[20] is 260, stored as 4.
    std::vector<uint8_t> message(3000);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 13);
    output->sendSysexMessage(MidiBytes::copyOf(message.data(), 3000), 0);

    std::vector<Record> records;
    // takeIncoming empties the queue and the three parts need not arrive together, so each poll
    // adds to what earlier polls found.
    ASSERT_TRUE(eventually([&] {
        for (Record& r : takeIncoming())
            records.push_back(r);
        return records.size() >= 3;
    }));
    ASSERT_EQ(records.size(), 3u);
    std::string joined;
    const size_t sizes[] = {1024, 1024, 952};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].kind, SysexMessage::LONG_MESSAGE);
        EXPECT_EQ(records[i].device, 9);
        EXPECT_EQ(records[i].bytes.size(), sizes[i]);
        joined += records[i].bytes;
    }
    EXPECT_EQ(joined, std::string(message.begin(), message.end()));
    // Every buffer went back to the system.
    EXPECT_TRUE(eventually([&] { return VirtualMidiPorts::getQueuedHeaderCount(pair.input) == 32; }));
    EXPECT_EQ(VirtualMidiPorts::getLostBytes(), 0);
    output->close();
    input->close();
}

TEST_F(MidiDevices, ShortMessagesReachTheParserClockBytesTheClockRing)
{
    VirtualMidiPorts::addLoopbackPair(String("Loop"));
    api().refreshDevices();
    MidiInput* input = openMidiInputDevice(String("Loop"), 2);
    ASSERT_TRUE(input->open());
    // Four messages for three destinations: both 0xF8 go to the clock ring, 0xFA to the transport
    // ring, and the note, which nothing here takes, to the incoming queue.
    sendFromDevice(String("Loop"), {0xF8, 0xFA, 0x00403C90, 0xF8});
    ClockRing& clock = input->getParser().getClockRings().clock;
    TransportRing& transport = input->getParser().getClockRings().transport;
    // The second 0xF8 is sent last, so a clock write index of 2 means that the messages before it
    // have been handled as well.
    ASSERT_TRUE(eventually([&] { return clock.getWriteIndex() == 2 && !getIncomingQueue().isEmpty(); }));
    const auto clocks = miditest::drain(clock);
    ASSERT_EQ(clocks.size(), 2u);
    EXPECT_EQ(clocks[0].kind, MidiClockEntry::CLOCK);
    const auto starts = miditest::drain(transport);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].kind, MidiClockEntry::START);
    // Both rings share lastTime. It follows the newest entry, here the last 0xF8 and not the
    // earlier 0xFA.
    EXPECT_EQ(input->getParser().getClockRings().lastTime.load(), clocks[1].time);
    EXPECT_EQ(takeIncoming(), (std::vector<Record>{{SysexMessage::SHORT_MESSAGE, 2, 0x00403C90, {}, 0}}));
    input->close();
}

// The callback may be giving a buffer back at the moment close clears the
// handle: the reset waits for it, so every buffer unprepares and the handle
// closes, however the two meet.
TEST_F(MidiDevices, ClosingWhileDataArrivesLeavesNoBufferQueued)
{
    const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Loop"));
    api().refreshDevices();
    WindowsMidiInput input(String("Loop"), 1);
    WindowsMidiOutput output(String("Loop"));
    ASSERT_TRUE(output.open());
    std::atomic<bool> running{true};
    std::thread sender([&] {
        // 1500 bytes need two receive buffers, 1024 + 476, so each message gives close() two
        // chances to meet a buffer on its way back.
        const std::vector<uint8_t> bytes(1500, 0x11);
        while (running.load()) {
            output.sendSysexMessage(MidiBytes::copyOf(bytes.data(), 1500), 0);
            output.sendShortMessage(0x00403C90, 0);
            std::this_thread::yield();
        }
    });
    CapturedOutput lines;
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_TRUE(input.open());
        // Gives the sender time to get data into the open input; without the pause close() could
        // run before a buffer was filled.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        input.close();
        EXPECT_FALSE(VirtualMidiPorts::isOpen(pair.input));
        EXPECT_EQ(VirtualMidiPorts::getQueuedHeaderCount(pair.input), 0);
        // Emptied in each cycle, so that data from earlier cycles does not pile up in the queue.
        takeIncoming();
    }
    // The sender uses output, so it is stopped and joined before the output is closed.
    running.store(false);
    sender.join();
    output.close();
    // Covers all 50 cycles: a buffer still queued at close would have logged a refused unprepare.
    EXPECT_EQ(lines.take(), std::vector<std::string>{});
}

TEST_F(MidiDevices, DummyNamesDecideTheKindOfTheFirstOpenOnly)
{
    const LoopbackPair system = VirtualMidiPorts::addLoopbackPair(String("Pads"));
    api().refreshDevices();
    std::vector<String> inputs, outputs;
    // Answers whether the dummy names changed since the last call. When they did, both lists are
    // filled with the complete current names, not with the difference.
    EXPECT_FALSE(takeDummyDeviceChanges(inputs, outputs));

    addDummyDevices({String("Pads"), String("Script In")}, {String("Script Out")});
    EXPECT_TRUE(takeDummyDeviceChanges(inputs, outputs));
    EXPECT_EQ(inputs, (std::vector<String>{String("Pads"), String("Script In")}));
    EXPECT_EQ(outputs, (std::vector<String>{String("Script Out")}));
    addDummyDevices({String("Pads")}, {});
    EXPECT_FALSE(takeDummyDeviceChanges(inputs, outputs)) << "nothing new";

    // A dummy name wins over the system device of that name.
    MidiInput* pads = openMidiInputDevice(String("Pads"), 0);
    EXPECT_NE(dynamic_cast<DummyMidiInput*>(pads), nullptr);
    EXPECT_TRUE(pads->open());
    EXPECT_FALSE(VirtualMidiPorts::isOpen(system.input));
    // The output name Nothing was never added and is passed over; the change reported next comes
    // from Pads.
    removeDummyDevices({String("Pads")}, {String("Nothing")});
    EXPECT_TRUE(takeDummyDeviceChanges(inputs, outputs));
    EXPECT_EQ(inputs, (std::vector<String>{String("Script In")}));
    EXPECT_EQ(openMidiInputDevice(String("Pads"), 0), pads) << "the object stays a dummy";
    pads->detach();
    EXPECT_FALSE(pads->isOpen());

    // The table wraps its outputs in a MidiOutputQueue, so the kind of the device shows through
    // getWrappedOutput.
    auto* queue = dynamic_cast<MidiOutputQueue*>(openMidiOutputDevice(String("Script Out"), 7));
    ASSERT_NE(queue, nullptr);
    EXPECT_NE(dynamic_cast<DummyMidiOutput*>(&queue->getWrappedOutput()), nullptr);
    EXPECT_TRUE(queue->open());
    queue->sendShortMessage(0x90, 0);
    queue->close();
    EXPECT_FALSE(queue->isOpen());
    // Not a dummy: a system device.
    auto* windows = dynamic_cast<MidiOutputQueue*>(openMidiOutputDevice(String("Pads"), 8));
    ASSERT_NE(windows, nullptr);
    // Pads was a dummy name for inputs, not for outputs, and the two sets of names are kept apart.
    EXPECT_NE(dynamic_cast<WindowsMidiOutput*>(&windows->getWrappedOutput()), nullptr);
}

TEST_F(MidiDevices, TablesRefuseIndicesOutsideTheRangeAndKeepTheFirstDevice)
{
    // Valid indices run from 0 to 127, so -1 and 128 lie just outside on either side.
    for (int32_t index : {-1, 128, 100000}) {
        SCOPED_TRACE(index);
        CapturedOutput lines;
        EXPECT_EQ(openMidiInputDevice(String("Keys"), index), nullptr);
        EXPECT_EQ(openMidiOutputDevice(String("Keys"), index), nullptr);
        EXPECT_EQ(lines.take(), (std::vector<std::string>{"MAX_MIDI_DEVICES exceeded for inputs",
                                                          "MAX_MIDI_DEVICES exceeded for outputs"}));
        EXPECT_EQ(getMidiInputDevice(index), nullptr);
        EXPECT_EQ(getMidiOutputDevice(index), nullptr);
    }
    // This test adds no port: a device object is made for a name that the lists do not hold, and a
    // missing port matters when open() is called.
    for (int32_t index : {0, 127}) {
        MidiInput* first = openMidiInputDevice(String("Keys"), index);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getParser().getDeviceIndex(), index);
        // The second name is ignored, because an occupied index answers with the device it already
        // has.
        EXPECT_EQ(openMidiInputDevice(String("Other"), index), first);
        EXPECT_EQ(getMidiInputDevice(index), first);
        EXPECT_EQ(first->getName().toStdString(), "Keys");
        MidiOutput* output = openMidiOutputDevice(String("Keys"), index);
        ASSERT_NE(output, nullptr);
        EXPECT_TRUE(output->isImmediate()) << "every output in the table is a queue";
        // The queue answers with a name of its own, so the name of a table output does not tell
        // which device it wraps.
        EXPECT_EQ(output->getName().toStdString(), "queue");
        EXPECT_EQ(openMidiOutputDevice(String("Other"), index), output);
    }
    EXPECT_EQ(getMidiInputDevice(1), nullptr);
}

// Two threads opening the same index get the same device.
TEST_F(MidiDevices, ConcurrentFirstOpensAgreeOnOneDevice)
{
    // One round may go right by luck, so the race is run 20 times. Clearing the tables at the end
    // of a round makes the next one a first open again.
    for (int round = 0; round < 20; ++round) {
        // Each thread writes its own slot and the slots are read after both joins, so the test
        // adds no race of its own. Which of the two names wins is left open.
        MidiInput* seen[2] = {};
        std::thread a([&] { seen[0] = openMidiInputDevice(String("A"), 40); });
        std::thread b([&] { seen[1] = openMidiInputDevice(String("B"), 40); });
        a.join();
        b.join();
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(getMidiInputDevice(40), seen[0]);
        clearMidiDeviceTables();
    }
}

} // namespace
