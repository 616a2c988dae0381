// The control-surface service client over a real loopback link: the device
// lists it reports, requests carried out once per pass, the reference
// counts, what the inputs pass on, the matcher replies, framing faults that
// close the link, and the ordered stop.
#include "MidiExpressionCodes.h"
#include "ServiceLinkSupport.h"

#include "engine/io/midi/MidiServiceProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace MidiSystem;
using base::core::String;
using miditest::eventually;
using miditest::ServiceLink;
using platform::winmm::VirtualMidiPorts;
namespace surface = standin::surface;

class MidiProviderTest : public miditest::MidiTest {};

std::vector<surface::EngineMessage> ofType(const std::vector<surface::EngineMessage>& messages, int32_t type)
{
    std::vector<surface::EngineMessage> found;
    for (const auto& m : messages)
        if (m.type == type)
            found.push_back(m);
    return found;
}

// A loop-back pair named "Loop" in the system's lists.
void addLoop()
{
    VirtualMidiPorts::addLoopbackPair(String("Loop"));
    WindowsMidiApi::getInstance().refreshDevices();
}

// Passes until both devices of a loop-back pair named "Loop" are open as
// input 3 and output 5.
void openLoop(ServiceLink& link)
{
    link.send(surface::openInput(3, "Loop"));
    link.send(surface::openOutput(5, "Loop"));
    ASSERT_TRUE(eventually([&] {
        ServiceLink::pass();
        const MidiInput* in = getMidiInputDevice(3);
        const MidiOutput* out = getMidiOutputDevice(5);
        return in != nullptr && in->isOpen() && out != nullptr && out->isOpen();
    }));
}

TEST_F(MidiProviderTest, ADummyInputLeadsTheNextListAndAnUnchangedListSendsNothing)
{
    VirtualMidiPorts::addInput(String("Keys"));
    VirtualMidiPorts::addOutput(String("Synth"));
    setConnectedHardwareChanged(); // as at start-up
    ServiceLink link;
    ASSERT_TRUE(link.waitForMessages(1));
    auto lists = ofType(link.messages(), 3);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].inputs, (std::vector<std::string>{"Keys"}));
    EXPECT_EQ(lists[0].outputs, (std::vector<std::string>{"Synth"}));

    link.send(surface::addDummyDevices({"Script In"}, {}));
    ASSERT_TRUE(link.waitForMessages(2));
    lists = ofType(link.messages(), 3);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].inputs, (std::vector<std::string>{"Script In", "Keys"}));
    EXPECT_EQ(lists[1].outputs, (std::vector<std::string>{"Synth"}));

    // The flag set again and again with nothing changed: no further list.
    for (int i = 0; i < 20; ++i) {
        setConnectedHardwareChanged();
        ServiceLink::pass();
        ASSERT_TRUE(eventually([] { return !isConnectedHardwareChanged(); }));
    }
    // A change of the system devices alone still names the dummies first.
    VirtualMidiPorts::addOutput(String("Drums"));
    setConnectedHardwareChanged();
    ASSERT_TRUE(link.waitForMessages(3));
    lists = ofType(link.messages(), 3);
    ASSERT_EQ(lists.size(), 3u) << "an unchanged list was sent again";
    EXPECT_EQ(lists[2].inputs, (std::vector<std::string>{"Script In", "Keys"}));
    EXPECT_EQ(lists[2].outputs, (std::vector<std::string>{"Synth", "Drums"}));
}

TEST_F(MidiProviderTest, ShortMessagesGoRoundALoopBackPairAndInjectedOnesFollow)
{
    addLoop();
    ServiceLink link;
    openLoop(link);
    const uint32_t noteOn = miditest::message(0x90, 60, 100);
    link.send(surface::sendShortMessage(5, noteOn));
    link.send(surface::injectMessage(3, 0xB1, 7, 0x1FF)); // data bytes are cut to 8 bits
    ASSERT_TRUE(eventually([&] {
        ServiceLink::pass();
        return ofType(link.messages(), 1).size() >= 2;
    }));
    // The injected message is parsed at once, the sent one after its round
    // through the output: either may come first.
    std::vector<std::vector<int32_t>> shorts;
    for (const auto& m : ofType(link.messages(), 1))
        shorts.push_back(m.values);
    std::sort(shorts.begin(), shorts.end());
    EXPECT_EQ(shorts,
              (std::vector<std::vector<int32_t>>{{3, 1, static_cast<int32_t>(noteOn)},
                                                 {3, 1, static_cast<int32_t>(miditest::message(0xB1, 7, 0xFF))}}));
}

TEST_F(MidiProviderTest, LongMessagesReachTheOutputAndAnInputSendsTheirBytes)
{
    addLoop();
    ServiceLink link;
    openLoop(link);
    const std::vector<uint8_t> sysex{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    link.send(surface::sendLongMessage(5, sysex));
    ASSERT_TRUE(eventually([&] {
        ServiceLink::pass();
        return !ofType(link.messages(), 2).empty();
    }));
    const auto longs = ofType(link.messages(), 2);
    EXPECT_EQ(longs[0].values, (std::vector<int32_t>{3, 6}));
    EXPECT_EQ(longs[0].bytes, sysex);
}

TEST_F(MidiProviderTest, OpensAndClosesAreCountedPerIndex)
{
    addLoop();
    ServiceLink link;
    link.send(surface::openInput(3, "Loop"));
    link.send(surface::openInput(3, "Loop"));
    link.send(surface::closeInput(3));
    ASSERT_TRUE(eventually([] { return MidiProvider::inputReferenceCount(3) == 1; }));
    ASSERT_TRUE(eventually([] {
        ServiceLink::pass();
        return getMidiInputDevice(3) != nullptr && getMidiInputDevice(3)->isOpen();
    }));
    link.send(surface::closeInput(3));
    ASSERT_TRUE(eventually([] {
        ServiceLink::pass();
        return MidiProvider::inputReferenceCount(3) == 0 && !getMidiInputDevice(3)->isOpen();
    }));

    // A close without an open is ignored: the next open opens.
    link.send(surface::closeOutput(5));
    link.send(surface::openOutput(5, "Loop"));
    ASSERT_TRUE(eventually([] {
        ServiceLink::pass();
        return getMidiOutputDevice(5) != nullptr && getMidiOutputDevice(5)->isOpen();
    }));
    EXPECT_EQ(MidiProvider::outputReferenceCount(5), 1);
}

TEST_F(MidiProviderTest, AMatcherQuestionIsAnsweredAtTheNextPass)
{
    ServiceLink link;
    // status == 0x90
    link.send(surface::evaluateExpression(0x90, 60, 100, {3, 23, 21, 0x90}));
    link.send(surface::evaluateExpression(0x80, 60, 100, {3, 23, 21, 0x90}));
    ASSERT_TRUE(eventually([&] {
        ServiceLink::pass();
        return ofType(link.messages(), 7).size() >= 2;
    }));
    const auto replies = ofType(link.messages(), 7);
    EXPECT_EQ(replies[0].values, (std::vector<int32_t>{1}));
    EXPECT_EQ(replies[1].values, (std::vector<int32_t>{0}));
}

TEST_F(MidiProviderTest, ForwardedNotesAndControllersArriveAsEvents)
{
    addDummyDevices({String("Pads")}, {});
    ServiceLink link;
    link.send(surface::openInput(2, "Pads"));
    link.send(surface::setNoteForwarding(2, 36, 9, true));
    link.send(surface::setControllerForwarding(2, 1, 0, true));
    link.send(surface::injectMessage(2, 0x99, 36, 90));
    link.send(surface::injectMessage(2, 0x89, 36, 0));
    link.send(surface::injectMessage(2, 0xB0, 1, 64));
    ASSERT_TRUE(eventually([&] {
        ServiceLink::pass();
        const auto m = link.messages();
        return !ofType(m, 4).empty() && !ofType(m, 5).empty() && !ofType(m, 6).empty();
    }));
    const auto m = link.messages();
    EXPECT_EQ(ofType(m, 4)[0].values, (std::vector<int32_t>{2, 9, 36, 90}));
    EXPECT_EQ(ofType(m, 5)[0].values, (std::vector<int32_t>{2, 9, 36}));
    EXPECT_EQ(ofType(m, 6)[0].values, (std::vector<int32_t>{2, 0, 1, 64}));
}

// Each fault logs one line and closes the link; the messages before it
// were carried out, and the process runs on.
struct FramingCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logged;
};

class FramingFaults : public MidiProviderTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingFaults, LogOneLineAndCloseTheLink)
{
    const FramingCase& c = GetParam();
    addDummyDevices({String("Pads")}, {});
    ServiceLink link;
    ::testing::internal::CaptureStderr();
    link.send(surface::openInput(2, "Pads"));
    ASSERT_TRUE(eventually([] {
        ServiceLink::pass();
        return getMidiInputDevice(2) != nullptr && getMidiInputDevice(2)->isOpen();
    }));
    link.send(surface::closeOutput(1));
    link.send(c.bytes);
    ASSERT_TRUE(eventually([&] { return link.closedByEngine(); }));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.logged), std::string::npos) << err;
    EXPECT_EQ(MidiProvider::inputReferenceCount(2), 1) << "the message before the fault was carried out";
    ASSERT_TRUE(eventually([] { return !getMidiInputDevice(2)->isOpen(); })) << "the reader closes the open inputs";
}

// Requests are carried out on passes only: an open still queued when a
// framing fault ends the link must not open an input that nothing closes.
TEST_F(MidiProviderTest, AnOpenQueuedBeforeAFramingFaultOpensNothing)
{
    addDummyDevices({String("Pads")}, {});
    ServiceLink link;
    ::testing::internal::CaptureStderr();
    link.send(surface::openInput(2, "Pads"));
    link.send(surface::undefinedType(8));
    ASSERT_TRUE(eventually([&] { return link.closedByEngine(); }));
    for (int i = 0; i < 5; ++i)
        ServiceLink::pass();
    ASSERT_TRUE(eventually([] { return getRequestQueue().isEmpty(); }));
    ::testing::internal::GetCapturedStderr();
    const MidiInput* input = getMidiInputDevice(2);
    EXPECT_TRUE(input == nullptr || !input->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Service, FramingFaults,
    ::testing::Values(FramingCase{"UndefinedTypeAfterType5", surface::undefinedType(8),
                                  "Unknown message type 8 last message type: 5"},
                      FramingCase{"BadBool", surface::badBool(2), "Unexpected value for bool: 2"},
                      FramingCase{"NegativeCount", surface::negativeFilterCount(2, 0), "A count of -1"},
                      FramingCase{"NegativeLength", surface::negativeLongMessageLength(1),
                                  "Negative long message length -1"},
                      FramingCase{"TooManyNames", surface::tooManyNames(1025), "A count of 1025 names"},
                      FramingCase{"OverlongName", surface::overlongName(4, 4097), "A String of 4097 units"},
                      FramingCase{"BadExpression", surface::evaluateExpression(0x90, 0, 0, {99}),
                                  "Invalid MIDI event Expression type"}),
    [](const ::testing::TestParamInfo<FramingCase>& param) { return std::string(param.param.name); });

TEST_F(MidiProviderTest, StoppingClosesTheOpenDevices)
{
    addLoop();
    ServiceLink link;
    openLoop(link);
    link.stop();
    EXPECT_FALSE(getMidiInputDevice(3)->isOpen());
    EXPECT_FALSE(getMidiOutputDevice(5)->isOpen());
    EXPECT_EQ(MidiProvider::runningCount(), 0);
    ASSERT_TRUE(eventually([&] { return link.closedByEngine(); }));
    EXPECT_FALSE(link.streamBroken());
}

TEST_F(MidiProviderTest, AServiceThatClosesEndsTheReaderAndTheProviderStopsCleanly)
{
    addLoop();
    auto link = std::make_unique<ServiceLink>();
    openLoop(*link);
    link.reset(); // the far end shuts down after the provider stopped
    EXPECT_FALSE(getMidiInputDevice(3)->isOpen());
}

} // namespace
