// Vst3PluginInstance and its Vst3Host against the instance fixtures:
// creation (error codes, combined and separate controllers, the category
// fallback, the "acqua" rule), bus arrangements and activation, the process
// call (silence flags, the process context, the tail rule, values for the
// editor), the editor view through a test window, the host's edit, restart,
// resize and run-loop faces, and the device, recording and channel listeners.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "base/core/object/Exception.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWindow.h"
#include "pluginhost/core/RemoteControls.h"
#include "pluginhost/vst3/Vst3Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;
using base::core::SmartPtr;
using base::core::String;
using vst3_fixture::InstanceProbe;

// Runs real plug-in instances against small fixture modules and checks both sides of each call. A
// test first takes a fresh probe for a fixture and sets on it what the plug-in should report, then
// opens the instance, drives it through the engine's or the host object's calls, and reads from
// the probe what the plug-in saw. The probe must be prepared before opening, because buses,
// arrangements and listeners are already dealt with by then. Values that the processor sends out
// reach the controller only when the test calls idle.
constexpr ParamID kGainId = 100;
// These are the plug-in's ids, not positions in the parameter list. The engine addresses
// parameters by position, so position 1 has to arrive at the plug-in as id 7.
constexpr ParamID kMixId = 7;

class Vst3InstanceTest : public vst3_test::Vst3InstanceHost {};

// A window of our own: a fixed X11 id, always attached.
class TestWindow final : public PluginWindow {
public:
    // An arbitrary number that no window system is asked about. The editor test compares it with
    // the parent pointer that the view receives.
    static constexpr uint64_t HANDLE = 0x5A5A01;
    TestWindow(int32_t width, int32_t height) : PluginWindow(width, height) {}
    void show() override {}
    void hide() override {}
    void activate() override {}
    void setTitle(const String&) override {}
    void setPosition(int32_t, int32_t) override {}
    // Stores the size in the base class, which is how the resize test can read 500 by 400 back
    // from the window.
    void setSize(int32_t width, int32_t height) override { storeSize(width, height); }
    float getScaleFactor() const override { return 1.0f; }
    bool isEditorAttached() const override { return true; }
    uint64_t getNativeHandle() const override { return HANDLE; }
    uint64_t getParentHandle() const override { return 0; }
};

// Swaps the window factory, which is shared by the whole process, for the lifetime of this object
// and clears it afterwards. Tests declare it before the instance, so it is destroyed last and
// still serves while the instance closes.
struct TestWindowFactory {
    TestWindowFactory()
    {
        PluginWindow::setFactory([](PluginHost&, PluginInstance&, uint64_t, int32_t, int32_t, int32_t width,
                                    int32_t height) { return std::make_unique<TestWindow>(width, height); });
    }
    ~TestWindowFactory() { PluginWindow::setFactory({}); }
};

void openEditorOf(PluginInstance& instance)
{
    instance.openEditor(0, false, String("t"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1000, 800);
}

// Returns the message of the PluginException, or "created" if nothing was thrown, so a wrong
// success shows up as readable text in the failed comparison. Other exception types pass through
// and fail the test.
std::string creationFailureOf(PluginHost& host, const char* name)
{
    try {
        host.createPluginInstance(1, PluginApi::VST3, vst3_test::fixturePath(name), {});
    } catch (const PluginException& e) {
        return e.getMessage().toStdString();
    }
    return "created";
}

// ---- creation

TEST_F(Vst3InstanceTest, AComponentReturnedWithAnErrorCodeIsReleasedAndCreationFailsWithTheCodesName)
{
    InstanceProbe& probe = freshProbe("FixtureErrorCode");
    const std::string failure = creationFailureOf(host, "FixtureErrorCode");
    // rfind with position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(failure.rfind("Could not create VST3 instance for class id 0F1A0001", 0), 0u) << failure;
    EXPECT_NE(failure.find(": kInternalError"), std::string::npos) << failure;
    // The fixture hands out an object together with an error code. The host has to release that
    // object even though it rejects the result, or the count would stay at one.
    EXPECT_EQ(probe.componentsAlive, 0);
}

TEST_F(Vst3InstanceTest, ACombinedComponentKeepsItsControllerCopiesNoStateAndIsTerminatedOnce)
{
    InstanceProbe& probe = freshProbe("FixtureCombined");
    auto instance = open("FixtureCombined");
    EXPECT_FALSE(instance->hasSeparateController());
    EXPECT_NE(instance->getEditController(), nullptr);
    // Component and controller are one object here, so there is no second party to connect or to
    // hand the state to.
    EXPECT_EQ(probe.setComponentStateCalls, 0);
    EXPECT_EQ(probe.connects, 0);
    EXPECT_EQ(probe.controllersAlive, 0);
    ASSERT_EQ(instance->getParameters().size(), 2u);
    EXPECT_EQ(instance->getParameters()[0]->mName.toStdString(), "Gain");
    instance->close();
    EXPECT_EQ(probe.componentTerminates, 1);
    // The controller is the same object as the component, and a second terminate through its other
    // interface would end it twice.
    EXPECT_EQ(probe.controllerTerminates, 0);
}

TEST_F(Vst3InstanceTest, AControllerFoundByItsCategoryIsConnectedAndGetsTheComponentsState)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    EXPECT_TRUE(instance->hasSeparateController());
    // The controller is an object of its own here. It needs the component's state to show the same
    // values, which is why five state bytes reach it during creation.
    EXPECT_EQ(probe.controllersAlive, 1);
    EXPECT_EQ(probe.connects, 2);
    EXPECT_EQ(probe.setComponentStateCalls, 1);
    EXPECT_EQ(probe.stateBytesSeen, 5);
    EXPECT_EQ(probe.setupProcessingCalls, 1);
    EXPECT_EQ(probe.setup.maxSamplesPerBlock, BLOCK_SIZE);
    EXPECT_EQ(probe.setup.sampleRate, 48000.0);
    EXPECT_EQ(probe.setup.symbolicSampleSize, kSample32);
    instance->close();
    // Both objects were initialised separately, so closing must terminate each of them once.
    EXPECT_EQ(probe.controllerTerminates, 1);
    EXPECT_EQ(probe.componentTerminates, 1);
}

TEST_F(Vst3InstanceTest, TheMidiMappingAndVolumeExpressionFillTheEventMapsExceptForTheVendorAcqua)
{
    freshProbe("FixtureInstrument");
    auto instrument = open("FixtureInstrument");
    EXPECT_TRUE(instrument->hasMidiMapping());
    // Gain can be automated: its mapping leaves the maps (and is reported).
    EXPECT_EQ(instrument->getEventMaps().find(3, kCtrlModWheel), nullptr);
    EXPECT_TRUE(instrument->getEventMaps().hasVolumeExpression());
    EXPECT_EQ(instrument->getEventMaps().volumeExpression().defaultValue, 0.25);
    std::vector<int32_t> types;
    instrument->getTypes(types);
    // The list must hold the instrument type and nothing else.
    EXPECT_EQ(types, std::vector<int32_t>{PLUGIN_TYPE_INSTRUMENT});
    EXPECT_TRUE(instrument->hasNoteInput());
    EXPECT_TRUE(instrument->supportsNoteExpressions());

    freshProbe("FixtureAcqua");
    // The second instance gets its own id because the first is still open on the same host.
    auto acqua = open("FixtureAcqua", 2);
    EXPECT_FALSE(acqua->hasMidiMapping());
    EXPECT_TRUE(acqua->getEventMaps().empty());
}

TEST_F(Vst3InstanceTest, TheAudioDeviceListenerGetsTheMappedCodeAndNothingForCodesOutsideTheTable)
{
    struct Case {
        int32_t hostCode; // -1: never set (9)
        int32_t calls;
        int32_t code;
    };
    // The row that never sets a code has to come first: the host is shared by the rows, and a code
    // once set stays set. The default 9 and the codes 12 and -5 have no entry, so the listener
    // isn't called and the probe still shows -1. Codes inside the table are translated, for
    // example 4 to 0 and 8 to 3.
    const Case cases[] = {{-1, 0, -1}, {0, 1, 7}, {4, 1, 0}, {8, 1, 3}, {12, 0, -1}, {-5, 0, -1}};
    int32_t id = 1;
    for (const Case& c : cases) {
        InstanceProbe& probe = freshProbe("FixtureCategory");
        if (c.hostCode != -1)
            host.setHostInfo(c.hostCode, String("Device"), String("Driver"));
        auto instance = open("FixtureCategory", id++);
        EXPECT_EQ(probe.deviceCalls, c.calls) << c.hostCode;
        EXPECT_EQ(probe.deviceCode, c.code) << c.hostCode;
    }
}

// ---- buses

TEST_F(Vst3InstanceTest, UnknownArrangementsBecomeStereoAndOnlyTheFirstInputBusStaysActive)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    probe.audioInputs = 3;
    // 0x37 has five bits set, one per channel. The host doesn't take it and asks for 0x3, stereo,
    // instead; the other two inputs and the output are passed on as they were reported.
    probe.inputArrangements[0] = 0x37; // five channels
    probe.inputArrangements[1] = 0x80000;
    probe.inputArrangements[2] = 0x3;
    probe.outputArrangement = 0x80000;
    auto instance = open("FixtureCategory");
    EXPECT_EQ(probe.arrangementInputCount, 3);
    EXPECT_EQ(probe.arrangementInputs[0], 0x3u);
    EXPECT_EQ(probe.arrangementInputs[1], 0x80000u);
    EXPECT_EQ(probe.arrangementInputs[2], 0x3u);
    EXPECT_EQ(probe.arrangementOutputs[0], 0x80000u);
    EXPECT_EQ(probe.inputActive[0], 1);
    EXPECT_EQ(probe.inputActive[1], 0);
    EXPECT_EQ(probe.inputActive[2], 0);
    ASSERT_GE(probe.activateCount, 3);
    // The first input is activated before the extra ones are switched off, and those go from the
    // last to the first: 0, 2, 1.
    EXPECT_EQ(probe.activateOrder[0], 0);
    EXPECT_EQ(probe.activateOrder[1], 2);
    EXPECT_EQ(probe.activateOrder[2], 1);
    EXPECT_EQ(probe.setActiveCalls, 1);
}

TEST_F(Vst3InstanceTest, AnEffectWithoutInputsPassesNoInputArrangement)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    probe.audioInputs = 0;
    auto instance = open("FixtureCategory");
    // No inputs is a valid layout: the host still negotiates the one output and must not invent an
    // input arrangement.
    EXPECT_EQ(probe.arrangementInputCount, 0);
    EXPECT_EQ(probe.arrangementOutputCount, 1);
    PluginAudioBuses buses;
    instance->getAudioInputBuses(buses);
    EXPECT_TRUE(buses.empty());
}

// ---- processing

TEST_F(Vst3InstanceTest, SilentBusesSetOneBitPerChannelAndEveryBitBeyondSixtyFour)
{
    struct Case {
        int32_t channels;
        uint64 flags;
    };
    // Each silent channel sets its own bit: 2 channels give 0x3. The mask has 64 bits, so 70
    // channels set the whole mask. The shift needs a 64-bit 1, since moving an int by 40 is
    // undefined, and the 64-channel row uses ~0 because shifting by the full width is undefined
    // too.
    const Case cases[] = {{1, 0x1}, {2, 0x3}, {40, (uint64{1} << 40) - 1}, {64, ~uint64{0}}, {70, ~uint64{0}}};
    int32_t id = 1;
    for (const Case& c : cases) {
        InstanceProbe& probe = freshProbe("FixtureCategory");
        probe.inputChannels[0] = c.channels;
        auto instance = open("FixtureCategory", id++);
        processBlock(*instance, BLOCK_SIZE, false);
        ASSERT_EQ(probe.processCalls, 1) << c.channels;
        EXPECT_EQ(probe.silenceFlags[0], c.flags) << c.channels;
        // The same instance then gets a block with sound, which shows that the flags are written
        // anew per block and don't linger.
        processBlock(*instance, BLOCK_SIZE, true);
        EXPECT_EQ(probe.silenceFlags[0], 0u) << c.channels;
    }
}

TEST_F(Vst3InstanceTest, TheProcessContextCarriesTheTransportWithDefaultsForMissingTempoAndSignature)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    PluginAudioContext& context = bound(*instance);
    PluginTimeInfo time{};
    // Zero stands for a missing tempo. The plug-in still gets a usable 110, but kTempoValid stays
    // clear, so it can tell the number is a default. The signature is left at zero and becomes 4/4
    // in the same way.
    time.tempo = 0.0;
    time.flags = 0x1 | 0x10 | 0x20;
    time.loopStartBeats = 4.0;
    time.loopEndBeats = 8.0;
    time.samplePosition = 4800;
    time.beatPosition = 2.5;
    time.systemTime = 1.5e9;
    time.transportValue1 = -1;
    time.transportValue2 = -1;
    *context.mTimeInfo = time;
    processBlock(*instance);
    const ProcessContext& seen = probe.context;
    EXPECT_EQ(seen.tempo, 110.0);
    EXPECT_EQ(seen.state & ProcessContext::kTempoValid, 0u);
    EXPECT_EQ(seen.state & ProcessContext::kTimeSigValid, 0u);
    EXPECT_EQ(seen.timeSigNumerator, 4);
    EXPECT_EQ(seen.timeSigDenominator, 4);
    // Compares the whole state word, so a stray extra bit fails the test as surely as a missing
    // one.
    EXPECT_EQ(seen.state, 0x200u | ProcessContext::kPlaying | ProcessContext::kRecording |
                              ProcessContext::kCycleActive | ProcessContext::kCycleValid);
    EXPECT_EQ(seen.cycleStartMusic, 4.0);
    EXPECT_EQ(seen.cycleEndMusic, 8.0);
    EXPECT_EQ(seen.projectTimeSamples, 4800);
    EXPECT_EQ(seen.projectTimeMusic, 2.5);
    // The double 1.5e9 arrives as an integer with its value unchanged, without scaling.
    EXPECT_EQ(seen.systemTime, 1500000000);
    EXPECT_EQ(seen.sampleRate, 48000.0);

    time.tempo = 93.0;
    time.flags = 0;
    time.timeSignatureNumerator = 7;
    time.timeSignatureDenominator = 8;
    *context.mTimeInfo = time;
    processBlock(*instance);
    // With tempo and signature given, their two valid bits join the 0x200 from before: 0x200 +
    // 0x2400 = 0x2600. The loop positions 4 and 8 are still in the time info, yet with its flags
    // at 0 neither cycle bit is set.
    EXPECT_EQ(probe.context.state, 0x2600u);
    EXPECT_EQ(probe.context.tempo, 93.0);
    EXPECT_EQ(probe.context.timeSigNumerator, 7);
}

TEST_F(Vst3InstanceTest, TheTailRuleDecidesTheStatusOfSilentBlocks)
{
    struct Case {
        uint32 tail;
        int32_t first;  // after one silent block of 256
        int32_t second; // after a second one
    };
    // With blocks of 256 samples, a tail of 300 is still running after the first silent block
    // (256) and over after the second (512), so the status goes 2, then 0. A tail of 1000 outlasts
    // both blocks, a tail of 0 ends at once, and 0xFFFFFFFF never ends and keeps the status at 1.
    const Case cases[] = {{0xFFFFFFFF, 1, 1}, {0, 0, 0}, {300, 2, 0}, {1000, 2, 2}};
    int32_t id = 1;
    for (const Case& c : cases) {
        InstanceProbe& probe = freshProbe("FixtureCategory");
        probe.tailSamples = c.tail;
        auto instance = open("FixtureCategory", id++);
        EXPECT_EQ(processBlock(*instance, BLOCK_SIZE, false), c.first) << c.tail;
        EXPECT_EQ(processBlock(*instance, BLOCK_SIZE, false), c.second) << c.tail;
        EXPECT_EQ(instance->getSilentSamples(), 2 * BLOCK_SIZE);
        // A block with sound makes the instance active again whatever the tail is, and it resets
        // the silent count, so the next silence is measured from zero.
        EXPECT_EQ(processBlock(*instance, BLOCK_SIZE, true), 1) << c.tail;
        EXPECT_EQ(instance->getSilentSamples(), 0);
    }
}

TEST_F(Vst3InstanceTest, NotProcessingStillRunsTheTailRuleWithoutCallingThePlugin)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    PluginAudioContext& context = contextOf(*instance);
    ASSERT_TRUE(context.beginProcessing(0));
    // The second argument turns processing off while the third still reports sound at the input.
    // The block counts as silent all the same, and the plug-in isn't called.
    EXPECT_EQ(context.process(BLOCK_SIZE, false, true), 0);
    context.endProcessing();
    EXPECT_EQ(probe.processCalls, 0);
    EXPECT_EQ(instance->getSilentSamples(), BLOCK_SIZE);
}

TEST_F(Vst3InstanceTest, ProcessorOutputsReachTheControllerOnlyForListedParameters)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    probe.outputPointCount = 2;
    // Id 999 is in no parameter list, so its value has to be dropped. It comes first to show that
    // a dropped point doesn't stop the one after it.
    probe.outputPointIds[0] = 999;
    probe.outputPointValues[0] = 0.9;
    probe.outputPointIds[1] = kMixId;
    probe.outputPointValues[1] = 0.25;
    auto instance = open("FixtureCategory");
    processBlock(*instance);
    // The processing call only queues the values. idle, on the main thread, empties the queue and
    // calls the controller, hence the one normalized call and the unpublished queue below.
    instance->idle();
    EXPECT_EQ(instance->getEditorQueue()->isPublished(), false);
    EXPECT_EQ(probe.normalizedCalls, 1);
    EXPECT_EQ(probe.lastNormalizedId, kMixId);
    EXPECT_EQ(probe.lastNormalizedValue, 0.25);
}

TEST_F(Vst3InstanceTest, EngineParameterChangesArriveAsPointsOfTheirIds)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    PluginAudioContext& context = bound(*instance);
    *context.mParameterChangeCount = 1;
    // The fields are the value, the position in the parameter list and the sample offset. Position
    // 1 must be translated to the id 7 before the processor sees it.
    context.mParameterChanges[0] = PluginParameterChange{0.75f, 1, 3};
    processBlock(*instance);
    EXPECT_EQ(probe.inputParameterIds, 1);
    EXPECT_EQ(probe.lastInputId, kMixId);
    EXPECT_FLOAT_EQ(static_cast<float>(probe.lastInputValue), 0.75f);
}

TEST_F(Vst3InstanceTest, InstrumentEventsGoInAndComeBackOut)
{
    InstanceProbe& probe = freshProbe("FixtureInstrument");
    auto instance = open("FixtureInstrument");
    PluginAudioContext& context = bound(*instance);
    *context.mInputEventCount = 1;
    PluginEvent note{};
    note.kind = PLUGIN_EVENT_MIDI;
    note.sampleOffset = 5;
    // A MIDI note on for the first channel: key 60, velocity 100. The fixture sends the events it
    // receives back out, so one event in gives one event out.
    note.data[0] = 0x90;
    note.data[1] = 60;
    note.data[2] = 100;
    context.mInputEvents[0] = note;
    *context.mOutputEventCount = 0;
    processBlock(*instance);
    EXPECT_EQ(probe.inputEvents, 1);
    EXPECT_EQ(*context.mOutputEventCount, 1);
}

TEST_F(Vst3InstanceTest, TheRecordingListenerHearsStartAndStopOffsets)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    PluginAudioContext& context = bound(*instance);
    PluginTimeInfo time{};
    time.tempo = 120.0;
    // An offset of -1 means no such event in this block. Here recording starts at sample 17; the
    // second block carries a stop at sample 3 instead.
    time.transportValue1 = 17;
    time.transportValue2 = -1;
    time.flags = 1 << 8;
    *context.mTimeInfo = time;
    processBlock(*instance);
    EXPECT_EQ(probe.recordingCalls, 1);
    EXPECT_EQ(probe.recordingStarted, 1);
    EXPECT_EQ(probe.recordingOffset, 17);
    EXPECT_EQ(probe.flagACalls, 1);
    time.transportValue1 = -1;
    time.transportValue2 = 3;
    *context.mTimeInfo = time;
    processBlock(*instance);
    EXPECT_EQ(probe.recordingStarted, 0);
    EXPECT_EQ(probe.recordingOffset, 3);
    // The flag is still set in the second block, and the count stays at 1: the listener hears
    // changes of the flag, not every block that carries it.
    EXPECT_EQ(probe.flagACalls, 1);
}

// ---- editor

TEST_F(Vst3InstanceTest, TheEditorAttachesToTheWindowsX11IdAndIsRemovedOnClose)
{
    const TestWindowFactory factory;
    InstanceProbe& probe = freshProbe("FixtureCombined");
    auto instance = open("FixtureCombined");
    EXPECT_TRUE(instance->hasEditor());
    EXPECT_TRUE(instance->supportsEditorScaling());
    openEditorOf(*instance);
    ASSERT_NE(instance->getWindow(), nullptr);
    EXPECT_EQ(probe.attachedCalls, 1);
    EXPECT_STREQ(probe.attachedType, "X11EmbedWindowID");
    // On X11 the view receives the window id itself, cast to a pointer. It points at nothing and
    // must be turned back into a number.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(probe.attachedParent), TestWindow::HANDLE);
    EXPECT_EQ(instance->getWindow()->getWidth(), 300);
    // An open window keeps silent blocks active.
    EXPECT_EQ(processBlock(*instance, BLOCK_SIZE, false), 1);
    instance->editorKeyDown(65, 0x2 | 0x8);
    // The engine and the plug-in number the modifier keys differently, so bits 0x2 and 0x8 (10)
    // must come out as 4 and 2 (6). The key code passes through unchanged.
    EXPECT_EQ(probe.keyModifiers, 4 | 2);
    EXPECT_EQ(probe.keyCode, 65);
    instance->closeEditor();
    EXPECT_EQ(probe.removedCalls, 1);
    // Closing the editor removes the view and also drops the window, so getWindow is null until
    // the next opening.
    EXPECT_EQ(instance->getWindow(), nullptr);
}

TEST_F(Vst3InstanceTest, EditorSizesOutsideTenTo16000AreRejected)
{
    struct Case {
        int32_t width;
        int32_t height;
        bool accepted;
    };
    // Both limits are inclusive and hold for each side separately: 10 by 16000 passes, while a
    // width of 16001 or a height of 9 is enough to refuse the size.
    const Case cases[] = {{5, 300, false}, {10, 16000, true}, {16001, 20, false}, {400, 9, false}};
    InstanceProbe& probe = freshProbe("FixtureCombined");
    auto instance = open("FixtureCombined");
    ASSERT_TRUE(instance->hasEditor());
    for (const Case& c : cases) {
        probe.viewSize = ViewRect{0, 0, c.width, c.height};
        int32_t size[2] = {0, 0};
        EXPECT_EQ(instance->getEditorSize(size), c.accepted) << c.width << "x" << c.height;
        if (c.accepted) {
            EXPECT_EQ(size[0], c.width);
            EXPECT_EQ(size[1], c.height);
        }
    }
    // A view that reports an error is refused although its 100 by 100 would fit: the result code
    // counts before the rectangle.
    probe.viewSizeResult = kInternalError;
    probe.viewSize = ViewRect{0, 0, 100, 100};
    int32_t size[2] = {0, 0};
    EXPECT_FALSE(instance->getEditorSize(size));
}

// ---- the host object

TEST_F(Vst3InstanceTest, EditsAreRefusedOffTheMainThreadWithBadValuesAndForUnknownIds)
{
    freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    instance->onInstanceReady();
    pluginhost::Vst3Host& vst3Host = instance->getVst3Host();
    // The fixture exports a function that makes the edit from a thread of its own. It is looked up
    // in the loaded module by name, so renaming the export breaks this test at the next ASSERT.
    auto* edit = reinterpret_cast<vst3_fixture::EditOnTimerThread>(
        dlsym(load("FixtureCategory").getModuleHandle(), "vantorVst3EditOnTimerThread"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit(kGainId, 0.5), kInternalError);
    // Normalized values run from 0 to 1. NaN needs a row of its own because every ordered
    // comparison with it is false, so a check written as "less than 0 or greater than 1" would let
    // it through.
    EXPECT_EQ(vst3Host.performEdit(kGainId, 1.5), kInvalidArgument);
    EXPECT_EQ(vst3Host.performEdit(kGainId, std::nan("")), kInvalidArgument);
    EXPECT_EQ(vst3Host.beginEdit(12345), kInvalidArgument);
    // Taken after the refused calls, so the growth checked below can only come from the accepted
    // begin, perform and end.
    const size_t before = instance->getQueuedNotifications().size();
    EXPECT_EQ(vst3Host.beginEdit(kGainId), kResultOk);
    EXPECT_EQ(vst3Host.performEdit(kGainId, 0.3), kResultOk);
    EXPECT_EQ(vst3Host.endEdit(kGainId), kResultOk);
    EXPECT_GT(instance->getQueuedNotifications().size(), before);
}

TEST_F(Vst3InstanceTest, RestartFlagsRaiseTheirChangesAndParameterValuesOnlyAfterCreation)
{
    freshProbe("FixtureCategory");
    auto& plugin = load("FixtureCategory");
    // Built by hand to stop between instantiate and open, the stage at which a plug-in may already
    // ask for a restart.
    auto instance =
        base::core::makeRef<Vst3PluginInstance>(host, SmartPtr<Vst3Plugin>(&plugin), 5, plugin.resolveClassId({}));
    instance->instantiate();
    pluginhost::Vst3Host& vst3Host = instance->getVst3Host();
    // Answered with success but without effect, since the instance isn't open yet. The same call
    // after open raises the flag.
    EXPECT_EQ(vst3Host.restartComponent(kParamValuesChanged), kResultOk);
    EXPECT_FALSE(instance->mParameterValuesChanged);
    instance->open();
    EXPECT_EQ(vst3Host.restartComponent(kParamValuesChanged), kResultOk);
    EXPECT_TRUE(instance->mParameterValuesChanged);
    // Several flags may arrive in one call, and each raises its own change. The parameter list
    // must stay unmarked until the MIDI assignment flag below.
    EXPECT_EQ(vst3Host.restartComponent(kLatencyChanged | kIoChanged | kIoTitlesChanged), kResultOk);
    EXPECT_TRUE(instance->mLatencyChanged);
    EXPECT_TRUE(instance->mIOBusesChanged);
    EXPECT_TRUE(instance->mIOBusNamesChanged);
    EXPECT_FALSE(instance->mParameterListChanged);
    EXPECT_EQ(vst3Host.restartComponent(kMidiCCAssignmentChanged), kResultOk);
    EXPECT_TRUE(instance->mParameterListChanged);
    instance->close();
}

TEST_F(Vst3InstanceTest, AHostKeptByThePluginAnswersAsDetachedOnceTheInstanceIsGone)
{
    freshProbe("FixtureCategory");
    auto& plugin = load("FixtureCategory");
    auto instance =
        base::core::makeRef<Vst3PluginInstance>(host, SmartPtr<Vst3Plugin>(&plugin), 6, plugin.resolveClassId({}));
    instance->instantiate();
    pluginhost::Vst3Host& vst3Host = instance->getVst3Host();
    // Plays the plug-in that holds on to the host. Without this reference the calls after reset
    // would reach a destroyed object; the release at the end gives it back.
    vst3Host.addRef();
    instance->close();
    instance.reset();
    EXPECT_FALSE(vst3Host.isAttached());
    // The detached host reports that the restart didn't happen, but accepts edits and resizes
    // quietly, even with a null view, which an attached host refuses.
    EXPECT_EQ(vst3Host.restartComponent(kLatencyChanged), kResultFalse);
    EXPECT_EQ(vst3Host.performEdit(kGainId, 0.5), kResultOk);
    ViewRect rect{0, 0, 100, 100};
    EXPECT_EQ(vst3Host.resizeView(nullptr, &rect), kResultOk);
    vst3Host.release();
}

TEST_F(Vst3InstanceTest, ResizeViewRefusesForeignViewsAndSizesOutsideTenTo16000)
{
    const TestWindowFactory factory;
    InstanceProbe& probe = freshProbe("FixtureCombined");
    auto instance = open("FixtureCombined");
    openEditorOf(*instance);
    ASSERT_NE(probe.view, nullptr);
    // The frame is the one the host gave the view while the editor opened, so these calls take the
    // path a plug-in's own resize request takes.
    IPlugFrame* frame = probe.frame;
    ASSERT_NE(frame, nullptr);
    ViewRect narrow{0, 0, 9, 500};
    EXPECT_EQ(frame->resizeView(probe.view, &narrow), kInvalidArgument);
    // The rectangle doesn't start at the origin. Only its size counts: 510 - 10 = 500 and 420 - 20
    // = 400, and the view then gets a rectangle whose right and bottom are exactly 500 and 400.
    ViewRect good{10, 20, 510, 420};
    EXPECT_EQ(frame->resizeView(nullptr, &good), kInvalidArgument);
    const int32_t sizesBefore = probe.onSizeCalls;
    EXPECT_EQ(frame->resizeView(probe.view, &good), kResultOk);
    // One accepted request leads to one onSize. The two refused requests before it came too early
    // to be counted here.
    EXPECT_EQ(probe.onSizeCalls, sizesBefore + 1);
    EXPECT_EQ(probe.lastOnSize.right, 500);
    EXPECT_EQ(probe.lastOnSize.bottom, 400);
    EXPECT_EQ(instance->getWindow()->getWidth(), 500);
    EXPECT_EQ(instance->getWindow()->getHeight(), 400);
    instance->closeEditor();
}

TEST_F(Vst3InstanceTest, TheHostAnswersItsFacesAndMakesMessagesOfTheirOwn)
{
    freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    pluginhost::Vst3Host& vst3Host = instance->getVst3Host();
    const Uid faces[] = {IComponentHandler::iid,       IComponentHandler2::iid, IComponentHandler3::iid,
                         IHostApplication::iid,        FUnknown::iid,           IPlugFrame::iid,
                         IRemoteControlsListener::iid, ITransportControl::iid,  linux_ui::IRunLoop::iid,
                         IAttributeList::iid};
    for (const Uid& face : faces) {
        void* object = nullptr;
        EXPECT_EQ(vst3Host.queryInterface(face.bytes, &object), kResultOk);
        ASSERT_NE(object, nullptr);
        // A successful query adds a reference, so each turn of the loop must give one back or the
        // host would outlive its instance.
        static_cast<FUnknown*>(object)->release();
    }
    // Starts non-null on purpose: a refused query has to clear the pointer, not just return the
    // code.
    void* object = &vst3Host;
    EXPECT_EQ(vst3Host.queryInterface(IMessage::iid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    String128 name;
    EXPECT_EQ(vst3Host.getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Vantor Studio");

    TUID messageId;
    // createInstance takes the id as a plain 16-byte array, so the bytes are copied out of the Uid
    // first.
    std::memcpy(messageId, IMessage::iid.bytes, 16);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(vst3Host.createInstance(messageId, messageId, &first), kResultOk);
    ASSERT_EQ(vst3Host.createInstance(messageId, messageId, &second), kResultOk);
    static_cast<IMessage*>(first)->getAttributes()->setInt("n", 1);
    int64 value = 0;
    // Each message owns its list, so the "n" set on the first must be unknown to the second.
    EXPECT_EQ(static_cast<IMessage*>(second)->getAttributes()->getInt("n", value), kResultFalse);
    static_cast<IMessage*>(first)->release();
    static_cast<IMessage*>(second)->release();
    TUID listId;
    std::memcpy(listId, IAttributeList::iid.bytes, 16);
    // Asks for the message class through the attribute list's interface, which a message doesn't
    // offer. The pointer still holds the address of the released message, so it must be
    // overwritten with null.
    EXPECT_EQ(vst3Host.createInstance(messageId, listId, &first), kResultFalse);
    EXPECT_EQ(first, nullptr);
}

// Lives on the stack, so release only counts down and never deletes. The count starts at 1 for the
// test's own reference, which makes the reference held by a registration visible as a 2.
class CountingTimer final : public linux_ui::ITimerHandler {
public:
    tresult queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(++refs); }
    uint32 release() override { return static_cast<uint32>(--refs); }
    void onTimer() override { ++calls; }
    int32_t refs = 1;
    int32_t calls = 0;
};

TEST_F(Vst3InstanceTest, TheRunLoopRegistersTimersWithTheHostsLoopOnTheMainThreadOnly)
{
    freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    pluginhost::Vst3Host& vst3Host = instance->getVst3Host();
    CountingTimer timer;
    tresult offThread = kResultOk;
    // The thread is joined at once, so its result can be read and no two calls overlap. Off the
    // main thread, registering must fail and leave the timer's references alone.
    std::thread([&] { offThread = vst3Host.registerTimer(&timer, 5); }).join();
    EXPECT_EQ(offThread, kResultFalse);
    EXPECT_EQ(vst3Host.registerTimer(&timer, 5), kResultOk);
    EXPECT_EQ(vst3Host.getRunLoopRegistrationCount(), 1);
    EXPECT_EQ(timer.refs, 2);
    platform::hostloop::Message message{};
    // The timer fires only while this thread takes messages from the host's loop. The loop stops
    // at the first call and gives up after 500 rounds, so a timer that never fires ends in a
    // failed check and not in a hang.
    for (int i = 0; i < 500 && timer.calls == 0; ++i) {
        if (host.getLoop().peekMessage(message))
            host.getLoop().dispatch(message);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(timer.calls, 1);
    EXPECT_EQ(vst3Host.unregisterTimer(&timer), kResultOk);
    EXPECT_EQ(vst3Host.getRunLoopRegistrationCount(), 0);
    EXPECT_EQ(timer.refs, 1);
    // A handler that is no longer registered is refused, so a second unregister can't release the
    // timer once more.
    EXPECT_EQ(vst3Host.unregisterTimer(&timer), kResultFalse);
}

TEST_F(Vst3InstanceTest, RemoteControlPagesAndPlayRequestsReachTheEngineThroughTheHost)
{
    freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    instance->onInstanceReady();
    // Empties the queue of what opening and getting ready left there, because the test compares
    // the complete list of notification types below.
    instance->flushNotifications();
    IRemoteControlsListener& remote = instance->getVst3Host();
    remote.beginRemoteControls();
    remote.setRemoteControlsName("ignored");
    remote.beginRemoteControlsPage("Main");
    remote.addRemoteControlsPageText("tag");
    remote.addRemoteControl(0, kGainId);
    remote.setRemoteControlName("Level");
    // Neither this control at index 9 nor the next one, which reuses the taken index 0, may appear
    // on the page: it ends with the Gain control alone, still named "Level".
    remote.addRemoteControl(9, kMixId);
    remote.addRemoteControl(0, kMixId);
    remote.endRemoteControls();
    remote.setSelectedRemoteControlsPageIndex(0);
    static_cast<ITransportControl&>(instance->getVst3Host()).requestPlay();
    const SetRemoteControlsNotification* published = nullptr;
    std::vector<int32_t> types;
    for (const auto& notification : instance->getQueuedNotifications()) {
        types.push_back(notification->getType());
        if (notification->getType() == SetRemoteControlsNotification::TYPE)
            published = static_cast<const SetRemoteControlsNotification*>(notification.get());
    }
    // The calls that build the page queue nothing of their own. The finished set arrives as one
    // notification, followed by the page selection and the play request in the order they were
    // made.
    EXPECT_EQ(types,
              (std::vector<int32_t>{SetRemoteControlsNotification::TYPE,
                                    SetSelectedRemoteControlsPageIndexNotification::TYPE, TransportPlayRequest::TYPE}));
    ASSERT_NE(published, nullptr);
    const RemoteControls& controls = *published->getRemoteControls();
    ASSERT_EQ(controls.mPages.size(), 1u);
    EXPECT_EQ(controls.mPages[0]->mName.toStdString(), "Main");
    EXPECT_EQ(controls.mPages[0]->mTags, std::vector<String>{String("tag")});
    ASSERT_EQ(controls.mPages[0]->mControls.size(), 1u);
    EXPECT_EQ(controls.mPages[0]->mControls[0]->mName.toStdString(), "Level");
    EXPECT_EQ(controls.mPages[0]->mControls[0]->mParameterId, static_cast<int32_t>(kGainId));
}

TEST_F(Vst3InstanceTest, TrackInfoReachesTheChannelListener)
{
    InstanceProbe& probe = freshProbe("FixtureCategory");
    auto instance = open("FixtureCategory");
    instance->updateTrackInfo(String("Drums"), 0xFF0000, 2, String("uid-1"));
    EXPECT_EQ(probe.channelInfoCalls, 1);
    // The engine counts channels from 0 and the plug-in from 1, so 2 is announced as 3.
    EXPECT_EQ(probe.channelIndex, 3);
    EXPECT_EQ(std::u16string(probe.channelName), u"Drums");
}

} // namespace
