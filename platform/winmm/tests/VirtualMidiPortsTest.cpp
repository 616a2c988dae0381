/*
 * Drives the MIDI calls over virtual ports and checks what the callbacks report. Each test adds
 * ports, opens handles whose instance value points to a Recorder, sends or queues messages, and
 * compares what was recorded with what was sent. The recording happens on callback threads, so a
 * test either waits for a number of notifications or first makes a reset or close call that
 * returns only after they have run. The ports are shared by the whole process, which is why the
 * fixture resets them around each test.
 */
#include "platform/winmm/VirtualMidiPorts.h"
#include "platform/winmm/Winmm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::winmm;
using base::core::String;

// What one handle's callback saw, in order.
struct Recorder {
    // A copy taken inside the callback, so that a test can check the header's state at that moment
    // even after the header has changed. add() fills bytes and flags for MOM_DONE as well as for
    // MIM_LONGDATA.
    struct Seen {
        UINT message;
        DWORD_PTR param1;
        std::string bytes; // MIM_LONGDATA: the recorded bytes
        DWORD flags;       // MIM_LONGDATA: the header's flags
        std::thread::id thread;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;

    // Runs on the callback thread of the handle. The header is read before the lock is taken; the
    // mutex guards only the list.
    void add(UINT message, DWORD_PTR param1)
    {
        Seen s{message, param1, {}, 0, std::this_thread::get_id()};
        // Only these two messages carry a header address in param1. For MIM_DATA it is the packed
        // message, which must not be dereferenced.
        if (message == MIM_LONGDATA || message == MOM_DONE) {
            const auto* header = reinterpret_cast<const MIDIHDR*>(param1);
            s.bytes.assign(header->lpData, header->dwBytesRecorded);
            s.flags = header->dwFlags;
        }
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(s);
        changed.notify_all();
    }

    // The notifications of one kind, once at least `count` of them came (a
    // generous bound keeps a broken layer from hanging the test).
    std::vector<Seen> waitFor(UINT message, size_t count)
    {
        // The predicate calls of() with the mutex held. After ten seconds the wait gives up and
        // returns what has come so far, and it may also return more than count, so callers check
        // the size before they index.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return of(message).size() >= count; });
        return of(message);
    }

    // Takes no lock, because waitFor() calls it while holding the mutex, which is not recursive. A
    // direct call is only right when no callback can be adding, for instance after a reset or
    // close has returned.
    std::vector<Seen> of(UINT message)
    {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.message == message)
                out.push_back(s);
        return out;
    }
};

// The instance value must be the address of a Recorder that lives until the handle is closed, as
// the close notification is recorded too. Opens that pass 0 instead are ones expected to be
// refused, so this never runs for them.
void inputCallback(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    reinterpret_cast<Recorder*>(instance)->add(message, param1);
}

void outputCallback(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    reinterpret_cast<Recorder*>(instance)->add(message, param1);
}

// Ignores the result of the call: a code without a text shows up as an empty string, which is what
// the callers test for.
std::string textOf(MMRESULT result)
{
    char16_t text[MAXERRORLENGTH];
    midiInGetErrorTextW(result, text, MAXERRORLENGTH);
    return String(text).toStdString();
}

class VirtualPorts : public ::testing::Test {
protected:
    // Resetting before as well as after means a test starts with no ports, so the first input it
    // adds is device 0. Reset also closes handles left open.
    void SetUp() override { VirtualMidiPorts::reset(); }
    void TearDown() override { VirtualMidiPorts::reset(); }

    // Uses EXPECT_EQ because gtest's ASSERT macros work only in functions returning void. After a
    // failed open the test carries on with whatever handle it got.
    HMIDIIN openInput(UINT device, Recorder& recorder)
    {
        HMIDIIN in = nullptr;
        EXPECT_EQ(midiInOpen(&in, device, inputCallback, reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        return in;
    }

    HMIDIOUT openOutput(UINT device, Recorder& recorder)
    {
        HMIDIOUT out = nullptr;
        EXPECT_EQ(midiOutOpen(&out, device, outputCallback, reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        return out;
    }

    // Prepares and queues `count` headers of `size` bytes on the input.
    void queueHeaders(HMIDIIN in, int count, DWORD size)
    {
        for (int i = 0; i < count; ++i) {
            // Growing the vector moves the strings, but a heap block keeps its address, so lpData
            // stays valid. That holds for the 64 and 1024 bytes used here, not for sizes short
            // enough to be stored inside the string object.
            buffers.emplace_back(size, '\0');
            // Allocated one by one because the input keeps the header's address while it is
            // queued, and the vector may move its elements.
            headers.push_back(std::make_unique<MIDIHDR>());
            MIDIHDR* header = headers.back().get();
            *header = MIDIHDR{};
            header->lpData = buffers.back().data();
            header->dwBufferLength = size;
            // The data pointer and length must be set by now: a header without data is refused
            // here, and one that is not prepared is refused by midiInAddBuffer.
            ASSERT_EQ(midiInPrepareHeader(in, header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(midiInAddBuffer(in, header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
        }
    }

    // Members rather than locals, so that the memory outlives TearDown(), whose reset closes
    // inputs that are still open.
    std::vector<std::string> buffers;
    std::vector<std::unique_ptr<MIDIHDR>> headers;
};

TEST_F(VirtualPorts, DevicesAreNumberedByPositionAndRemovalMovesTheRestUp)
{
    VirtualMidiPorts::addInput(String("Keyboard"));
    // The port id is kept because remove() takes it; unlike the device number, it does not shift.
    // The two ports named Keyboard show that equal names are allowed and stay separate devices.
    const int32_t pads = VirtualMidiPorts::addInput(String("Pads"));
    VirtualMidiPorts::addInput(String("Keyboard"));
    VirtualMidiPorts::addInput(String("A name well over thirty-one characters long"));
    VirtualMidiPorts::addOutput(String("Synth"));

    ASSERT_EQ(midiInGetNumDevs(), 4u);
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    MIDIINCAPSW caps{};
    // The last name is cut to 31 code units, MAXPNAMELEN less the terminator.
    const char* expected[] = {"Keyboard", "Pads", "Keyboard", "A name well over thirty-one cha"};
    for (UINT d = 0; d < 4; ++d) {
        ASSERT_EQ(midiInGetDevCapsW(d, &caps, sizeof(caps)), MMSYSERR_NOERROR);
        EXPECT_EQ(String(caps.szPname).toStdString(), expected[d]) << d;
    }
    // Four devices have the numbers 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(midiInGetDevCapsW(4, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);

    // Removing Pads, device 1, moves the second Keyboard from 2 to 1. The id stays spent, so a
    // second removal finds nothing.
    ASSERT_TRUE(VirtualMidiPorts::remove(pads));
    EXPECT_FALSE(VirtualMidiPorts::remove(pads));
    ASSERT_EQ(midiInGetNumDevs(), 3u);
    ASSERT_EQ(midiInGetDevCapsW(1, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(String(caps.szPname).toStdString(), "Keyboard");

    MIDIOUTCAPSW outCaps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &outCaps, sizeof(outCaps)), MMSYSERR_NOERROR);
    EXPECT_EQ(String(outCaps.szPname).toStdString(), "Synth");
}

// Each injectable call answers the injected result the given number of
// times, then works again; every result has a text of its own.
TEST_F(VirtualPorts, InjectedFailuresAnswerTheirResultThenClear)
{
    const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Loop"));
    Recorder inputs, outputs;
    char data[8] = {};
    MIDIHDR header{};
    header.lpData = data;
    header.dwBufferLength = sizeof(data);

    struct Case {
        MidiCall call;
        int32_t port;
        std::function<MMRESULT()> run;
    };
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
    // The order is a script, since the last run of each case really does its work. The open cases
    // fill in and out for the later ones, the resets hand the header back so that it can be
    // unprepared, and the input unprepares it before the output prepares the same header.
    const std::vector<Case> cases = {
        {MidiCall::CAPS, pair.input,
         [] {
             MIDIINCAPSW c;
             return midiInGetDevCapsW(0, &c, sizeof(c));
         }},
        {MidiCall::CAPS, pair.output,
         [] {
             MIDIOUTCAPSW c;
             return midiOutGetDevCapsW(0, &c, sizeof(c));
         }},
        {MidiCall::OPEN, pair.input,
         [&] { return midiInOpen(&in, 0, inputCallback, reinterpret_cast<DWORD_PTR>(&inputs), CALLBACK_FUNCTION); }},
        {MidiCall::OPEN, pair.output,
         [&] {
             return midiOutOpen(&out, 0, outputCallback, reinterpret_cast<DWORD_PTR>(&outputs), CALLBACK_FUNCTION);
         }},
        {MidiCall::PREPARE, pair.input, [&] { return midiInPrepareHeader(in, &header, sizeof(header)); }},
        {MidiCall::ADD_BUFFER, pair.input, [&] { return midiInAddBuffer(in, &header, sizeof(header)); }},
        {MidiCall::START, pair.input, [&] { return midiInStart(in); }},
        {MidiCall::STOP, pair.input, [&] { return midiInStop(in); }},
        {MidiCall::RESET, pair.input, [&] { return midiInReset(in); }},
        {MidiCall::UNPREPARE, pair.input, [&] { return midiInUnprepareHeader(in, &header, sizeof(header)); }},
        {MidiCall::SHORT_MESSAGE, pair.output, [&] { return midiOutShortMsg(out, 0x90); }},
        {MidiCall::PREPARE, pair.output, [&] { return midiOutPrepareHeader(out, &header, sizeof(header)); }},
        {MidiCall::LONG_MESSAGE, pair.output, [&] { return midiOutLongMsg(out, &header, sizeof(header)); }},
        {MidiCall::RESET, pair.output, [&] { return midiOutReset(out); }},
        {MidiCall::UNPREPARE, pair.output, [&] { return midiOutUnprepareHeader(out, &header, sizeof(header)); }},
        {MidiCall::CLOSE, pair.input, [&] { return midiInClose(in); }},
        {MidiCall::CLOSE, pair.output, [&] { return midiOutClose(out); }},
    };
    const MMRESULT results[] = {MMSYSERR_ERROR, MMSYSERR_NODRIVER, MMSYSERR_NOMEM};
    int i = 0;
    for (const Case& c : cases) {
        // The results rotate: the first case gets MMSYSERR_ERROR, the second MMSYSERR_NODRIVER,
        // the third MMSYSERR_NOMEM, the fourth MMSYSERR_ERROR again. As i is already raised here,
        // the failure texts count cases from 1.
        const MMRESULT result = results[i++ % 3];
        // Two failures, then a success. The success also shows that a failed call changed nothing:
        // a failed open leaves the device free, and a failed close leaves the handle open.
        VirtualMidiPorts::setFailure(c.port, c.call, result, 2);
        EXPECT_EQ(c.run(), result) << "case " << i;
        EXPECT_EQ(c.run(), result) << "case " << i;
        EXPECT_EQ(c.run(), MMSYSERR_NOERROR) << "case " << i;
    }
    EXPECT_FALSE(VirtualMidiPorts::isOpen(pair.input));
    EXPECT_FALSE(VirtualMidiPorts::isOpen(pair.output));

    for (MMRESULT result : {MMSYSERR_NOERROR, MMSYSERR_ERROR, MMSYSERR_BADDEVICEID, MMSYSERR_ALLOCATED,
                            MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER, MMSYSERR_NOMEM, MMSYSERR_INVALFLAG,
                            MMSYSERR_INVALPARAM, MIDIERR_UNPREPARED, MIDIERR_STILLPLAYING, MIDIERR_NOTREADY})
        EXPECT_FALSE(textOf(result).empty()) << result;
    // Filled with x so that the check of text[0] proves the call wrote a terminator for the
    // unknown result. With room for 4 units, a known text is cut to 3.
    char16_t text[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(midiOutGetErrorTextW(12345, text, 4), MMSYSERR_BADERRNUM);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(midiInGetErrorTextW(MMSYSERR_ERROR, text, 4), MMSYSERR_NOERROR);
    EXPECT_EQ(String(text).toStdString(), textOf(MMSYSERR_ERROR).substr(0, 3));
}

TEST_F(VirtualPorts, ShortMessagesLoopBackInOrderOnTheCallbackThreadOnlyWhileStarted)
{
    VirtualMidiPorts::addLoopbackPair(String("Loop"));
    Recorder inputs, outputs;
    HMIDIIN in = openInput(0, inputs);
    HMIDIOUT out = openOutput(0, outputs);

    ASSERT_EQ(midiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR); // not started: lost
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // The shift binds before the or: i = 5 sends 0xAB000590, which must arrive as 0x000590,
    // without the top byte.
    for (DWORD i = 0; i < 100; ++i)
        ASSERT_EQ(midiOutShortMsg(out, 0xAB000090u | i << 8), MMSYSERR_NOERROR);

    // Had the message sent before the start been kept, it would come first here and shift every
    // index.
    const auto data = inputs.waitFor(MIM_DATA, 100);
    ASSERT_EQ(data.size(), 100u);
    for (DWORD i = 0; i < 100; ++i) {
        EXPECT_EQ(data[i].param1, 0x000090u | i << 8) << "the status byte and two data bytes only";
        EXPECT_NE(data[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(inputs.of(MIM_OPEN).size(), 1u);

    // The message sent after the stop must be lost as well. The close returns once the callbacks
    // have run, so the list can then be read without the lock.
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x90), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(inputs.of(MIM_DATA).size(), 100u);
    EXPECT_EQ(inputs.of(MIM_CLOSE).size(), 1u);
    EXPECT_EQ(inputs.seen.back().message, MIM_CLOSE);
    EXPECT_EQ(midiInClose(in), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(outputs.seen.back().message, MOM_CLOSE);
}

TEST_F(VirtualPorts, LongMessageFillsQueuedHeadersInPiecesThenReportsDone)
{
    const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Loop"));
    Recorder inputs, outputs;
    HMIDIIN in = openInput(0, inputs);
    HMIDIOUT out = openOutput(0, outputs);
    // Four headers hold 4096 bytes. The 3000 byte message takes 1024, 1024 and 952 and leaves one
    // header queued.
    queueHeaders(in, 4, 1024);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);

    std::string message(3000, '\0');
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>(i * 7);
    MIDIHDR header{};
    header.lpData = message.data();
    header.dwBufferLength = static_cast<DWORD>(message.size());
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof(header)), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof(header)), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof(header)), MMSYSERR_NOERROR);

    const auto done = outputs.waitFor(MOM_DONE, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].param1, reinterpret_cast<DWORD_PTR>(&header));
    // The flags were copied inside the callback: by then the header is marked done and is no
    // longer queued.
    EXPECT_EQ(done[0].flags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
    // Copied before the output heard of it.
    EXPECT_EQ(headers[0]->dwBytesRecorded, 1024u);
    // Read straight from the header, as MOM_DONE follows the copying; the input's own callbacks
    // may still be under way. 3000 - 2 * 1024 = 952.
    EXPECT_EQ(headers[2]->dwBytesRecorded, 952u);

    const auto pieces = inputs.waitFor(MIM_LONGDATA, 3);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].bytes.size(), 1024u);
    EXPECT_EQ(pieces[1].bytes.size(), 1024u);
    EXPECT_EQ(pieces[2].bytes.size(), 952u);
    EXPECT_EQ(pieces[0].bytes + pieces[1].bytes + pieces[2].bytes, message);
    EXPECT_EQ(VirtualMidiPorts::getQueuedHeaderCount(pair.input), 1);

    // A message larger than what is queued loses the rest, counted.
    std::string big(1500, 'x');
    MIDIHDR second{};
    second.lpData = big.data();
    second.dwBufferLength = 1500;
    ASSERT_EQ(midiOutPrepareHeader(out, &second, sizeof(second)), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &second, sizeof(second)), MMSYSERR_NOERROR);
    // One header of 1024 bytes was left, so 1500 - 1024 = 476 bytes are lost. The call still
    // succeeds, and the loss is counted by the time it returns.
    EXPECT_EQ(VirtualMidiPorts::getLostBytes(), 476);

    ASSERT_EQ(midiOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(outputs.of(MOM_DONE).size(), 2u) << "reset waits for every MOM_DONE";
    ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof(header)), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutUnprepareHeader(out, &second, sizeof(second)), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(VirtualPorts, ResetReturnsEveryQueuedHeaderEmptyBeforeItReturns)
{
    VirtualMidiPorts::addInput(String("In"));
    Recorder inputs;
    HMIDIIN in = openInput(0, inputs);
    queueHeaders(in, 5, 64);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);

    // A queued header can be neither unprepared nor queued again, and the input cannot be closed
    // while it holds any. The refusals leave the handle usable.
    EXPECT_EQ(midiInUnprepareHeader(in, headers[0].get(), sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInAddBuffer(in, headers[0].get(), sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInClose(in), MIDIERR_STILLPLAYING);

    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    // No wait is needed, since the reset returns after the callbacks. The headers come back in the
    // order they were queued.
    const auto returned = inputs.of(MIM_LONGDATA);
    ASSERT_EQ(returned.size(), 5u);
    for (size_t i = 0; i < returned.size(); ++i) {
        EXPECT_EQ(returned[i].param1, reinterpret_cast<DWORD_PTR>(headers[i].get()));
        EXPECT_TRUE(returned[i].bytes.empty());
        // The header stays prepared after its return, so it still has to be unprepared.
        EXPECT_EQ(returned[i].flags & (MHDR_DONE | MHDR_INQUEUE | MHDR_PREPARED), MHDR_DONE | MHDR_PREPARED);
    }
    for (auto& header : headers)
        EXPECT_EQ(midiInUnprepareHeader(in, header.get(), sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInAddBuffer(in, headers[0].get(), sizeof(MIDIHDR)), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(inputs.seen.back().message, MIM_CLOSE);
}

TEST_F(VirtualPorts, OneHandleADeviceAndBadArgumentsRefused)
{
    const int32_t input = VirtualMidiPorts::addInput(String("In"));
    VirtualMidiPorts::addOutput(String("Out"));
    Recorder inputs, outputs;
    HMIDIIN in = openInput(0, inputs);
    HMIDIIN second = nullptr;
    EXPECT_EQ(midiInOpen(&second, 0, inputCallback, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(midiInOpen(&second, 1, inputCallback, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
    // The missing callback is reported although device 0 is in use, which alone would give
    // MMSYSERR_ALLOCATED.
    EXPECT_EQ(midiInOpen(&second, 0, nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiInPrepareHeader(in, nullptr, sizeof(MIDIHDR)), MMSYSERR_INVALPARAM);
    MIDIHDR header{};
    EXPECT_EQ(midiInPrepareHeader(in, &header, sizeof(MIDIHDR)), MMSYSERR_INVALPARAM) << "no data";
    EXPECT_TRUE(VirtualMidiPorts::isOpen(input));
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_FALSE(VirtualMidiPorts::isOpen(input));
    EXPECT_EQ(midiInStart(in), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutShortMsg(nullptr, 0x90), MMSYSERR_INVALHANDLE);

    // A handle left open is closed by reset, with its close notification.
    HMIDIOUT out = openOutput(0, outputs);
    // The recorder is still alive here to receive MOM_CLOSE. The old handle is refused afterwards.
    VirtualMidiPorts::reset();
    EXPECT_EQ(outputs.seen.back().message, MOM_CLOSE);
    EXPECT_EQ(midiOutShortMsg(out, 0x90), MMSYSERR_INVALHANDLE);
}

TEST_F(VirtualPorts, TapRecordsEveryDeliveryInOrderUpToItsCapacity)
{
    const LoopbackPair pair = VirtualMidiPorts::addLoopbackPair(String("Loop"));
    Recorder inputs, outputs;
    HMIDIIN in = openInput(0, inputs);
    HMIDIOUT out = openOutput(0, outputs);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // Room for 6 entries: five sends and five deliveries make 10, so the first 6 stay and 4 are
    // counted as dropped.
    VirtualMidiPorts::clearTap(6);
    for (DWORD i = 0; i < 5; ++i)
        ASSERT_EQ(midiOutShortMsg(out, 0x90 | i << 8), MMSYSERR_NOERROR);
    inputs.waitFor(MIM_DATA, 5);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR); // every delivery has run

    const auto tap = VirtualMidiPorts::getTap();
    ASSERT_EQ(tap.size(), 6u);
    EXPECT_EQ(VirtualMidiPorts::getTapDropped(), 4);
    // Sends and deliveries interleave; each delivery follows its send.
    uint32_t sent = 0, delivered = 0;
    // The callback thread runs beside the sending one, so the mix of kinds varies, but each kind
    // keeps its own order. With send, send, delivery, the counters stand at 2 and 1, and delivered
    // may never pass sent.
    for (size_t i = 0; i < tap.size(); ++i) {
        EXPECT_NE(tap[i].time, 0u);
        if (tap[i].kind == TapEntry::OUTPUT_SHORT) {
            EXPECT_EQ(tap[i].port, pair.output);
            EXPECT_EQ(tap[i].message, 0x90u | sent++ << 8);
        } else {
            ASSERT_EQ(tap[i].kind, TapEntry::INPUT_DATA);
            EXPECT_EQ(tap[i].port, pair.input);
            EXPECT_EQ(tap[i].message, 0x90u | delivered++ << 8);
            EXPECT_LE(delivered, sent);
        }
    }
    // Closed while outputs still exists, because the close is recorded there.
    midiOutClose(out);
}

} // namespace
