// The WASAPI host interface and device against the simulated endpoints
// (platform/wasapi): the listing, the notifications, the probe, the
// negotiation of open, the running stream with the bytes the endpoint
// played, and the failure texts. Model calls run on a document thread of
// their own, as the engine runs them.

#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"
#include "engine/model/preferences/WindowsAudioIoDevice.h"
#include "engine/model/preferences/tests/model/ModelThreadTest.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/tests/EngineFakes.h"
#include "engine/io/audio/wasapi/WasapiSupport.h"

#include "engine/dsp/AudioBuffer.h"

#include "platform/wasapi/SimulatedEndpoints.h"

#include "zorva_preferences/AudioIoDeviceClass.h"
#include "zorva_preferences/SelectableAudioDeviceState.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Boxed.h"
#include "base/core/object/Exception.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using modeltests::RecordingRecorder;
using platform::wasapi::SimulatedEndpoints;
using platform::wasapi::WasapiCall;
using zrv::preferences::WasapiAudioHostApi;
using zrv::preferences::WindowsAudioIoDevice;
using zrv::preferences_test::preferencesModule;

namespace prefs = zrv::preferences;
namespace wasapi = platform::wasapi;

// Polls a condition that another thread will make true. It is tested before the clock is looked
// at, so one that already holds returns at once; otherwise it is tried about every 2 ms, and false
// after some 10 seconds means it never came. The steady clock keeps the limit independent of
// changes to the system time.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Endpoints from text, their added notifications delivered before any client
// registers.
void configure(const std::string& text)
{
    SimulatedEndpoints::loadText(text, "test");
    SimulatedEndpoints::flushNotifications();
}

// A root that writes a known stereo signal to device channels 0 and 1: frame
// n is (x(n), -x(n)), x running over 0.5 .. 1.5 so that clipping shows.
class RampRoot final : public audiotest::PlainRoot<RampRoot> {
public:
    // The capacity is in frames and must cover the largest block that process is asked for;
    // attachEngine passes the device's block size.
    RampRoot(WindowsAudioIoDevice& device, int32_t capacity)
        : mDevice(device), mOut(engine::AudioBuffer::create(capacity, 2))
    {
    }
    // For n = 0 this gives 0.5, for n = 100 it gives 1.5 - 0.005 * 2 = 1.49. The remainders by 101
    // and by 7 repeat together only after 707 frames, so a block that is lost, doubled or swapped
    // yields other samples than expected.
    static float value(int64_t n) { return static_cast<float>(n % 101) / 100.0f + 0.5f - 0.005f * (n % 7); }
    // Runs inside the device's audio callback, so it neither allocates nor waits: the buffer was
    // made in the constructor.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        float* out = mOut->samples();
        mOut->mode = 2;
        for (int32_t f = 0; f < time->frames; ++f) {
            // Odd frames are negated and scaled by 0.7, so the left channel passes both limits:
            // frame 100 is 1.49, frame 99 is about -1.04. The right channel stays within them, at
            // -0.9 or above. Both formulas must stay the same as in leftOf and rightOf, since the
            // played samples are compared exactly.
            out[2 * f] = value(mFrame) * (mFrame % 2 == 0 ? 1.0f : -0.7f);
            out[2 * f + 1] = -value(mFrame) * 0.6f;
            // The counter lives in the object, so the signal runs on from one block to the next
            // instead of starting again.
            ++mFrame;
        }
        const int32_t channels[2] = {0, 1};
        // The channel table sends buffer column 0 to device channel 0 and column 1 to channel 1,
        // for just the frames filled in this call.
        mDevice.writeOutputs(*mOut, channels, 2, time->frames, time->hostOffset);
    }

private:
    WindowsAudioIoDevice& mDevice;
    engine::AudioBufferPtr mOut;
    int64_t mFrame = 0;
};

// What process writes to the left channel at frame n, computed again for the comparison with the
// played bytes.
float leftOf(int64_t n) { return RampRoot::value(n) * (n % 2 == 0 ? 1.0f : -0.7f); }
float rightOf(int64_t n) { return -RampRoot::value(n) * 0.6f; }

// An integer sample as the device must write it: scaled, truncated toward
// zero and held to the width's range.
int64_t integerSample(float x, int bits)
{
    // Works in double because a float cannot hold the largest 32-bit value, 2147483647, exactly.
    // With 16 bits, 0.5 becomes 0.5 * 32768 = 16384.
    const double scaled = std::trunc(static_cast<double>(x) * std::ldexp(1.0, bits - 1));
    const double high = std::ldexp(1.0, bits - 1) - 1.0;
    // The range is lopsided, as in two's complement: with 16 bits, 1.49 is held to 32767 and -1.04
    // to -32768.
    return static_cast<int64_t>(std::fmax(-high - 1.0, std::fmin(high, scaled)));
}

// Fixture with a host interface on its own model thread and a fresh set of simulated endpoints. A
// test usually configures endpoints, selects one, loads the host and opens the device; the
// recorder then holds the operations the host has called. Calls to host and device go through
// onModel or failureOf.
class Wasapi : public zrv::preferences_test::ModelThreadTest {
protected:
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        // The endpoints are process-wide state, so whatever an earlier test configured is dropped
        // before the host is made.
        SimulatedEndpoints::reset();
        host = makeAs<WasapiAudioHostApi>(preferencesModule()->getWasapiAudioHostApiClass());
        startModelThread(*host);
    }
    void TearDown() override
    {
        // Taken apart on the model thread, in reverse order of construction: the engine is
        // detached first so that the callback no longer reaches it, then the stream is stopped and
        // closed, then the host unloaded. The conditions allow for tests that never got a device
        // or have already closed it.
        onModel([this] {
            if (device) {
                device->attachEngine(nullptr);
                if (device->isStarted())
                    device->stop();
                device->close();
            }
            engineObject.reset();
            device = nullptr;
            if (host->isLoaded())
                host->unload();
        });
        // Notifications still under way are delivered while the model thread exists to take them;
        // the thread is stopped only after that.
        SimulatedEndpoints::flushNotifications();
        stopModelThread();
        output = nullptr;
        host = nullptr;
        SimulatedEndpoints::reset();
        ModelThreadTest::TearDown();
        // Checked last, when device, host and output have been let go. A count above zero means
        // that some path kept a reference to a simulated COM object.
        EXPECT_EQ(SimulatedEndpoints::liveObjects(), 0) << "every interface released";
    }

    // The recorder's entries, read on the model thread.
    std::vector<std::string> entries()
    {
        // The recorder is written on the model thread. Copying its list there avoids a race with
        // an operation that is being recorded.
        std::vector<std::string> copy;
        onModel([&] { copy = recorder.entries; });
        return copy;
    }
    void clearEntries()
    {
        // Both lists are emptied together, because calls pairs the k-th call entry with the k-th
        // argument list. Clearing one of them would shift that pairing.
        onModel([&] {
            recorder.entries.clear();
            recorder.allArguments.clear();
        });
    }
    static std::string text(const SmartPtr<base::core::Object>& value)
    {
        // A null value and a boxed value of another type both give the marker, so a wrong argument
        // fails a comparison instead of crashing the test.
        auto* boxed = dynamic_cast<base::core::Value<String>*>(value.get());
        return boxed == nullptr ? "<not text>" : boxed->getValue().toStdString();
    }
    // Returns the argument lists of the calls with one operation id, oldest first. An entry reads
    // "call", the id, then the number of arguments. With the entries "call 5670 0", "call 5671 6",
    // "call 5672 6", asking for 5672 picks argument list 2.
    std::vector<std::vector<SmartPtr<base::core::Object>>> calls(int32_t id)
    {
        std::vector<std::vector<SmartPtr<base::core::Object>>> found;
        onModel([&] {
            size_t k = 0;
            for (const std::string& entry : recorder.entries)
                if (entry.rfind("call ", 0) == 0) {
                    // The space after the id is part of the prefix, so asking for 567 would not
                    // also match 5670.
                    if (entry.rfind("call " + std::to_string(id) + " ", 0) == 0)
                        found.push_back(recorder.allArguments.at(k));
                    // The index moves on for calls with other ids too, but not for entries that
                    // are no calls, as those have no argument list.
                    ++k;
                }
        });
        return found;
    }

    // The selected output device with the endpoint id, rate and size.
    void select(const char* id, double rate = 48000.0, int32_t size = 0, bool exclusive = false)
    {
        // Must come before load, which probes the selected device. A size of 0 leaves the choice
        // to the device.
        onModel([&] {
            output = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
            output->setIdentifierRaw(String(id));
            output->setNameRaw(String("Speakers"));
            output->setSelectedSampleRateRaw(rate);
            output->setSelectedBlockSizeRaw(size);
            host->setExclusiveModeRaw(exclusive);
            host->setSelectedAudioOutputDeviceRaw(output.get());
        });
    }
    void load()
    {
        onModel([&] { host->load(); });
    }
    // Loads, makes and opens the device; "" or the failure's message.
    std::string openDevice()
    {
        load();
        // The opening is a function of its own, so that a test can load first and arm a failure
        // afterwards; armed earlier, a failure could be used up by the probe that load runs.
        return openLoaded();
    }
    std::string openLoaded()
    {
        return failureOf([&] {
            // The device is stored before open is called. When open raises, the member still holds
            // it, and TearDown closes it like an opened one.
            device = SmartPtr<WindowsAudioIoDevice>(dynamic_cast<WindowsAudioIoDevice*>(host->createDevice(0)));
            device->open();
        });
    }
    // Needs an opened device, because the root's buffer is sized from the negotiated block. The
    // engine is attached to the device as the last step, when it is open and running, so a
    // callback never sees it half prepared.
    RampRoot* attachEngine()
    {
        RampRoot* root = nullptr;
        onModel([&] {
            engineObject = std::make_unique<audiotest::TestEngine>(device.get());
            root = new RampRoot(*device, device->getBlockSize());
            engineObject->setRootNode(root);
            root->refreshProcessCallback();
            engineObject->open();
            engineObject->setState(engine::kEngineRunning);
            device->attachEngine(engineObject.get());
        });
        return root;
    }

    SmartPtr<WasapiAudioHostApi> host;
    SmartPtr<prefs::AudioIoDevice> output;
    SmartPtr<WindowsAudioIoDevice> device;
    std::unique_ptr<audiotest::TestEngine> engineObject;
};

// Property lines belong to the endpoint named before them. The text ends with a newline, so tests
// append further lines for this endpoint, or further endpoints, directly behind it.
constexpr const char* kSpeakers = R"(
endpoint {0.0.0.1} render
property friendly_name "Speakers"
property interface_name "Realtek Audio"
property driver_provider "Realtek"
property instance_id "HDAUDIO\FUNC_01"
property description "Speakers"
)";

// --- error texts -------------------------------------------------------------------

TEST(WasapiErrors, CodesWithATextNameTheCallAndLineOthersTheCodeFacilityAndSource)
{
    struct Case {
        uint32_t code;
        const char* expected;
    };
    // For a code without a text the message shows its parts: the low 16 bits, then the facility
    // above them. 0x8889000D gives 0xd and 0x889, and 0x80004005 gives 0x4005 and 0x0. The source
    // file is named only in this form.
    for (const Case c : {Case{0x88890004u, "WASAPI error calling IAudioClient::Start (77)\n\nDevice invalidated"},
                         Case{0x88890025u, "WASAPI error calling IAudioClient::Start (77)\n\nNon-offlowad mode only"},
                         Case{0x80070490u, "WASAPI error calling IAudioClient::Start (77)\n\nDevice not found."},
                         Case{0x80004005u, "IAudioClient::Start returned error code: 0x4005, facility: 0x0\n in "
                                           "src/Device.cpp : 77"},
                         Case{0x8889000Du, "IAudioClient::Start returned error code: 0xd, facility: 0x889\n in "
                                           "src/Device.cpp : 77"}}) {
        try {
            engine::raiseWasapiError("IAudioClient::Start", wasapi::hresult(c.code), 77, "src/Device.cpp");
            // Without this line a call that returned normally would count as a pass.
            FAIL() << "no exception";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), c.expected);
        }
    }
    // Runs through the first 256 codes of the audio client's facility and counts those with a
    // text. The expected 33 are 32 from this range and the one for E_NOTFOUND, which lies outside
    // it.
    int withText = 0;
    for (uint32_t code = 0x88890000u; code <= 0x888900FFu; ++code)
        withText += engine::wasapiErrorText(wasapi::hresult(code)) != nullptr ? 1 : 0;
    EXPECT_EQ(withText + (engine::wasapiErrorText(wasapi::E_NOTFOUND) != nullptr ? 1 : 0), 33);
}

TEST(WasapiErrors, AFormatIsDescribedFieldByField)
{
    std::string text;
    // The whole record is kept in a local, since the description reads the extensible part behind
    // Format as well. The sizes follow from each other: 2 channels of 4 bytes make a block of 8,
    // and 48000 * 8 is 384000 bytes a second. The two 32s at the end share one field, a union in
    // the Windows structure.
    const wasapi::WAVEFORMATEXTENSIBLE format = engine::wasapiCandidateFormat(0, 48000);
    engine::describeWasapiFormat(text, format.Format);
    EXPECT_EQ(text, "wFormatTag: 0xfffe\nnChannels: 2\nnSamplesPerSec: 48000\nnAvgBytesPerSec: 384000\n"
                    "nBlockAlign: 8\nwBitsPerSample: 32\ncbSize: 22\ndwChannelMask: 0x00000003\n"
                    "wSamplesPerBlock: 32\nwValidBitsPerSample: 32\n"
                    "SubFormat: 00000003-0000-0010-8000-00aa00389b71");
    text.clear();
    // A plain PCM record has no extensible part, so its text ends after cbSize. Its 2 channels of
    // 2 bytes give 4 bytes a frame and 44100 * 4 = 176400 a second.
    engine::describeWasapiFormat(text, engine::wasapiCandidateFormat(8, 44100).Format);
    EXPECT_EQ(text, "wFormatTag: 0x0001\nnChannels: 2\nnSamplesPerSec: 44100\nnAvgBytesPerSec: 176400\n"
                    "nBlockAlign: 4\nwBitsPerSample: 16\ncbSize: 0\n");
}

// --- listing and notifications ------------------------------------------------------

TEST_F(Wasapi, TheListingNamesEachEndpointWithItsPropertiesThenTheDefaults)
{
    configure(std::string(kSpeakers) + R"(
endpoint {0.0.1.1} capture
property friendly_name "Microphone"
state 8
endpoint {0.0.0.2} render
property friendly_name empty
endpoint {0.0.0.3} render
property friendly_name "Disabled one"
state 2
default render multimedia {0.0.0.1}
default capture console {0.0.1.1}
)");
    load();
    clearEntries();
    onModel([&] { host->askEngineToListSelectableDevices(); });
    // Of the four endpoints two are reported: the render one with an empty name and the disabled
    // one are left out, while the unplugged microphone stays. Inputs come before outputs although
    // the speakers were configured first, and the defaults follow just before the closing call.
    EXPECT_EQ(entries(), (std::vector<std::string>{"call 5670 0", "call 5671 6", "call 5672 6", "call 5890 1",
                                                   "call 5891 1", "call 5673 0"}));
    // The first three arguments are name, id and state. State 8 of the configuration arrives as
    // the object for unplugged, compared by pointer since the states are single shared objects.
    const auto input = calls(5671).at(0);
    EXPECT_EQ(text(input[0]), "Microphone");
    EXPECT_EQ(text(input[1]), "{0.0.1.1}");
    EXPECT_EQ(input[2].get(), prefs::SelectableAudioDeviceState::unplugged());
    const auto render = calls(5672).at(0);
    EXPECT_EQ(text(render[0]), "Speakers");
    EXPECT_EQ(text(render[1]), "{0.0.0.1}");
    EXPECT_EQ(render[2].get(), prefs::SelectableAudioDeviceState::active());
    EXPECT_EQ(text(render[3]), "Realtek Audio");
    EXPECT_EQ(text(render[4]), "HDAUDIO\\FUNC_01");
    EXPECT_EQ(text(render[5]), "Realtek");
    EXPECT_EQ(text(calls(5890).at(0)[0]), "{0.0.0.1}");
    EXPECT_EQ(text(calls(5891).at(0)[0]), "") << "no multimedia default for capture";
}

TEST_F(Wasapi, APropertyThatIsNoTextEndsTheListingWithoutTheFinish)
{
    for (const char* value : {"number 7", "null"}) {
        SCOPED_TRACE(value);
        SimulatedEndpoints::reset();
        // The appended line sets the driver provider of the speakers anew, this time with a value
        // that is present but is no string.
        configure(std::string(kSpeakers) + "property driver_provider " + value + "\n");
        load();
        clearEntries();
        EXPECT_EQ(failureOf([&] { host->listDevices(); }), "PropertyStore value for key is not of type VT_LPWSTR");
        // The opening call alone was recorded. The endpoint is missing as well as the closing
        // call, so its properties are all read before it is reported.
        EXPECT_EQ(entries(), (std::vector<std::string>{"call 5670 0"}));
    }
}

TEST_F(Wasapi, ListingFailuresRaiseWithTheCallName)
{
    configure(kSpeakers);
    load();
    // The failure is armed for one call, so the next step starts from working endpoints again. The
    // messages are compared by their beginning, as the rest holds a position in the source.
    SimulatedEndpoints::setFailure(WasapiCall::EnumAudioEndpoints, wasapi::E_FAIL, 1);
    EXPECT_EQ(failureOf([&] { host->listDevices(); }).rfind("EnumAudioEndpoints returned error code: 0x4005", 0), 0u);
    SimulatedEndpoints::setFailure(WasapiCall::GetDefaultAudioEndpoint, wasapi::AUDCLNT_E_DEVICE_INVALIDATED, 1);
    // A failing query for the default endpoint is reported under the name GetDevice.
    EXPECT_EQ(failureOf([&] { host->listDevices(); }).rfind("WASAPI error calling GetDevice (", 0), 0u);
    // An item that fails is left out; the listing goes on.
    SimulatedEndpoints::setFailure(WasapiCall::Item, wasapi::E_FAIL, 1);
    clearEntries();
    EXPECT_EQ(failureOf([&] { host->listDevices(); }), "");
    // The failed item was the sole endpoint, so no output is reported, yet the closing call still
    // arrives.
    EXPECT_TRUE(calls(5672).empty());
    EXPECT_EQ(calls(5673).size(), 1u);
}

TEST_F(Wasapi, NotificationsReachTheModelThreadAsTheirOperations)
{
    configure(kSpeakers);
    load();
    clearEntries();
    // Nine changes follow and six operations are expected. The console and communications defaults
    // are dropped because the multimedia role alone counts, and of the two changes to the capture
    // default one arrives.
    SimulatedEndpoints::setState("{0.0.0.1}", wasapi::DEVICE_STATE_UNPLUGGED);
    SimulatedEndpoints::add("endpoint {0.0.0.9} render\n");
    SimulatedEndpoints::setDefault(wasapi::eRender, wasapi::eConsole, "{0.0.0.9}");
    SimulatedEndpoints::setDefault(wasapi::eRender, wasapi::eCommunications, "{0.0.0.9}");
    SimulatedEndpoints::setDefault(wasapi::eRender, wasapi::eMultimedia, "{0.0.0.9}");
    SimulatedEndpoints::setDefault(wasapi::eCapture, wasapi::eMultimedia, "{0.0.0.9}");
    SimulatedEndpoints::setDefault(wasapi::eCapture, wasapi::eMultimedia, "");
    SimulatedEndpoints::remove("{0.0.0.9}");
    SimulatedEndpoints::setState("{0.0.0.1}", 16);
    SimulatedEndpoints::flushNotifications();
    // The flush ends with the notifications delivered to the host, which passes them on to the
    // model thread. The entries may therefore appear a little later and are waited for.
    ASSERT_TRUE(eventually([&] { return entries().size() == 6; })) << entries().size();
    EXPECT_EQ(entries(), (std::vector<std::string>{"call 5676 2", "call 5889 1", "call 5890 1", "call 5891 1",
                                                   "call 5676 2", "call 5676 2"}));
    const auto states = calls(5676);
    EXPECT_EQ(text(states[0][0]), "{0.0.0.1}");
    EXPECT_EQ(states[0][1].get(), prefs::SelectableAudioDeviceState::unplugged());
    EXPECT_EQ(text(states[1][0]), "{0.0.0.9}");
    // A removed endpoint is reported through the same operation as a change of state, with the
    // state not_present.
    EXPECT_EQ(states[1][1].get(), prefs::SelectableAudioDeviceState::not_present());
    EXPECT_EQ(states[2][1].get(), nullptr) << "state 16 has no state object";
    EXPECT_EQ(text(calls(5889).at(0)[0]), "{0.0.0.9}");

    // After unload nothing more arrives.
    const int32_t initialized = SimulatedEndpoints::comInitializations();
    onModel([&] { host->unload(); });
    // Load takes one COM initialisation and unload must give exactly that one back.
    EXPECT_EQ(SimulatedEndpoints::comInitializations(), initialized - 1);
    clearEntries();
    SimulatedEndpoints::setState("{0.0.0.1}", wasapi::DEVICE_STATE_ACTIVE);
    SimulatedEndpoints::flushNotifications();
    // An empty action as a barrier: when it returns, whatever was queued on the model thread
    // before it has run, so an empty list is not just an early look.
    onModel([] {});
    EXPECT_TRUE(entries().empty());
}

TEST_F(Wasapi, ASecondLoadDeliversEachChangeOnce)
{
    configure(kSpeakers);
    load();
    // Loading twice must not leave two registrations for notifications, or the single change below
    // would be recorded twice.
    load();
    clearEntries();
    SimulatedEndpoints::setState("{0.0.0.1}", wasapi::DEVICE_STATE_DISABLED);
    SimulatedEndpoints::flushNotifications();
    ASSERT_TRUE(eventually([&] { return !entries().empty(); }));
    onModel([] {}); // a second action of the same change would have run by now
    EXPECT_EQ(entries(), (std::vector<std::string>{"call 5676 2"}));
}

TEST_F(Wasapi, ALoadThatCannotMakeTheEnumeratorRaises)
{
    // The code 0x80040154 splits into 0x154 and facility 0x4. It is armed for one call, which is
    // why the load further down succeeds.
    SimulatedEndpoints::setFailure(WasapiCall::CoCreateInstance, wasapi::hresult(0x80040154u), 1);
    EXPECT_EQ(failureOf([&] { host->load(); }).rfind("CoCreateInstance returned error code: 0x154, facility: 0x4", 0),
              0u);
    EXPECT_FALSE(host->isLoaded());
    select("{0.0.0.1}");
    // The device is selected but the host is not loaded, and that is what gets reported. After a
    // good load without a selection the other message appears.
    EXPECT_EQ(failureOf([&] { SmartPtr<engine::IoDevice> made(host->createDevice(0)); }),
              "Internal error: API not loaded.");
    load();
    onModel([&] { host->setSelectedAudioOutputDeviceRaw(nullptr); });
    EXPECT_EQ(failureOf([&] { SmartPtr<engine::IoDevice> made(host->createDevice(0)); }), "No Output Device selected.");
}

// --- probe ------------------------------------------------------------------------------

TEST_F(Wasapi, TheProbeOffersBlockSizesByModeAndClientKind)
{
    struct Case {
        const char* config;
        bool exclusive;
        std::vector<int32_t> sizes; // empty: a range instead
    };
    // Periods are in units of 100 ns: 100000 is 10 ms or 480 frames at 48000, 30000 is 3 ms or 144
    // frames.
    const std::string periods = "device_period 100000 30000\n";
    // Exclusive mode offers a list whatever the client supports: the default of 480 first, then
    // fixed sizes, none below the minimum of 144. Shared mode has the one size 480 with an older
    // client, and a range with IAudioClient3.
    for (const Case& c :
         {Case{"client3 no\n", true, {480, 192, 256, 384, 512, 768, 1024}}, Case{"client3 no\n", false, {480}},
          Case{"client3 yes\nengine_periods 480 48 144 480\n", true, {480, 192, 256, 384, 512, 768, 1024}},
          Case{"client3 yes\nengine_periods 480 48 144 480\n", false, {}}}) {
        SCOPED_TRACE(std::string(c.config) + (c.exclusive ? "exclusive" : "shared"));
        SimulatedEndpoints::reset();
        configure(std::string(kSpeakers) + periods + c.config);
        select("{0.0.0.1}", 48000.0, 0, c.exclusive);
        clearEntries();
        load(); // probes the selected device
        if (c.sizes.empty()) {
            const auto range = calls(5653);
            ASSERT_EQ(range.size(), 1u);
            std::vector<int32_t> values;
            for (size_t i = 0; i < 4; ++i)
                values.push_back(dynamic_cast<base::core::Int32*>(range[0][i].get())->getValue());
            // The operation takes default, minimum, maximum and step, while the configuration line
            // gives default, step, minimum and maximum: "480 48 144 480" arrives as 480, 144, 480,
            // 48.
            EXPECT_EQ(values, (std::vector<int32_t>{480, 144, 480, 48}));
        } else {
            const auto sizes = calls(5663);
            ASSERT_EQ(sizes.size(), 1u);
            EXPECT_EQ(dynamic_cast<base::core::Int32*>(sizes[0][0].get())->getValue(), 480);
            EXPECT_EQ(dynamic_cast<base::core::Vector<int32_t>*>(sizes[0][1].get())->getValues(), c.sizes);
        }
        EXPECT_EQ(output->getOutputCount(), 2);
        // The host is unloaded before the next round resets the endpoints, so each case loads and
        // probes afresh.
        onModel([&] { host->unload(); });
    }
}

TEST_F(Wasapi, TheProbeAsksForRawModeWithTheWholeRecordAndFallsBack)
{
    configure(std::string(kSpeakers) + "raw no\n");
    select("{0.0.0.1}");
    load();
    const wasapi::StreamRecord record = SimulatedEndpoints::stream("{0.0.0.1}");
    // The endpoint refuses raw mode, so the properties are set twice: first with the raw option,
    // then without it. A single call would mean that the refusal was ignored or ended the probe.
    EXPECT_EQ(record.clientPropertiesCalls, 2);
    EXPECT_EQ(record.clientPropertiesSize, 16u);
    EXPECT_EQ(record.clientOptions, wasapi::AUDCLNT_STREAMOPTIONS_NONE) << "the second call asks for none";

    SimulatedEndpoints::reset();
    configure(kSpeakers);
    // The probe is called directly, as the host is still loaded from before. The reset has cleared
    // the stream's record, so a count of one belongs to this probe alone.
    onModel([&] { host->probe(output.get()); });
    EXPECT_EQ(SimulatedEndpoints::stream("{0.0.0.1}").clientOptions, wasapi::AUDCLNT_STREAMOPTIONS_RAW);
    EXPECT_EQ(SimulatedEndpoints::stream("{0.0.0.1}").clientPropertiesCalls, 1);
}

TEST_F(Wasapi, ExclusiveModeProbesAgain)
{
    configure(kSpeakers);
    select("{0.0.0.1}");
    load();
    clearEntries();
    // The entries were cleared after load, so the one list of sizes found here comes from the
    // switch to exclusive mode. Seven sizes mark the exclusive list; shared mode would give one.
    onModel([&] { host->applyExclusiveMode(true); });
    ASSERT_EQ(calls(5663).size(), 1u);
    EXPECT_EQ(dynamic_cast<base::core::Vector<int32_t>*>(calls(5663)[0][1].get())->getValues().size(), 7u);
}

// --- open -------------------------------------------------------------------------------

TEST_F(Wasapi, TheSharedEnginePeriodFollowsTheSelectedSize)
{
    struct Case {
        int32_t selected;
        int32_t block;
    };
    // A size is rounded up to a multiple of 48 and held between 144 and 480. 200 becomes 5 * 48 =
    // 240, 100 becomes 3 * 48 = 144, 1000 is cut to 480, 240 fits as it is, and 0 takes the
    // default of 288.
    for (const Case c : {Case{200, 240}, Case{100, 144}, Case{1000, 480}, Case{0, 288}, Case{240, 240}}) {
        SCOPED_TRACE(c.selected);
        SimulatedEndpoints::reset();
        configure(std::string(kSpeakers) + "client3 yes\nengine_periods 288 48 144 480\n");
        select("{0.0.0.1}", 48000.0, c.selected);
        ASSERT_EQ(openDevice(), "");
        EXPECT_EQ(device->getBlockSize(), c.block);
        const wasapi::StreamRecord record = SimulatedEndpoints::stream("{0.0.0.1}");
        EXPECT_TRUE(record.viaClient3);
        EXPECT_EQ(record.period, static_cast<uint32_t>(c.block));
        EXPECT_EQ(record.displayName, u"Vantor Studio");
        // Device and host are given up before the next round resets the endpoints beneath them.
        onModel([&] {
            device->close();
            device = nullptr;
            host->unload();
        });
    }
}

TEST_F(Wasapi, SharedBuffersAreCutIntoEqualBlocks)
{
    // The block is the buffer divided by its smallest divisor above 1: 441 / 3 = 147, 960 / 2 =
    // 480, 1225 / 5 = 245, 1421 / 7 = 203. 1031 is prime and stays whole. Blocks of one length
    // fill the buffer without a remainder.
    for (const auto& [buffer, block] :
         std::vector<std::pair<int, int>>{{441, 147}, {1031, 1031}, {960, 480}, {1225, 245}, {1421, 203}}) {
        SCOPED_TRACE(buffer);
        SimulatedEndpoints::reset();
        configure(std::string(kSpeakers) + "shared_buffer " + std::to_string(buffer) + "\n");
        select("{0.0.0.1}");
        ASSERT_EQ(openDevice(), "");
        EXPECT_EQ(device->getBufferSize(), buffer);
        EXPECT_EQ(device->getBlockSize(), block);
        EXPECT_EQ(output->getActiveOutputLatency(), 480) << "10 ms of stream latency";
        onModel([&] {
            device->close();
            device = nullptr;
            host->unload();
        });
    }
}

TEST_F(Wasapi, ExclusiveModeWithoutASizeRoundsTheMinimumPeriodUp)
{
    configure(std::string(kSpeakers) + "device_period 100000 29000\n"
                                       "accept exclusive extensible-pcm 2 48000 24 24\n");
    select("{0.0.0.1}", 48000.0, 0, true);
    ASSERT_EQ(openDevice(), "");
    const wasapi::StreamRecord record = SimulatedEndpoints::stream("{0.0.0.1}");
    EXPECT_EQ(record.mode, wasapi::AUDCLNT_SHAREMODE_EXCLUSIVE);
    // The minimum of 29000 units is 139.2 frames at 48000, which is no whole buffer. The stream is
    // opened with 272 frames: 272 / 48000 s is 5.66667 ms, or 56667 units. Duration and period are
    // given the same value.
    EXPECT_EQ(record.duration, 56667);
    EXPECT_EQ(record.periodicity, 56667);
    EXPECT_EQ(record.format.Format.wBitsPerSample, 24) << "the first candidate the endpoint takes";
    // In exclusive mode the engine works on the whole buffer at once; it is not divided as in
    // shared mode.
    EXPECT_EQ(device->getBlockSize(), device->getBufferSize());
    EXPECT_EQ(device->getBufferSize(), 272);
}

TEST_F(Wasapi, AnUnalignedBufferIsInitializedAgainWithTheAlignedSize)
{
    configure(std::string(kSpeakers) + "alignment 64\naccept exclusive float 2 48000 32\n");
    // 300 frames are no multiple of 64, so the first initialisation is refused and a second one
    // asks for 5 * 64 = 320. At 48000 that is 6.66667 ms, the 66667 units checked below.
    select("{0.0.0.1}", 48000.0, 300, true);
    ASSERT_EQ(openDevice(), "");
    const wasapi::StreamRecord record = SimulatedEndpoints::stream("{0.0.0.1}");
    EXPECT_EQ(record.initializeCalls, 2);
    EXPECT_EQ(record.duration, 66667) << "320 frames";
    EXPECT_EQ(device->getBlockSize(), 320);

    // A second client that cannot be activated is an error like any other.
    onModel([&] {
        device->close();
        device = nullptr;
    });
    // The last argument lets one Activate pass, so the failure meets the second client, the one
    // made after the unaligned buffer was refused.
    SimulatedEndpoints::setFailure(WasapiCall::Activate, wasapi::E_FAIL, 1, "", 1);
    const std::string failure = failureOf([&] {
        device = SmartPtr<WindowsAudioIoDevice>(dynamic_cast<WindowsAudioIoDevice*>(host->createDevice(0)));
        device->open();
    });
    EXPECT_EQ(failure.rfind("Activate returned error code: 0x4005, facility: 0x0\n in ", 0), 0u) << failure;
}

TEST_F(Wasapi, TheMixFormatServesSharedModeEvenWithALongRecord)
{
    configure(std::string(kSpeakers) + "mix_format float 2 44100 32 32 8\n");
    select("{0.0.0.1}", 48000.0, 0);
    ASSERT_EQ(openDevice(), "");
    // Shared mode follows the endpoint's mix format, so the 48000 selected gives way to 44100.
    EXPECT_EQ(device->getSampleRate(), 44100.0) << "the mix format's rate";
    // The format kept by the device is a standard extensible record, whose extra part is 22 bytes,
    // even though the endpoint's own record is longer.
    EXPECT_EQ(device->getFormat().Format.cbSize, 22);
    EXPECT_EQ(device->getOutputChannelCount(), 2);
}

TEST_F(Wasapi, OpenFailuresNameTheirCause)
{
    configure(std::string(kSpeakers) + "plain_mix_format pcm 2 48000 16\n");
    select("{0.0.0.9}");
    EXPECT_EQ(openDevice(), "Could not aquire MMDevice for output device.");
    onModel([&] { host->unload(); });

    select("{0.0.0.1}");
    // Loaded before the failure is armed, because the probe in load activates a client too and
    // would use up the one failure meant for open.
    load();
    SimulatedEndpoints::setFailure(WasapiCall::Activate, wasapi::E_FAIL, 1);
    EXPECT_EQ(openLoaded().rfind("Activate returned error code: 0x4005, facility: 0x0\n in ", 0), 0u);

    SimulatedEndpoints::setFailure(WasapiCall::Activate, wasapi::AUDCLNT_E_DEVICE_INVALIDATED, 1);
    // An invalidated device at activation gets a message with the selected device's name in place
    // of the general WASAPI text.
    EXPECT_EQ(openLoaded(), "Output device Speakers unavailable.");

    // Shared: the mix format refused too; the message shows both records.
    SimulatedEndpoints::setFailure(WasapiCall::IsFormatSupported, wasapi::AUDCLNT_E_UNSUPPORTED_FORMAT, 10,
                                   "{0.0.0.1}");
    const std::string refused = openLoaded();
    // The ten armed refusals outlast the formats that are tried. The message then describes the
    // mix format, here plain PCM with 16 bits, so its text has no extensible part.
    EXPECT_EQ(refused, "Couldn't find compatible format with AudioClient.\n\nGetMixFormat returned:\n"
                       "wFormatTag: 0x0001\nnChannels: 2\nnSamplesPerSec: 48000\nnAvgBytesPerSec: 192000\n"
                       "nBlockAlign: 4\nwBitsPerSample: 16\ncbSize: 0\n");
    onModel([&] { host->unload(); });

    // Exclusive: nothing at the selected rate.
    select("{0.0.0.1}", 96000.0, 0, true);
    // In exclusive mode the mix format plays no part, so the same message comes without a
    // description.
    EXPECT_EQ(openDevice(), "Couldn't find compatible format with AudioClient.");
    onModel([&] { host->unload(); });

    select("{0.0.0.1}", 48000.0, 0, false);
    load();
    SimulatedEndpoints::setFailure(WasapiCall::Initialize, wasapi::AUDCLNT_E_DEVICE_IN_USE, 1);
    const std::string inUse = openLoaded();
    EXPECT_EQ(inUse.rfind("WASAPI error calling IAudioClient::Initialize (", 0), 0u) << inUse;
    // The line number stands between the two checked pieces and is left out of the comparison.
    EXPECT_NE(inUse.find(")\n\nDevice in use"), std::string::npos);
}

TEST_F(Wasapi, ARefusedEnginePeriodShowsTheFormat)
{
    configure(std::string(kSpeakers) + "client3 yes\nengine_periods 480 48 144 480\n");
    select("{0.0.0.1}", 48000.0, 0);
    // Can be armed before the load, since the probe does not start a shared stream. The message
    // then carries the refused format behind the error text, in a layout without the line number.
    SimulatedEndpoints::setFailure(WasapiCall::InitializeSharedAudioStream, wasapi::AUDCLNT_E_INVALID_DEVICE_PERIOD, 1);
    const std::string failure = openDevice();
    EXPECT_EQ(failure.rfind("WASAPI error calling IAudioClient::InitializeSharedAudioStream\nInvalid device period\n\n"
                            "wFormatTag: 0xfffe\n",
                            0),
              0u)
        << failure;
}

TEST_F(Wasapi, ARateOfZeroSearchesAt44100ThenAt48000)
{
    configure(std::string(kSpeakers) + "accept exclusive pcm 2 48000 16\n");
    // The endpoint takes 48000 alone, so the search at 44100 finds nothing and the second rate
    // succeeds. With a rate given, no other rate is tried.
    select("{0.0.0.1}", 0.0, 0, true);
    ASSERT_EQ(openDevice(), "");
    EXPECT_EQ(device->getSampleRate(), 48000.0);
    EXPECT_EQ(device->getFormat().Format.wFormatTag, wasapi::WAVE_FORMAT_PCM);
}

// --- running ---------------------------------------------------------------------------------

// The endpoint plays what the engine wrote, in each negotiated format.
TEST_F(Wasapi, ThePlayedBytesAreTheEnginesOutputInTheNegotiatedFormat)
{
    struct Case {
        const char* accept;
        int bits;
        bool isFloat;
    };
    // The third case holds 24 valid bits in 32, yet bits is 32: the device scales to the full
    // container, and the comparison covers all four bytes.
    for (const Case c : {Case{"accept exclusive pcm 2 48000 16", 16, false},
                         Case{"accept exclusive extensible-pcm 2 48000 24", 24, false},
                         Case{"accept exclusive extensible-pcm 2 48000 32 24", 32, false},
                         Case{"accept exclusive float 2 48000 32", 32, true}}) {
        SCOPED_TRACE(c.accept);
        SimulatedEndpoints::reset();
        configure(std::string(kSpeakers) + c.accept + "\n");
        select("{0.0.0.1}", 48000.0, 256, true);
        ASSERT_EQ(openDevice(), "");
        const int32_t block = device->getBlockSize();
        // Fatal, because the offsets into the captured bytes below are computed from this block
        // size.
        ASSERT_EQ(block, 256);
        const size_t bytesPerSample = static_cast<size_t>(c.bits / 8);
        const size_t frameBytes = 2 * bytesPerSample;
        // Eight blocks are 2048 frames, more than two full repeats of the 707-frame pattern, so
        // both clipping limits and many block borders are covered.
        const size_t frames = 8 * static_cast<size_t>(block);
        // Cleared before the start, so that the capture begins with the first byte the stream
        // plays. For 16 bits it has to take (2048 + 256) * 4 = 9216 bytes.
        SimulatedEndpoints::clearCapture("{0.0.0.1}", (frames + static_cast<size_t>(block)) * frameBytes);
        attachEngine();
        onModel([&] { device->start(); });
        ASSERT_TRUE(eventually([&] {
            return SimulatedEndpoints::capture("{0.0.0.1}").size() >=
                   (frames + static_cast<size_t>(block)) * frameBytes;
        }));
        const std::vector<uint8_t> played = SimulatedEndpoints::capture("{0.0.0.1}");
        // One block of pre-roll silence, then the engine's frames from the first.
        for (size_t i = 0; i < static_cast<size_t>(block) * frameBytes; ++i)
            ASSERT_EQ(played[i], 0) << i;
        for (size_t n = 0; n < frames; ++n) {
            // Skips the silent block, so n = 0 is the engine's first frame.
            const uint8_t* frame = played.data() + (static_cast<size_t>(block) + n) * frameBytes;
            for (int channel = 0; channel < 2; ++channel) {
                const float x = channel == 0 ? leftOf(static_cast<int64_t>(n)) : rightOf(static_cast<int64_t>(n));
                const uint8_t* sample = frame + static_cast<size_t>(channel) * bytesPerSample;
                if (c.isFloat) {
                    float got = 0.0f;
                    // Copied bytewise, because the sample is just a position in a byte vector and
                    // has no guaranteed alignment for a float.
                    std::memcpy(&got, sample, 4);
                    // Float samples are clipped to -1 and 1 but not scaled, and must match to the
                    // last bit.
                    ASSERT_EQ(got, std::fmax(-1.0f, std::fmin(1.0f, x))) << n;
                } else {
                    int64_t got = 0;
                    for (size_t b = 0; b < bytesPerSample; ++b)
                        got |= static_cast<int64_t>(sample[b]) << (8 * b);
                    // Moves the sample's top bit to bit 63 and back, which copies the sign
                    // downward. The 16-bit bytes 00 80 are first read as 32768 and become -32768.
                    got = (got << (64 - c.bits)) >> (64 - c.bits); // sign-extended
                    ASSERT_EQ(got, integerSample(x, c.bits)) << n << " channel " << channel;
                }
            }
        }
        onModel([&] {
            device->attachEngine(nullptr);
            device->stop();
            // The callback must have ended by the time stop returns, since close takes away what
            // it works on.
            EXPECT_FALSE(device->isCallbackRunning());
            device->close();
            device = nullptr;
            engineObject.reset();
            host->unload();
        });
        EXPECT_EQ(SimulatedEndpoints::proAudioThreads() > 0, true);
        // The thread that feeds the endpoint registers with the Windows multimedia scheduler and
        // asks for the critical priority.
        EXPECT_EQ(SimulatedEndpoints::lastMmPriority(), wasapi::AVRT_PRIORITY_CRITICAL);
    }
}

TEST_F(Wasapi, WithoutAnEngineTheStreamPlaysSilence)
{
    configure(kSpeakers);
    select("{0.0.0.1}");
    ASSERT_EQ(openDevice(), "");
    SimulatedEndpoints::clearCapture("{0.0.0.1}", 48000 * 8);
    onModel([&] { device->start(); });
    // 4800 frames are a tenth of a second at 48000, enough for many callbacks. A stream that never
    // started would fail here and not pass with an empty capture.
    ASSERT_TRUE(eventually([&] { return SimulatedEndpoints::consumedFrames("{0.0.0.1}") >= 4800; }));
    for (const uint8_t byte : SimulatedEndpoints::capture("{0.0.0.1}"))
        ASSERT_EQ(byte, 0);
    EXPECT_TRUE(device->isCallbackRunning());
    // A missing engine is no error: the callback goes on and no dead backend is reported. The
    // stream is left running, and TearDown stops it.
    EXPECT_TRUE(calls(5817).empty());
}

TEST_F(Wasapi, PullingTheEndpointOutReportsTheBackendDeadOnce)
{
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed);
        SimulatedEndpoints::reset();
        configure(kSpeakers);
        select("{0.0.0.1}");
        ASSERT_EQ(openDevice(), "");
        attachEngine();
        onModel([&] { device->start(); });
        // Waits for frames to be consumed, so that the endpoint vanishes under a running stream
        // and not during its start.
        ASSERT_TRUE(eventually([&] { return SimulatedEndpoints::consumedFrames("{0.0.0.1}") >= 960; }));
        clearEntries();
        if (removed)
            SimulatedEndpoints::remove("{0.0.0.1}");
        else
            SimulatedEndpoints::setState("{0.0.0.1}", wasapi::DEVICE_STATE_NOTPRESENT);
        ASSERT_TRUE(eventually([&] { return !device->isCallbackRunning(); }));
        SimulatedEndpoints::flushNotifications();
        ASSERT_TRUE(eventually([&] { return calls(5817).size() == 1; }));
        // The wait above returns at the first report. The pause gives a second one time to arrive
        // before the count is checked again, because the change can be noticed by the callback as
        // well as by the notification.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto died = calls(5817);
        ASSERT_EQ(died.size(), 1u);
        EXPECT_EQ(text(died[0][0]), "Device made unavailable");
        // stop and close still work on it.
        onModel([&] {
            device->attachEngine(nullptr);
            device->stop();
            device->close();
            device = nullptr;
            engineObject.reset();
            host->unload();
        });
    }
}

TEST_F(Wasapi, AFailureInsideTheCallbackEndsTheThreadAsAnUnavailableDevice)
{
    // The two codes stand for a general error and one of the audio client's own. Both must end the
    // callback thread and give one report, without any change of the endpoint's state.
    for (const wasapi::HRESULT failure : {wasapi::E_FAIL, wasapi::AUDCLNT_E_BUFFER_TOO_LARGE}) {
        SCOPED_TRACE(failure);
        SimulatedEndpoints::reset();
        configure(kSpeakers);
        select("{0.0.0.1}");
        ASSERT_EQ(openDevice(), "");
        onModel([&] { device->start(); });
        clearEntries();
        // Armed after start, so open and start have gone through and the failure meets the
        // callback thread, where no caller could catch an exception.
        SimulatedEndpoints::setFailure(WasapiCall::GetBuffer, failure, -1, "{0.0.0.1}");
        ASSERT_TRUE(eventually([&] { return !device->isCallbackRunning(); }));
        ASSERT_TRUE(eventually([&] { return calls(5817).size() == 1; }));
        onModel([&] {
            device->stop();
            device->close();
            device = nullptr;
            host->unload();
        });
    }
}

TEST_F(Wasapi, AFailingStartOfTheStreamIsReportedFromTheThread)
{
    configure(kSpeakers);
    select("{0.0.0.1}");
    ASSERT_EQ(openDevice(), "");
    SimulatedEndpoints::setFailure(WasapiCall::Start, wasapi::E_FAIL, 1);
    // This call returns normally although the stream cannot start, because the client is started
    // on the device's own thread. The failure comes back as operation 5817 on the model thread.
    onModel([&] { device->start(); });
    ASSERT_TRUE(eventually([&] { return calls(5817).size() == 1; }));
    // The device still counts as started from the caller's side, so stop has to accept a thread
    // that has already ended.
    EXPECT_EQ(failureOf([&] { device->stop(); }), "");
}

TEST_F(Wasapi, StopWithoutAClientRefuses)
{
    configure(kSpeakers);
    select("{0.0.0.1}");
    load();
    // Created but not opened, so there is no audio client yet.
    onModel(
        [&] { device = SmartPtr<WindowsAudioIoDevice>(dynamic_cast<WindowsAudioIoDevice*>(host->createDevice(0))); });
    EXPECT_EQ(failureOf([&] { device->stop(); }), "No outputAudioClient set.");
    // Kind and identifier are known from creation on and do not need an open stream.
    EXPECT_EQ(device->getKind(), engine::kIoDeviceWasapi);
    EXPECT_EQ(device->getIdentifier().toStdString(), "{0.0.0.1}");
    // Dropped here, so TearDown finds no device and does not try to close one that was never
    // opened.
    device = nullptr;
}

} // namespace
