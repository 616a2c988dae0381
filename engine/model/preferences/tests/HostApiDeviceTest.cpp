// The host interfaces' device side: what the dummy host interface lists,
// probes and makes, what the combined layer wraps around a listing, which
// model device each layer opens, and the filters a model device puts on the
// sizes and rates a back-end reports.

#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/model/preferences/AlsaAudioHostApi.h"
#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/CoreAudioHostApi.h"
#include "engine/model/preferences/DummyAudioHostApi.h"
#include "engine/model/preferences/PulseAudioHostApi.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "zorva_preferences/AudioIoDeviceClass.h"
#include "zorva_preferences/SelectableAudioDeviceState.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "base/core/object/Boxed.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using modeltests::RecordingRecorder;
using zrv::preferences::ZorvaPreferencesModule;
using zrv::preferences_test::preferencesModule;

namespace prefs = zrv::preferences;

// Checks how host interfaces and model devices turn selections and back-end reports into change
// entries and live devices, without any audio hardware. Model devices are filled through raw
// setters and passed to a host interface, which lists, probes or creates; the results are read
// from the recorder, the model or the live device. The recorder hangs on a process-wide lookup,
// installed before a test and cleared after it. Its entries pile up, while the last arguments
// belong to the latest call alone, so they have to be read before anything else is recorded.
RecordingRecorder* gRecorder = nullptr;

class HostApiDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        preferencesModule();
        gRecorder = &recorder;
        // The lookup ignores which object asks, so changes of host interfaces and of model devices
        // land in one list, in the order they were made.
        ostrel::core::setChangeRecorderLookup(
            [](ostrel::core::ModelObject*) -> ostrel::core::ChangeRecorder* { return gRecorder; });
        // The dummy is made last, with the recorder in place, but not loaded; tests that need it
        // loaded do so themselves.
        dummy = makeAs<prefs::DummyAudioHostApi>(preferencesModule()->getDummyAudioHostApiClass());
    }
    void TearDown() override
    {
        ostrel::core::setChangeRecorderLookup(nullptr);
        gRecorder = nullptr;
    }

    // The defaults of 48000 and 256 pass the dummy's format rules unchanged, so a test that does
    // not care about the format sees them again on the live device.
    SmartPtr<prefs::AudioIoDevice> device(const char* identifier, double rate = 48000.0, int32_t size = 256)
    {
        auto made = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
        made->setIdentifierRaw(String(identifier));
        made->setSelectedSampleRateRaw(rate);
        made->setSelectedBlockSizeRaw(size);
        return made;
    }
    // The live device the dummy host interface makes for a selected device.
    SmartPtr<prefs::DummyAudioHostApiIoDevice> created(const SmartPtr<prefs::AudioIoDevice>& selected)
    {
        // createDevice works on the selection, so the selection has to be set first.
        dummy->setSelectedAudioDeviceRaw(selected.get());
        SmartPtr<engine::IoDevice> live(dummy->createDevice(0));
        auto* typed = dynamic_cast<prefs::DummyAudioHostApiIoDevice*>(live.get());
        // ASSERT_NE cannot be used in a function that returns a value, so a wrong type is noted
        // here and callers check the result for null again.
        EXPECT_NE(typed, nullptr);
        return SmartPtr<prefs::DummyAudioHostApiIoDevice>(typed);
    }

    RecordingRecorder recorder;
    SmartPtr<prefs::DummyAudioHostApi> dummy;
};

// Null when the argument is not a vector of exactly this element type, which is why callers check
// before they read; an index past the end throws std::out_of_range.
template <typename T>
const base::core::Vector<T>* vectorAt(const RecordingRecorder& recorder, size_t i)
{
    return dynamic_cast<const base::core::Vector<T>*>(recorder.lastArguments.at(i).get());
}

TEST_F(HostApiDevices, TheDummyListsItsThirteenDevicesBetweenOneBeginAndOneFinish)
{
    dummy->askEngineToListSelectableDevices();
    // Before load a request to list is dropped without even a begin call, so the entries compared
    // below stem from the second request alone.
    EXPECT_TRUE(recorder.entries.empty()) << "not loaded";
    dummy->load();
    dummy->askEngineToListSelectableDevices();
    std::vector<std::string> expected{"call 5646 0"};
    expected.insert(expected.end(), 13, "call 5647 6");
    expected.emplace_back("call 5659 0");
    EXPECT_EQ(recorder.entries, expected);

    // The rows in order, each with the active state and empty parent fields.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Real-Time", "real-time"},
        {"4X Real-Time", "real-time-4x"},
        {"Testing", "testing"},
        {"Error On Open", "error-on-open"},
        {"Error On Start Processing", "error-on-start-processing"},
        {"2x2", "IO2x2"},
        {"4x4", "IO4x4"},
        {"6x6", "IO6x6"},
        {"8x8", "IO8x8"},
        {"10x10", "IO10x10"},
        {"12x12", "IO12x12"},
        {"12x16", "IO12x16"},
        {"14x14", "IO14x14"}};
    // 13 rows plus begin and finish.
    ASSERT_EQ(recorder.allArguments.size(), 15u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Skips the begin call, so row 0 is found at index 1.
        const auto& arguments = recorder.allArguments[i + 1];
        ASSERT_EQ(arguments.size(), 6u);
        auto text = [&](size_t k) {
            return dynamic_cast<base::core::Value<String>*>(arguments[k].get())->getValue().toStdString();
        };
        EXPECT_EQ(text(0), rows[i].first);
        EXPECT_EQ(text(1), rows[i].second);
        // Compared by address, as the state is a shared enum value.
        EXPECT_EQ(arguments[2].get(), prefs::SelectableAudioDeviceState::active());
        EXPECT_EQ(text(3), "");
        EXPECT_EQ(text(4), "");
        EXPECT_EQ(text(5), "");
    }
}

TEST_F(HostApiDevices, ListingsWithoutDevicesStillBeginAndFinish)
{
    const auto alsa = makeAs<prefs::AlsaAudioHostApi>(preferencesModule()->getAlsaAudioHostApiClass());
    // Called directly, so neither loading nor the request handler plays a part: begin and finish
    // come from the listing itself.
    alsa->listDevices();
    EXPECT_EQ(recorder.entries, (std::vector<std::string>{"call 5646 0", "call 5659 0"}));
}

TEST_F(HostApiDevices, TheDummyProbeReportsTheTablesCountsAndFixedCapabilities)
{
    struct Case {
        const char* identifier;
        int32_t inputs, outputs;
    };
    // 12x16 is the one uneven pair and would expose swapped counts. An unknown identifier falls
    // back to 16x16, and so does "io12x16", because the match is case-sensitive.
    for (const Case c : {Case{"IO12x16", 12, 16}, Case{"IO2x2", 2, 2}, Case{"real-time", 16, 16},
                         Case{"no-such-device", 16, 16}, Case{"io12x16", 16, 16}}) {
        SCOPED_TRACE(c.identifier);
        recorder.entries.clear();
        const auto model = device(c.identifier);
        dummy->updateDeviceMetadata(model.get()); // the handler of update_device_metadata
        // The dummy sends its rates first and its block-size range last, and both latencies are 0.
        EXPECT_EQ(recorder.entries, (std::vector<std::string>{"call 5664 1", "int32 3471 " + std::to_string(c.inputs),
                                                              "int32 3472 " + std::to_string(c.outputs), "int32 5761 0",
                                                              "int32 5762 0", "call 5653 5"}));
        // The counts are also stored in the model, not just sent out.
        EXPECT_EQ(model->getInputCount(), c.inputs);
        EXPECT_EQ(model->getOutputCount(), c.outputs);
    }
    // The block-size range of the last probe: 256 preferred, 8 .. 2048 by 1.
    auto intAt = [&](size_t i) { return dynamic_cast<base::core::Int32*>(recorder.lastArguments[i].get()); };
    // The block-size call closes the probe, so the last arguments are still its own; any change
    // recorded in between would replace them.
    ASSERT_NE(intAt(0), nullptr);
    EXPECT_EQ(intAt(0)->getValue(), 256);
    EXPECT_EQ(intAt(1)->getValue(), 8);
    EXPECT_EQ(intAt(2)->getValue(), 2048);
    EXPECT_EQ(intAt(3)->getValue(), 1);

    // The rates the probe reports, all twelve through the filter.
    recorder.entries.clear();
    const auto model = device("testing");
    // Feeds the filter directly, since the probe's own rate call is no longer the last one
    // recorded.
    model->setSupportedSampleRates({44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0,
                                    705600.0, 768000.0, 1411200.0, 1536000.0});
    ASSERT_NE(vectorAt<double>(recorder, 0), nullptr);
    EXPECT_EQ(vectorAt<double>(recorder, 0)->getValues().size(), 12u) << "all twelve pass the filter";
}

TEST_F(HostApiDevices, TheDummyMakesTheSelectedDevicesKind)
{
    dummy->setSelectedAudioDeviceRaw(nullptr);
    try {
        // Held in a smart pointer so that a device made by mistake is released before the test
        // fails.
        SmartPtr<engine::IoDevice> none(dummy->createDevice(0));
        FAIL() << "a device without a selection";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage(), String("No device selected."));
    }

    struct Case {
        const char* identifier;
        bool realTime;
        double speed;
    };
    // Only the two exact real-time identifiers run in real time. "Real-Time" is the name shown in
    // the listing, not an identifier, and gets the default: not real time, speed 1.
    for (const Case c : {Case{"real-time", true, 1.0}, Case{"real-time-4x", true, 4.0}, Case{"testing", false, 1.0},
                         Case{"IO12x16", false, 1.0}, Case{"Real-Time", false, 1.0}}) {
        SCOPED_TRACE(c.identifier);
        const auto live = created(device(c.identifier));
        ASSERT_NE(live.get(), nullptr);
        EXPECT_EQ(live->isRealTime(), c.realTime);
        EXPECT_EQ(live->getSpeed(), c.speed);
        // For IO12x16 the probe reports 12 and 16 channels, yet the live device has 16 on both
        // sides.
        EXPECT_EQ(live->getInputChannelCount(), 16) << "the engine sees 16 whatever the model shows";
        EXPECT_EQ(live->getOutputChannelCount(), 16);
        live->open();
        EXPECT_TRUE(live->isOpen());
    }

    // Creation succeeds for both error devices; the error waits for the step named in the
    // identifier.
    const auto onOpen = created(device("error-on-open"));
    EXPECT_THROW(onOpen->open(), base::core::IOException);
    const auto onStart = created(device("error-on-start-processing"));
    // Outside the EXPECT_THROW, so an exception from open fails the test instead of passing for
    // the expected one.
    onStart->open();
    EXPECT_THROW(onStart->start(), base::core::IOException);
}

// Rate and size are corrected independently. 44100.9 loses its fraction and becomes 44100, while
// 22050 and 0 are lifted to 44100. Size 16 is kept, but 8 becomes 256, so a size that is too small
// gets the default and not the nearest allowed value.
TEST_F(HostApiDevices, TheSelectedFormatIsTruncatedAndRaisedToTheDummysFloor)
{
    struct Case {
        double rate;
        int32_t size;
        double deviceRate;
        int32_t deviceSize;
    };
    // Neither NaN nor 1e12 has an int32_t value, and converting such a double is undefined in C++;
    // both must end at 44100.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c :
         {Case{22050.0, 8, 44100.0, 256}, Case{0.0, 16, 44100.0, 16}, Case{44100.9, 480, 44100.0, 480},
          Case{48000.0, 256, 48000.0, 256}, Case{nan, 256, 44100.0, 256}, Case{1e12, 256, 44100.0, 256}}) {
        SCOPED_TRACE(c.rate);
        const auto live = created(device("testing", c.rate, c.size));
        ASSERT_NE(live.get(), nullptr);
        EXPECT_EQ(live->getSampleRate(), c.deviceRate);
        EXPECT_EQ(live->getBlockSize(), c.deviceSize);
    }
}

TEST_F(HostApiDevices, EachLayerOpensItsOwnModelDevice)
{
    const auto selected = device("testing");
    dummy->setSelectedAudioDeviceRaw(selected.get());
    EXPECT_EQ(dummy->getSelectedDevice(), selected.get());

    const auto wasapi = makeAs<prefs::WasapiAudioHostApi>(preferencesModule()->getWasapiAudioHostApiClass());
    const auto input = device("in");
    // With both directions selected, the output device is the one to open; the input is set only
    // to prove that it is not chosen.
    wasapi->setSelectedAudioInputDeviceRaw(input.get());
    wasapi->setSelectedAudioOutputDeviceRaw(selected.get());
    EXPECT_EQ(wasapi->getSelectedDevice(), selected.get());

    const auto pulse = makeAs<prefs::PulseAudioHostApi>(preferencesModule()->getPulseAudioHostApiClass());
    // Without a selection the getter returns null and does not throw.
    EXPECT_EQ(pulse->getSelectedDevice(), nullptr);

    // The host interfaces that never run here make no device.
    const auto alsa = makeAs<prefs::AlsaAudioHostApi>(preferencesModule()->getAlsaAudioHostApiClass());
    alsa->setSelectedAudioDeviceRaw(selected.get());
    // Null despite a selection, so the missing device does not come from a missing choice.
    EXPECT_EQ(alsa->createDevice(0), nullptr);
    // No selection here, yet the answer is null, where the dummy throws for the same state.
    EXPECT_EQ(makeAs<prefs::CoreAudioHostApi>(preferencesModule()->getCoreAudioHostApiClass())->createDevice(0),
              nullptr);
    EXPECT_EQ(pulse->createDevice(0), nullptr);
}

TEST_F(HostApiDevices, ReportedSizesAndRatesAreFilteredBeforeTheyGoOut)
{
    const auto model = device("testing");
    struct Case {
        std::vector<int32_t> sizes;
        int32_t preferred;
        std::vector<int32_t> kept;
        int32_t keptPreferred;
    };
    // Sizes outside the accepted range are dropped: of 16, 64 and 3000 only 64 stays. A preferred
    // size that is not among those kept is replaced: 3000 by 64, the only one left, and 100 by
    // 256, which the list contains. With nothing left the preferred size is still 256.
    for (const Case& c : {Case{{16, 64, 3000}, 3000, {64}, 64},
                          Case{{128, 256, 512, 1024}, 100, {128, 256, 512, 1024}, 256}, Case{{}, 7, {}, 256}}) {
        SCOPED_TRACE(c.preferred);
        recorder.entries.clear();
        model->setSupportedBlockSizes(c.preferred, c.sizes);
        // The call goes out even when no size is left, with an empty vector.
        ASSERT_EQ(recorder.entries, std::vector<std::string>{"call 5663 2"});
        auto* preferred = dynamic_cast<base::core::Int32*>(recorder.lastArguments.at(0).get());
        ASSERT_NE(preferred, nullptr);
        EXPECT_EQ(preferred->getValue(), c.keptPreferred);
        ASSERT_NE(vectorAt<int32_t>(recorder, 1), nullptr);
        EXPECT_EQ(vectorAt<int32_t>(recorder, 1)->getValues(), c.kept);
    }
    recorder.entries.clear();
    model->setSupportedSampleRates({22050.0, 44100.0, 96000.0, 0.0});
    ASSERT_EQ(recorder.entries, std::vector<std::string>{"call 5664 1"});
    // 22050 is dropped while 0 passes, so the filter is not a plain lower bound; the order of the
    // rest is kept.
    EXPECT_EQ(vectorAt<double>(recorder, 0)->getValues(), (std::vector<double>{44100.0, 96000.0, 0.0}));
}

} // namespace
