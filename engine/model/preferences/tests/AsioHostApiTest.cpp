// The ASIO host interface over simulated drivers registered in a key store
// of the test's own: the listing, probing (available, not connected, the
// driver unloaded again), the control panel, making the device, and what a
// failed open leaves behind.
#include "engine/io/audio/asio/AsioDrivers.h"
#include "engine/io/audio/asio/AsioIoDevice.h"
#include "engine/io/audio/tests/AsioTestDrivers.h"
#include "engine/model/preferences/AsioAudioHostApi.h"
#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/EngineRestartRequest.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "zorva_preferences/SelectableAudioDeviceState.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "platform/asio/SimulatedDrivers.h"

#include "base/core/object/Boxed.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace platform::asio;
using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using modeltests::RecordingRecorder;
using zrv::preferences::ZorvaPreferencesModule;
using zrv::preferences_test::preferencesModule;

namespace prefs = zrv::preferences;

// Drives the ASIO host interface against simulated drivers and judges it by the ordered change
// entries a recorder collects and by the counters the simulation keeps per driver. A test
// registers drivers, wraps a driver's identifier in a model device and hands that to the host
// interface for a probe, a panel request or a live device. The recorder is reached through a
// process-wide lookup and engine restarts through a process-wide poster, so the fixture installs
// both before a test and clears them after it. Entries pile up until cleared, so comparing the
// whole list also proves that nothing extra was sent.
RecordingRecorder* gRecorder = nullptr;
// At namespace scope because the poster lambda captures nothing and could not reach a fixture
// member.
std::atomic<int> gRestarts{0};

// The healthy driver. It is returned by value, so a test can add failures to its own copy without
// touching other tests. The channel counts and latencies reappear as numbers in kAvailable, so the
// two must change together.
DriverSettings desk()
{
    DriverSettings s;
    s.inputs = 2;
    s.outputs = 4;
    s.inputLatency = 32;
    s.outputLatency = 96;
    s.minSize = 64;
    s.maxSize = 1024;
    s.preferredSize = 256;
    // In ASIO a granularity of -1 means powers of two, so this driver offers 64, 128, 256, 512 and
    // 1024.
    s.granularity = -1;
    // 22050 must stay out of this list, since the probe test uses it as the refused rate; 48000 is
    // what device() selects by default and has to stay in.
    s.rates = {44100.0, 48000.0, 96000.0};
    s.paced = false;
    return s;
}

// For arguments known to be boxed strings; the enum argument of a listing row is read with its own
// cast. An index past the end throws std::out_of_range, which gtest reports as a failure.
std::string textAt(const std::vector<SmartPtr<base::core::Object>>& arguments, size_t i)
{
    return dynamic_cast<base::core::Value<String>*>(arguments.at(i).get())->getValue().toStdString();
}

class AsioHostApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for its effect alone, ahead of the first object made from one of the module's
        // classes.
        preferencesModule();
        gRecorder = &recorder;
        ostrel::core::setChangeRecorderLookup(
            [](ostrel::core::ModelObject*) -> ostrel::core::ChangeRecorder* { return gRecorder; });
        // The counter outlives the fixture, so a restart counted in one test would otherwise show
        // up in the next.
        gRestarts.store(0);
        prefs::setEngineRestartPoster([] { gRestarts.fetch_add(1); });
        host = makeAs<prefs::AsioAudioHostApi>(preferencesModule()->getAsioAudioHostApiClass());
    }
    void TearDown() override
    {
        // A test may end with the device running, already closed, or never opened after a failure,
        // so stop and close have to tolerate all three. The device goes first, while the recorder
        // and the restart poster it may still reach are installed.
        if (live) {
            live->stop();
            live->close();
            live = nullptr;
        }
        prefs::setEngineRestartPoster(nullptr);
        ostrel::core::setChangeRecorderLookup(nullptr);
        gRecorder = nullptr;
    }

    // The name is "Desk" whatever driver is meant, so drivers are told apart by identifier alone.
    SmartPtr<prefs::AudioIoDevice> device(const CLSID& clsid, double rate = 48000.0, int32_t size = 0)
    {
        auto made = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
        made->setIdentifierRaw(String(registry.identifier(clsid)));
        made->setNameRaw(String("Desk"));
        made->setSelectedSampleRateRaw(rate);
        made->setSelectedBlockSizeRaw(size);
        return made;
    }
    // The live device for a selected model device, or null.
    SmartPtr<prefs::ASIOIoDevice> create(const SmartPtr<prefs::AudioIoDevice>& selected)
    {
        // createDevice takes no device argument and works on the selection, so this has to come
        // first.
        host->setSelectedAudioDeviceRaw(selected.get());
        // The number passed here comes out again as the driver's sysHandle, which the open-device
        // test compares.
        SmartPtr<engine::IoDevice> made(host->createDevice(0x5E11));
        return SmartPtr<prefs::ASIOIoDevice>(dynamic_cast<prefs::ASIOIoDevice*>(made.get()));
    }
    std::vector<std::string> probeEntries(const SmartPtr<prefs::AudioIoDevice>& model)
    {
        // Limits the result to this probe. The recorded arguments are a separate list and are not
        // cleared with the entries.
        recorder.entries.clear();
        host->probe(model.get());
        return recorder.entries;
    }

    // Members are destroyed in reverse order, so the registry and the recorder outlive the host
    // interface and the live device that use them.
    audiotest::AsioTestRegistry registry;
    RecordingRecorder recorder;
    SmartPtr<prefs::AsioAudioHostApi> host;
    SmartPtr<prefs::ASIOIoDevice> live;
};

// What a complete probe of desk() sends, in order. An entry is its kind, an id, and then the
// value, or for a call the number of arguments. Channel counts 2 and 4 come first, then block
// sizes, rates, latencies 32 and 96, and last the call that marks the device available; a probe
// that breaks off leaves a prefix of this.
const std::vector<std::string> kAvailable = {"int32 3471 2",  "int32 3472 4",  "call 5653 5", "call 5664 1",
                                             "int32 5761 32", "int32 5762 96", "call 7430 1"};

TEST_F(AsioHostApi, ListsQualifyingDriversInRegistryOrderWithLongNamesShortened)
{
    const std::string longName(200, 'n');
    // 120 + 10 + 70 = 200 characters, with digits around the cut so that an off-by-one shows: the
    // first 124 characters end in "0123".
    const std::string longDescription = std::string(120, 'd') + "0123456789" + std::string(70, 'e');
    const CLSID first = registry.add("First Desk", desk());
    const CLSID second = registry.add("Second", desk(), longDescription);
    registry.add("No File", desk(), "", false);
    registry.add(longName, desk()); // a key name that does not fit
    // 128 characters is just too long and is cut to 124 plus three dots, 127 in all.
    const CLSID third = registry.add("Third", desk(), std::string(128, 't'));
    // Written straight into the store because add() supplies a class id: this key has none, and
    // the next one names a class that no driver was registered under.
    registry.store().write("HKEY_LOCAL_MACHINE\\software\\asio\\No Class", "description", "none");
    registry.store().write("HKEY_LOCAL_MACHINE\\software\\asio\\Unknown Class", "clsid",
                           "{00000000-0000-0000-0000-00000000ABCD}");
    engine::asio::setRegistry(registry.store());

    host->load();
    host->askEngineToListSelectableDevices();
    // One begin, one call per qualifying driver and one finish; the four other keys leave no
    // trace.
    EXPECT_EQ(recorder.entries,
              (std::vector<std::string>{"call 5646 0", "call 5647 6", "call 5647 6", "call 5647 6", "call 5659 0"}));
    ASSERT_EQ(recorder.allArguments.size(), 5u);
    const auto& a = recorder.allArguments;
    EXPECT_EQ(textAt(a[1], 0), "First Desk");
    EXPECT_EQ(textAt(a[1], 1), registry.identifier(first));
    // Arguments 3 and 4 repeat the name and identifier of the row itself.
    EXPECT_EQ(textAt(a[1], 3), "First Desk");
    EXPECT_EQ(textAt(a[1], 4), registry.identifier(first));
    EXPECT_EQ(textAt(a[1], 5), "");
    // Compared by address: the state is one shared enum value, not a copy.
    EXPECT_EQ(dynamic_cast<ostrel::core::EnumValue*>(a[1].at(2).get()), prefs::SelectableAudioDeviceState::active());
    EXPECT_EQ(textAt(a[2], 0), longDescription.substr(0, 124) + "...");
    EXPECT_EQ(textAt(a[2], 1), registry.identifier(second));
    EXPECT_EQ(textAt(a[3], 0), std::string(124, 't') + "...");
    EXPECT_EQ(textAt(a[3], 1), registry.identifier(third));
    // 32 hex digits and 4 hyphens make 36; braces would make it 38.
    EXPECT_EQ(registry.identifier(first).size(), 36u) << "lower case, no braces";
    EXPECT_EQ(engine::asio::drivers().size(), 3u);
    // The index counts qualifying drivers only. "Third" was the fifth driver added, yet its index
    // is 2, because rejected keys take up no number.
    EXPECT_EQ(engine::asio::drivers()[2].index, 2);
}

TEST_F(AsioHostApi, AProbeReportsTheDriverAndUnloadsIt)
{
    const CLSID id = registry.add("Desk", desk());
    const auto model = device(id);
    EXPECT_EQ(probeEntries(model), kAvailable);
    const auto& rates = recorder.allArguments[1];
    (void)rates;
    // The probe loads the driver only for its own duration: no instance is left and no driver is
    // current.
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);
    EXPECT_EQ(engine::asio::currentDriverIndex(), -1);

    // A rate the driver refuses is cleared first.
    const auto odd = device(id, 22050.0);
    // The refusal does not end the probe: the selected rate goes to 0 and the full set of
    // capabilities follows.
    std::vector<std::string> expected{"double 5650 0.000000"};
    expected.insert(expected.end(), kAvailable.begin(), kAvailable.end());
    EXPECT_EQ(probeEntries(odd), expected);
}

TEST_F(AsioHostApi, LoadProbesTheSelectedDeviceFirst)
{
    const CLSID id = registry.add("Desk", desk());
    const auto model = device(id);
    host->setSelectedAudioDeviceRaw(model.get());
    recorder.entries.clear();
    host->load();
    // Equality also shows that load does not list devices, as no begin or finish call appears.
    EXPECT_EQ(recorder.entries, kAvailable);
    EXPECT_TRUE(host->isLoaded());
}

TEST_F(AsioHostApi, ADriverThatIsNotPresentIsReportedNotConnected)
{
    DriverSettings s = desk();
    // Failures are keyed by the driver call they apply to; the calls not named keep working.
    s.failures["init"] = ASE_NotPresent;
    const CLSID id = registry.add("Gone", s);
    const auto model = device(id);
    testing::internal::CaptureStdout();
    // The not-connected call replaces the whole report, so not even channel counts go out.
    EXPECT_EQ(probeEntries(model), std::vector<std::string>{"call 7428 1"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AsioInit returned error code: Not present\n");
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);

    host->setSelectedAudioDeviceRaw(model.get());
    recorder.entries.clear();
    // An absent driver yields null and a report, not an exception; a driver that is present but
    // fails its channel query throws instead, as the last test shows.
    EXPECT_EQ(host->createDevice(0), nullptr);
    EXPECT_EQ(recorder.entries, std::vector<std::string>{"call 7428 1"});
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);

    // An identifier without a driver: nothing at all.
    CLSID unknown;
    unknown.data1 = 0xDEAD;
    EXPECT_TRUE(probeEntries(device(unknown)).empty());
}

TEST_F(AsioHostApi, AFailingCallEndsTheProbeWithOneLineAndUnloadsTheDriver)
{
    DriverSettings s = desk();
    s.failures["getBufferSize"] = ASE_HWMalfunction;
    const CLSID id = registry.add("Broken", s);
    testing::internal::CaptureStdout();
    // The channel counts were sent before the buffer size query failed and are not taken back.
    // Neither the available nor the not-connected call follows.
    EXPECT_EQ(probeEntries(device(id)), (std::vector<std::string>{"int32 3471 2", "int32 3472 4"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASIOGetBufferSize returned error code: Hardware Malfunction\n");
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);
}

TEST_F(AsioHostApi, WhileADeviceIsOpenProbesUseItsDriverAndIgnoreOthers)
{
    const CLSID id = registry.add("Desk", desk());
    const CLSID other = registry.add("Other", desk());
    const auto model = device(id);
    live = create(model);
    ASSERT_TRUE(live);
    live->open();
    // Opening writes the driver's output latency back into the model device.
    EXPECT_EQ(model->getActiveOutputLatency(), 96);
    EXPECT_TRUE(probeEntries(device(other)).empty()) << "another identifier: nothing";
    // The other driver is not even instantiated, so the open one cannot be disturbed.
    EXPECT_EQ(SimulatedDrivers::counters(other).created, 0);
    EXPECT_EQ(probeEntries(model), kAvailable);
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 1) << "the device's driver stays";
    EXPECT_EQ(SimulatedDrivers::live(id)->sysHandle(), reinterpret_cast<void*>(0x5E11)) << "the window handle";
    live->close();
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);
    // Closing is enough to lift the restriction; the device object itself still exists here.
    EXPECT_EQ(probeEntries(device(other)), kAvailable);
}

TEST_F(AsioHostApi, AfterAFailedOpenAProbeOfAnotherIdentifierLoadsThatDriver)
{
    DriverSettings s = desk();
    s.failures["createBuffers"] = ASE_NoMemory;
    const CLSID failing = registry.add("Failing", s);
    const CLSID other = registry.add("Other", desk());
    live = create(device(failing));
    ASSERT_TRUE(live);
    EXPECT_THROW(live->open(), base::core::IOException);
    // Had the failed open kept its driver in place, this probe would come back empty, as it does
    // while another device is open.
    EXPECT_EQ(probeEntries(device(other)), kAvailable);
    EXPECT_EQ(SimulatedDrivers::counters(other).created, 1);
}

TEST_F(AsioHostApi, TheControlPanelIsAskedForThenTheDriverIsProbedAgain)
{
    const CLSID id = registry.add("Desk", desk());
    const auto model = device(id);
    recorder.entries.clear();
    host->showDriverConfigurationPanel(model.get());
    EXPECT_EQ(SimulatedDrivers::counters(id).panelRequests, 1);
    // The probe follows the panel request, so settings changed there can reach the model.
    EXPECT_EQ(recorder.entries, kAvailable);
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);

    DriverSettings refusing = desk();
    refusing.failures["controlPanel"] = ASE_NotPresent;
    const CLSID noPanel = registry.add("No Panel", refusing);
    recorder.entries.clear();
    testing::internal::CaptureStdout();
    host->showDriverConfigurationPanel(device(noPanel).get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASIOControlPanel returned error code: Not present\n");
    // A refused panel ends the request: nothing is probed and the model is told nothing.
    EXPECT_TRUE(recorder.entries.empty());
    EXPECT_EQ(SimulatedDrivers::counters(noPanel).alive, 0);
}

TEST_F(AsioHostApi, TheDeviceCopiesTheModelAndRefusesWithoutASelectionOrChannels)
{
    try {
        host->createDevice(0);
        // ADD_FAILURE instead of FAIL, so the rest of the test still runs.
        ADD_FAILURE() << "made a device";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "No ASIO device selected.");
    }
    const CLSID id = registry.add("Desk", desk());
    const auto model = device(id, 96000.0, 512);
    model->setOverrideDriverTimingRaw(true);
    live = create(model);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->getKind(), 4);
    EXPECT_EQ(live->getIdentifier().toStdString(), registry.identifier(id));
    EXPECT_EQ(live->getName().toStdString(), "Desk");
    EXPECT_EQ(live->getSampleRate(), 96000.0);
    EXPECT_EQ(live->getBlockSize(), 512);
    // Known before open, so createDevice has already asked the driver for its channels.
    EXPECT_EQ(live->getOutputChannelCount(), 4);
    EXPECT_EQ(prefs::ASIOIoDevice::current(), live.get());
    live->open();
    live->start();
    // The driver asks for a reset while running; the device passes this on to the restart poster
    // and stays in place until the test stops it.
    SimulatedDrivers::live(id)->sendMessage(kAsioResetRequest, 0);
    EXPECT_EQ(gRestarts.load(), 1) << "the engine restart is requested";
    live->stop();
    live->close();
    // The selected size of 512 is dropped by close and not kept for reuse.
    EXPECT_EQ(live->getBlockSize(), 0) << "asked again at the next open";
    // Released here so that the last check of current() speaks for the failed creation alone.
    live = nullptr;

    DriverSettings s = desk();
    s.failures["getChannels"] = ASE_InvalidMode;
    const CLSID noChannels = registry.add("No Channels", s);
    host->setSelectedAudioDeviceRaw(device(noChannels).get());
    try {
        host->createDevice(0);
        ADD_FAILURE() << "made a device";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "ASIOGetChannels returned error code: Invalid Mode");
    }
    // The exception leaves neither a loaded driver nor a half-made current device behind.
    EXPECT_EQ(SimulatedDrivers::counters(noChannels).alive, 0);
    EXPECT_EQ(prefs::ASIOIoDevice::current(), nullptr);
}

} // namespace
