// The preferences model's objects: what reading leaves in them, what cannot
// be made or changed, what the back-ends' setters and senders record (held
// by a recorder of our own at the seam the client link fills), and the
// hand-written engine classes against test doubles of the engine: the
// audio-system load of the containing engine configuration and the live
// device that observes a model device.

#include "engine/io/audio/AudioDeviceObserver.h"
#include "engine/model/preferences/AlsaAudioHostApi.h"
#include "engine/model/preferences/AsioAudioHostApi.h"
#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/AudioPreferences.h"
#include "engine/model/preferences/ConnectableAudioIoDevice.h"
#include "engine/model/preferences/CoreAudioHostApi.h"
#include "engine/model/preferences/DummyAudioHostApi.h"
#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/MidiPreferences.h"
#include "engine/model/preferences/PulseAudioHostApi.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"
#include "engine/model/preferences/tests/model/RecordingObserver.h"
#include "engine/model/preferences/tests/model/TestEngineConfiguration.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"
#include "engine/nodes/hardware/HardwareMappingNodes.h"

#include "testing/peer/Documents.h"

#include "zorva_preferences/AsioAudioHostApiClass.h"
#include "zorva_preferences/AudioBusClass.h"
#include "zorva_preferences/AudioHostApiClass.h"
#include "zorva_preferences/AudioIoDeviceClass.h"
#include "zorva_preferences/AudioIoDeviceConnection.h"
#include "zorva_preferences/AudioIoDeviceConnectionClass.h"
#include "zorva_preferences/AudioIoDeviceConnectionState.h"
#include "zorva_preferences/ControllerTakeOverMode.h"
#include "zorva_preferences/IoDeviceClass.h"
#include "zorva_preferences/JackAudioHostApiClass.h"
#include "zorva_preferences/JackAudioIoDevice.h"
#include "zorva_preferences/MidiOutputDeviceSettings.h"
#include "zorva_preferences/MidiOutputDeviceSettingsClass.h"
#include "zorva_preferences/Preferences.h"
#include "zorva_preferences/PreferencesAudioBusType.h"
#include "zorva_preferences/SelectableAudioDeviceInfoClass.h"
#include "zorva_preferences/SelectableAudioDeviceState.h"
#include "zorva_preferences/SelectedUsbDeviceInfo.h"
#include "zorva_preferences/SeparatedAudioHostApiClass.h"
#include "zorva_preferences/SingletonAudioHostApiClass.h"
#include "zorva_preferences/UserDefinedAudioBus.h"
#include "zorva_preferences/UserDefinedAudioBusClass.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"
#include "zorva_preferences_test/ZorvaPreferencesTestModule.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/seams/ChangeRecorder.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using modeltests::RecordingRecorder;
using ostrel::core::ClassDefinition;
using ostrel::core::ModelObject;
using zrv::preferences::ZorvaPreferencesModule;
using zrv::preferences_test::preferencesModule;
using zrv::preferences_test::TestEngineConfiguration;
using zrv::preferences_test::testModel;

namespace prefs = zrv::preferences;

// Parses one object's text against the test model and returns it as the base type, so callers cast
// to the engine class they expect. Nothing is caught here: a reader's exception reaches the test,
// which the refusal cases depend on.
SmartPtr<ModelObject> readJSON(const std::string& text) { return standin::readJSON(text, testModel()); }

// One object's JSON text with the given members.
std::string object(const char* cls, const std::string& members, int id = 1)
{
    // Member ids are part of the text, as in "output_count(3472)". The id defaults to 1 for an
    // outer object; an object nested in its members is given another one, 2 in the cases below, so
    // that the two stay distinct. With empty members the data block is still written, just without
    // content.
    return "{ class : \"zorva_preferences." + std::string(cls) + "\", object_id : " + std::to_string(id) +
           ", data : { " + members + " } }";
}

// Written without a trailing comma: a case that adds a member starts its own text with ", ", while
// a case that wants the plain device uses the string as it is.
const std::string kDevice = R"j("name(3431)" : "Main", "input_count(3471)" : 2, "output_count(3472)" : 8)j";

// ---- reading --------------------------------------------------------------------

TEST(PreferencesReading, MembersLeftOutTakeTheirDefaults)
{
    // The check is a void lambda, so a failing ASSERT inside it leaves only that lambda; the loop
    // below then goes on with the next case.
    struct Case {
        const char* name;
        std::string json;
        std::function<void(ModelObject*)> check;
    };
    // Most texts give few members, and each check then reads the ones left out. The casts to the
    // engine class come first because the getters belong to that class, and a null there must stop
    // the check before it is dereferenced.
    const std::vector<Case> cases = {
        {"host interface and its device",
         object("pulse_audio_host_api(1860)",
                R"j("name(3513)" : "Pulse", "audio_device(5482)" : )j" + object("audio_io_device(724)", kDevice, 2)),
         [](ModelObject* o) {
             auto* api = dynamic_cast<prefs::PulseAudioHostApi*>(o);
             ASSERT_NE(api, nullptr);
             EXPECT_EQ(api->getAutomaticBlockSize(), 256);
             EXPECT_EQ(api->getAutomaticSampleRate(), 44100.0);
             EXPECT_EQ(api->getErrorMessage(), String(""));
             prefs::AudioIoDevice* device = api->getAudioDevice();
             ASSERT_NE(device, nullptr);
             // The device was nested in the host interface's text; reading has to set the parent
             // link as well as the child pointer.
             EXPECT_EQ(device->getParent(), api);
             EXPECT_EQ(device->getIdentifier(), String(""));
             // Preferred and selected block size have different defaults: 256 for the preferred
             // one, 0 for the selected one, so neither can stand in for the other.
             EXPECT_EQ(device->getPreferredBlockSize(), 256);
             EXPECT_EQ(device->getSelectedSampleRate(), 0.0);
             EXPECT_EQ(device->getSelectedBlockSize(), 0);
             EXPECT_EQ(device->getRecordingCorrectionOffset(), 0);
             EXPECT_EQ(device->getActiveInputLatency(), 0);
             EXPECT_EQ(device->getActiveOutputLatency(), 0);
             // One expectation over the OR of five flags: a single true one fails it, though the
             // message will not say which.
             EXPECT_FALSE(device->getHasAudioOutputDevices() || device->getSoloAsCue() || device->getMonoPreview() ||
                          device->getWantsPowerOfTwoBlockSize() || device->getOverrideDriverTiming());
             EXPECT_EQ(device->getCueAndPreviewDestination(), nullptr);
         }},
        {"WASAPI", object("wasapi_audio_host_api(1244)", R"j("name(3513)" : "WASAPI")j"),
         [](ModelObject* o) {
             auto* api = dynamic_cast<prefs::WasapiAudioHostApi*>(o);
             ASSERT_NE(api, nullptr);
             // A default of true is worth its own check, because an object that was merely zeroed
             // would answer false here.
             EXPECT_TRUE(api->getAlwaysUseDefaultDevice());
             EXPECT_FALSE(api->getExclusiveMode() || api->getHasAudioclient3Interface() ||
                          api->getIsSelectedAudioInputDeviceMissing());
             EXPECT_EQ(api->getSelectedAudioInputDevice(), nullptr);
         }},
        {"JACK, its device without channel counts",
         object("jack_audio_host_api(1496)", R"j("name(3513)" : "JACK", "audio_device(5482)" : )j" +
                                                 object("jack_audio_io_device(1620)", R"j("name(3431)" : "jack")j", 2)),
         [](ModelObject* o) {
             auto* api = dynamic_cast<prefs::JackAudioHostApi*>(o);
             ASSERT_NE(api, nullptr);
             EXPECT_TRUE(api->getShouldBeTransportSyncMaster());
             EXPECT_FALSE(api->getIsJackInstalled() || api->getIsConnectedToJack());
             // The cast shows that the nested text's class, not just the relationship, decides
             // which device is made. This device reads without channel counts, whereas
             // audio_io_device is refused without its input count in the next test.
             auto* device = dynamic_cast<prefs::JackAudioIoDevice*>(api->getAudioDevice());
             ASSERT_NE(device, nullptr);
             EXPECT_EQ(device->getAudioInputConnectionCount(), 0u);
         }},
        {"connection without its state",
         object("audio_io_device_connection(1617)",
                R"j("channel(5794)" : 3, "client_name(5823)" : "system", "port_name(5795)" : "playback_4")j"),
         [](ModelObject* o) {
             auto* connection = dynamic_cast<prefs::AudioIoDeviceConnection*>(o);
             ASSERT_NE(connection, nullptr);
             // Enum values are shared objects compared by pointer, so a missing state must come
             // out as the very object not_connected() returns, not as null.
             EXPECT_EQ(connection->getConnectionState(), prefs::AudioIoDeviceConnectionState::not_connected());
         }},
        {"MIDI output settings with only a name",
         object("midi_output_device_settings(1956)", R"j("name(6982)" : "Out")j"),
         [](ModelObject* o) {
             auto* settings = dynamic_cast<prefs::MidiOutputDeviceSettings*>(o);
             ASSERT_NE(settings, nullptr);
             // Start/stop is the one switch here that defaults to on; the three in the next
             // expectation default to off.
             EXPECT_TRUE(settings->getEnableMidiClockStartStop());
             EXPECT_FALSE(settings->getEnableMidiClock() || settings->getEnableMidiTimecode() ||
                          settings->getEnableMidiSongPositionPointer());
             EXPECT_EQ(settings->getOffsetMs(), 0.0);
         }},
        {"USB device without a serial number",
         object("selected_usb_device_info(3350)",
                R"j("vendor_id(9903)" : 4661, "product_id(9904)" : 1, "instance_index(9906)" : 0)j"),
         [](ModelObject* o) {
             auto* usb = dynamic_cast<prefs::SelectedUsbDeviceInfo*>(o);
             ASSERT_NE(usb, nullptr);
             EXPECT_EQ(usb->getSerialNumber(), String(""));
             // A member that was given is checked beside the default, to show that filling in the
             // missing serial number leaves its neighbours alone.
             EXPECT_EQ(usb->getVendorId(), 4661);
         }},
        {"bus with only its required members",
         object("user_defined_audio_bus(725)", R"j("name(3417)" : "In", "bus_type(3418)" : 1,
                "channel_mapping(3419)" : { type : "byte[]", data : [0, 1] })j"),
         [](ModelObject* o) {
             auto* bus = dynamic_cast<prefs::UserDefinedAudioBus*>(o);
             ASSERT_NE(bus, nullptr);
             // The number 1 in the text has to resolve to the stereo value object. The next test
             // gives 2 for the same member and expects a refusal.
             EXPECT_EQ(bus->getBusType(), prefs::PreferencesAudioBusType::stereo());
             EXPECT_EQ(bus->getChannelMapping(), (std::vector<int8_t>{0, 1}));
             EXPECT_FALSE(bus->getUseForMonitoring());
         }},
    };
    // The smart pointer is declared outside the macro so that it outlives it and keeps the object
    // alive while the check works on the raw pointer. The ASSERT ends the whole test on a throw,
    // since the check would otherwise be handed null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<ModelObject> read;
        ASSERT_NO_THROW(read = readJSON(c.json));
        c.check(read.get());
    }
}

// EXPECT_THROW needs its exception type at compile time, so a table row cannot hold the type
// itself. This wraps it in a function that can be stored. The expectation fails both when nothing
// is thrown and when an unrelated type is.
template <typename E>
std::function<void(const std::string&)> refuses()
{
    return [](const std::string& json) { EXPECT_THROW(readJSON(json), E); };
}

// Covers three different refusals: a required member left out, a number outside its range and an
// enum number without a value. Each case names the exact exception, so a text refused for the
// wrong reason fails too.
TEST(PreferencesReading, RequiredAndOutOfRangeMembersAreRefused)
{
    struct Case {
        const char* name;
        std::string json;
        std::function<void(const std::string&)> read;
    };
    // Wraps members as an audio_io_device, so the rows show just the members that matter to them.
    const auto device = [](const std::string& members) { return object("audio_io_device(724)", members); };
    // A row leaves out or spoils one member and keeps the other required ones, so that the
    // expected exception can come from that member alone. The offsets 2049 and -2049 lie one step
    // outside the limits tried at the end.
    const std::vector<Case> cases = {
        {"device without name", device(R"j("input_count(3471)" : 2, "output_count(3472)" : 2)j"),
         refuses<ostrel::core::MissingPropertyException>()},
        {"device without input count", device(R"j("name(3431)" : "A", "output_count(3472)" : 2)j"),
         refuses<ostrel::core::MissingPropertyException>()},
        {"offset 2049", device(kDevice + R"j(, "recording_correction_offset(5327)" : 2049)j"),
         refuses<ostrel::core::ValueOutOfRangeException>()},
        {"offset -2049", device(kDevice + R"j(, "recording_correction_offset(5327)" : -2049)j"),
         refuses<ostrel::core::ValueOutOfRangeException>()},
        {"bus without its type",
         object("user_defined_audio_bus(725)",
                R"j("name(3417)" : "In", "channel_mapping(3419)" : { type : "byte[]", data : [] })j"),
         refuses<ostrel::core::MissingPropertyException>()},
        {"bus of an unknown type", object("user_defined_audio_bus(725)", R"j("name(3417)" : "In", "bus_type(3418)" : 2,
                "channel_mapping(3419)" : { type : "byte[]", data : [] })j"),
         refuses<ostrel::core::UnknownEnumValueException>()},
        {"USB device without vendor",
         object("selected_usb_device_info(3350)", R"j("product_id(9904)" : 1, "instance_index(9906)" : 0)j"),
         refuses<ostrel::core::MissingPropertyException>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.read(c.json);
    }
    // The limits themselves are accepted: -2048 and 2048 read back unchanged, while -2049 and 2049
    // were refused above. Together the four values fix the range as closed at both ends.
    for (int32_t offset : {-2048, 2048}) {
        const SmartPtr<ModelObject> read =
            readJSON(device(kDevice + R"j(, "recording_correction_offset(5327)" : )j" + std::to_string(offset)));
        // The static cast relies on the text naming audio_io_device as its class; a change of the
        // helper above must keep that true.
        EXPECT_EQ(static_cast<prefs::AudioIoDevice*>(read.get())->getRecordingCorrectionOffset(), offset);
    }
}

// ---- what cannot be made or changed ---------------------------------------------

TEST(PreferencesDeathTest, TheAbstractClassesMakeNoInstances)
{
    // The keys are plain names without the ids used in the JSON texts, which is the form
    // findClassByName is given throughout these tests.
    for (const char* key :
         {"io_device", "audio_host_api", "singleton_audio_host_api", "connectable_audio_host_api",
          "combined_audio_host_api", "separated_audio_host_api", "audio_bus", "selected_hardware_device_info"}) {
        SCOPED_TRACE(key);
        ClassDefinition* cls = preferencesModule()->findClassByName(key);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->isAbstract());
        // The statement runs in a child process, so the loop goes on in the parent after the child
        // has ended. The text is matched against the child's error output, which means that ending
        // for another reason does not pass.
        EXPECT_DEATH(cls->createInstance(), "Cannot allocate an instance of a class that is abstract");
    }
}

// Each concrete class makes its own engine class, and that object answers
// its own class: a connectable device is one, with both connection lists.
TEST(PreferencesObjects, ConcreteClassesMakeTheirEngineClasses)
{
    // As with the exception types, the target of a dynamic_cast must be known at compile time, so
    // a row carries the cast as a function.
    struct Case {
        const char* key;
        std::function<bool(ModelObject*)> isEngineClass;
    };
    const std::vector<Case> cases = {
        {"connectable_audio_io_device",
         [](ModelObject* o) { return dynamic_cast<prefs::ConnectableAudioIoDevice*>(o) != nullptr; }},
        {"jack_audio_io_device", [](ModelObject* o) { return dynamic_cast<prefs::JackAudioIoDevice*>(o) != nullptr; }},
        {"audio_io_device", [](ModelObject* o) { return dynamic_cast<prefs::AudioIoDevice*>(o) != nullptr; }},
        {"pulse_audio_host_api", [](ModelObject* o) { return dynamic_cast<prefs::PulseAudioHostApi*>(o) != nullptr; }},
        {"audio_preferences", [](ModelObject* o) { return dynamic_cast<prefs::AudioPreferences*>(o) != nullptr; }},
        {"midi_preferences", [](ModelObject* o) { return dynamic_cast<prefs::MidiPreferences*>(o) != nullptr; }},
        {"user_defined_audio_bus",
         [](ModelObject* o) { return dynamic_cast<prefs::UserDefinedAudioBus*>(o) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ClassDefinition* cls = preferencesModule()->findClassByName(c.key);
        // Asking for the base type keeps the helper from deciding the outcome: which engine class
        // was made is left to the row's own cast.
        const auto made = makeAs<ModelObject>(cls);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(c.isEngineClass(made.get()));
        // A cast would also succeed for a derived class. Comparing the class definition settles
        // that the object belongs to the class that was asked to make it.
        EXPECT_EQ(made->getClassDefinition(), cls);
    }
    // The output connection list is used here, not just the type: a connection inserted at index 0
    // has to be the same object when read back from index 0.
    const auto connectable =
        makeAs<prefs::ConnectableAudioIoDevice>(preferencesModule()->getConnectableAudioIoDeviceClass());
    const auto connection =
        makeAs<prefs::AudioIoDeviceConnection>(preferencesModule()->getAudioIoDeviceConnectionClass());
    connectable->insertAudioOutputConnection(connection.get(), 0);
    EXPECT_EQ(connectable->getAudioOutputConnection(0), connection.get());
}

// Whether the link applies a change of the member; null when it is neither
// an attribute nor a relationship.
std::optional<bool> acceptsChanges(ostrel::core::MemberDefinition* member)
{
    // Attributes and relationships each have their own acceptsChanges, so the member is tried as
    // one and then as the other. A null member also ends in the empty result, because a
    // dynamic_cast of null gives null.
    if (auto* attribute = dynamic_cast<ostrel::core::AttributeDefinition*>(member))
        return attribute->acceptsChanges();
    if (auto* relationship = dynamic_cast<ostrel::core::RelationshipDefinition*>(member))
        return relationship->acceptsChanges();
    return std::nullopt;
}

// Asks the definitions instead of attempting a change, which would end the process. The attempts
// themselves are made in the death tests that follow.
TEST(PreferencesObjects, FixedMembersRefuseChangesFromEitherSide)
{
    // A member is looked up on the class named beside it, often an abstract one: bus_type on the
    // audio bus class, for example, and audio_device on the singleton host interface class.
    const std::vector<std::pair<ClassDefinition*, const char*>> fixed = {
        {preferencesModule()->getIoDeviceClass(), "name"},
        {preferencesModule()->getAudioIoDeviceConnectionClass(), "channel"},
        {preferencesModule()->getAudioIoDeviceConnectionClass(), "client_name"},
        {preferencesModule()->getAudioIoDeviceConnectionClass(), "port_name"},
        {preferencesModule()->getSelectableAudioDeviceInfoClass(), "identifier"},
        {preferencesModule()->getMidiOutputDeviceSettingsClass(), "name"},
        {preferencesModule()->getAudioBusClass(), "bus_type"},
        {preferencesModule()->getSingletonAudioHostApiClass(), "audio_device"},
    };
    for (const auto& [cls, key] : fixed) {
        SCOPED_TRACE(cls->getName().toStdString() + "." + key);
        // An empty optional equals neither false nor true. A key that led to something other than
        // an attribute or a relationship would therefore fail here and not pass as a refusal.
        EXPECT_EQ(acceptsChanges(cls->findMember(key)), false);
    }
    // The counterpart, so that a definition that refused everything would not pass. A key alone
    // does not decide: "name" is fixed on an I/O device but open to change on a host interface and
    // on a bus.
    for (const auto& [cls, key] : std::vector<std::pair<ClassDefinition*, const char*>>{
             {preferencesModule()->getAudioHostApiClass(), "name"},
             {preferencesModule()->getAudioBusClass(), "name"},
             {preferencesModule()->getIoDeviceClass(), "identifier"}}) {
        EXPECT_EQ(acceptsChanges(cls->findMember(key)), true) << key;
    }
}

// Tries both ways in: applyChange for a change that arrives, setAndRecord for one the engine
// makes. Each attempt dies in a child process, so the objects in the parent are untouched and the
// device can be used again as an argument further down.
TEST(PreferencesDeathTest, AChangeOfAFixedMemberEndsTheProcess)
{
    const auto device = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
    EXPECT_DEATH(
        preferencesModule()->getIoDeviceClass()->getNameAttributeDefinition()->applyChange(device.get(), String("B")),
        "The value of the name attribute cannot be changed");
    const auto connection =
        makeAs<prefs::AudioIoDeviceConnection>(preferencesModule()->getAudioIoDeviceConnectionClass());
    EXPECT_DEATH(preferencesModule()->getAudioIoDeviceConnectionClass()->getPortNameAttributeDefinition()->setAndRecord(
                     connection.get(), String("p")),
                 "The value of the port_name attribute cannot be changed");
    const auto pulse = makeAs<prefs::PulseAudioHostApi>(preferencesModule()->getPulseAudioHostApiClass());
    // The definition comes from the singleton host interface class and is used on a PulseAudio
    // object. A relationship refuses with wording of its own, unlike the attributes around it.
    EXPECT_DEATH(
        preferencesModule()->getSingletonAudioHostApiClass()->getAudioDeviceRelationshipDefinition()->setAndRecord(
            pulse.get(), device.get()),
        "audio_device is not settable");
    // JACK's class has its own definition of audio_device, separate from the singleton one just
    // tried, so its refusal has to be shown separately.
    const auto jack = makeAs<prefs::JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
    const auto jackDevice = makeAs<prefs::JackAudioIoDevice>(preferencesModule()->getJackAudioIoDeviceClass());
    EXPECT_DEATH(preferencesModule()->getJackAudioHostApiClass()->getAudioDeviceRelationshipDefinition()->setAndRecord(
                     jack.get(), jackDevice.get()),
                 "audio_device is not settable");
    // The bus is a user-defined one because audio_bus, whose definition is used, is abstract and
    // makes no instances.
    const auto bus = makeAs<prefs::UserDefinedAudioBus>(preferencesModule()->getUserDefinedAudioBusClass());
    EXPECT_DEATH(preferencesModule()->getAudioBusClass()->getBusTypeAttributeDefinition()->applyChange(
                     bus.get(), prefs::PreferencesAudioBusType::stereo()),
                 "The value of the bus_type attribute cannot be changed");
}

// Applied only: the user interface's changes are stored, an engine set
// through the definition is a broken contract.
TEST(PreferencesDeathTest, AppliedOnlyMembersRefuseTheEnginesSet)
{
    const auto device = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
    const auto wasapi = makeAs<prefs::WasapiAudioHostApi>(preferencesModule()->getWasapiAudioHostApiClass());
    // The row holds raw pointers to objects owned by the two locals above, and its getter captures
    // those locals by reference, so both must outlive the table.
    struct Case {
        const char* key;
        ModelObject* object;
        ostrel::core::BoolAttributeDefinition* definition;
        std::function<bool()> stored;
    };
    // The two missing-device flags are defined on the separated host interface class; the WASAPI
    // object serves as a concrete instance of it.
    auto* separated = preferencesModule()->getSeparatedAudioHostApiClass();
    const std::vector<Case> cases = {
        {"has_audio_output_devices", device.get(),
         preferencesModule()->getAudioIoDeviceClass()->getHasAudioOutputDevicesAttributeDefinition(),
         [&] { return device->getHasAudioOutputDevices(); }},
        {"is_selected_audio_input_device_missing", wasapi.get(),
         separated->getIsSelectedAudioInputDeviceMissingAttributeDefinition(),
         [&] { return wasapi->getIsSelectedAudioInputDeviceMissing(); }},
        {"is_selected_audio_output_device_missing", wasapi.get(),
         separated->getIsSelectedAudioOutputDeviceMissingAttributeDefinition(),
         [&] { return wasapi->getIsSelectedAudioOutputDeviceMissing(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The apply comes first and must leave true behind. The engine's set of false then runs in
        // the child process, on the child's copy, so it cannot disturb the parent's object.
        c.definition->applyChange(c.object, true);
        EXPECT_TRUE(c.stored());
        EXPECT_DEATH(c.definition->setAndRecord(c.object, false),
                     std::string("The value of the ") + c.key + " attribute cannot be changed");
    }
}

// A bus's channel mapping takes new bytes of another length and of the
// same length with other content.
TEST(PreferencesObjects, AChannelMappingTakesBytesThatDifferInLengthOrContent)
{
    const auto bus = makeAs<prefs::UserDefinedAudioBus>(preferencesModule()->getUserDefinedAudioBusClass());
    auto* mapping = preferencesModule()->getAudioBusClass()->getChannelMappingAttributeDefinition();
    // The order matters, since each value is applied over the one before it: {0, 1} twice repeats
    // the stored bytes, {1, 0} keeps the length and changes the content, {1} is shorter, and the
    // empty list has to replace a non-empty one.
    for (const std::vector<int8_t>& bytes :
         {std::vector<int8_t>{0, 1}, std::vector<int8_t>{0, 1}, std::vector<int8_t>{1, 0}, std::vector<int8_t>{1},
          std::vector<int8_t>{}}) {
        mapping->applyChange(bus.get(), bytes);
        EXPECT_EQ(bus->getChannelMapping(), bytes);
    }
}

// ---- the take-over setting ------------------------------------------------------

TEST(MidiPreferences, PublishesTheTakeOverModeOnReadAndOnEveryApply)
{
    // The hardware mappings' setting as the process starts with it, put back
    // however the test ends.
    struct Restore {
        // The mode is held outside the preferences objects and would outlive this test. The last
        // step leaves it at 3, which later tests in the same process would otherwise start with. A
        // destructor also runs when an ASSERT returns early.
        ~Restore() { zrv::core::setControllerTakeOverMode(zrv::core::take_over::kCatch); }
    } restore;
    // The data block is empty, so the published 1 comes from the member's default: reading
    // publishes even when the text does not mention the mode.
    const SmartPtr<ModelObject> first = readJSON(object("midi_preferences(733)", ""));
    auto* midi = dynamic_cast<prefs::MidiPreferences*>(first.get());
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->getControllerTakeOverMode(), prefs::ControllerTakeOverMode::catch_());
    EXPECT_EQ(prefs::MidiPreferences::controllerTakeOverModeSetting(), 1);

    // The object answers with a value object, the static setting with a plain number. After this
    // apply the two must agree: value_scaling on the object, 3 in the setting.
    auto* mode = preferencesModule()->getMidiPreferencesClass()->getControllerTakeOverModeAttributeDefinition();
    mode->applyChange(midi, prefs::ControllerTakeOverMode::value_scaling());
    EXPECT_EQ(midi->getControllerTakeOverMode(), prefs::ControllerTakeOverMode::value_scaling());
    EXPECT_EQ(prefs::MidiPreferences::controllerTakeOverModeSetting(), 3);

    // A second object read with 0 replaces the 3 published by the first, although the first still
    // holds value_scaling. The setting follows the latest write, not a particular object.
    const SmartPtr<ModelObject> second =
        readJSON(object("midi_preferences(733)", R"j("controller_take_over_mode(7287)" : 0)j"));
    EXPECT_EQ(prefs::MidiPreferences::controllerTakeOverModeSetting(), 0) << "the last read";
    EXPECT_EQ(zrv::core::controllerTakeOverMode(), 0) << "the hardware mappings read the same";
    // The value the first object already holds is written again.
    mode->applyChange(midi, prefs::ControllerTakeOverMode::value_scaling());
    // The first object has held value_scaling all along, so this apply changes nothing in it. If
    // equal values were skipped, the setting would stay at the 0 the second object published.
    EXPECT_EQ(prefs::MidiPreferences::controllerTakeOverModeSetting(), 3);
    EXPECT_EQ(zrv::core::controllerTakeOverMode(), 3);
}

// ---- what the engine records --------------------------------------------------------

RecordingRecorder* gRecorder = nullptr;

// Installs a lookup that answers with this fixture's recorder whichever object asks, so whatever
// the engine records during a test lands in one list. The lambda captures nothing and therefore
// reaches the recorder through the global pointer, which has to be set for as long as the lookup
// is installed.
class Recorded : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The result is not needed. Asking for the module here puts whatever its first use does
        // ahead of the lookup being installed.
        preferencesModule();
        gRecorder = &recorder;
        ostrel::core::setChangeRecorderLookup([](ModelObject*) -> ostrel::core::ChangeRecorder* { return gRecorder; });
    }
    void TearDown() override
    {
        // The reverse of the set-up: the lookup goes first, so it is never in place with a null
        // pointer to hand out. Both must be gone before the recorder, a member of the fixture, is
        // destroyed.
        ostrel::core::setChangeRecorderLookup(nullptr);
        gRecorder = nullptr;
    }

    // Entries pile up over a test. A test therefore either clears them before a step or looks at
    // the last one; lastArguments belongs to the latest invocation.
    RecordingRecorder recorder;
};

// The setters the back-ends call hand every change on, the stored value
// too: the client's buffer decides what is sent.
TEST_F(Recorded, BackEndSettersRecordAlsoTheStoredValue)
{
    const auto device = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
    const auto connection =
        makeAs<prefs::AudioIoDeviceConnection>(preferencesModule()->getAudioIoDeviceConnectionClass());
    const auto jack = makeAs<prefs::JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
    const auto wasapi = makeAs<prefs::WasapiAudioHostApi>(preferencesModule()->getWasapiAudioHostApiClass());
    // Gives the connection the state that its row below sets again, so that row really repeats a
    // stored value. Anything recorded up to here is dropped by the clear in the loop.
    connection->setConnectionStateRaw(prefs::AudioIoDeviceConnectionState::not_connected());
    struct Case {
        std::function<void()> set;
        std::string recorded;
        std::function<bool()> stored;
    };
    // An entry reads as kind, member id and value: setOutputCount(6) gives "int32 3472 6", with
    // the same id the JSON texts use for output_count. The row appears twice on purpose; the
    // second time 6 is already stored and must still be recorded. Doubles are written with six
    // decimals, and an enum by its name.
    const std::vector<Case> cases = {
        {[&] { device->setInputCount(0); }, "int32 3471 0", [&] { return device->getInputCount() == 0; }},
        {[&] { device->setOutputCount(6); }, "int32 3472 6", [&] { return device->getOutputCount() == 6; }},
        {[&] { device->setOutputCount(6); }, "int32 3472 6", [&] { return device->getOutputCount() == 6; }},
        {[&] { device->setSelectedSampleRate(0.0); }, "double 5650 0.000000",
         [&] { return device->getSelectedSampleRate() == 0.0; }},
        {[&] { device->setActiveInputLatency(0); }, "int32 5761 0",
         [&] { return device->getActiveInputLatency() == 0; }},
        {[&] { device->setActiveOutputLatency(64); }, "int32 5762 64",
         [&] { return device->getActiveOutputLatency() == 64; }},
        {[&] { jack->setErrorMessage(String("Jack client was shutdown")); }, "string 5801 Jack client was shutdown",
         [&] { return jack->getErrorMessage() == String("Jack client was shutdown"); }},
        {[&] { connection->setConnectionState(prefs::AudioIoDeviceConnectionState::not_connected()); },
         "enum 5800 not_connected",
         [&] { return connection->getConnectionState() == prefs::AudioIoDeviceConnectionState::not_connected(); }},
        {[&] { jack->setIsJackInstalled(false); }, "bool 5763 false", [&] { return !jack->getIsJackInstalled(); }},
        {[&] { wasapi->setHasAudioclient3Interface(true); }, "bool 5928 true",
         [&] { return wasapi->getHasAudioclient3Interface(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        // Cleared for each row so that the comparison with a one-element list also catches a
        // setter that records twice or records a second member.
        recorder.entries.clear();
        c.set();
        EXPECT_EQ(recorder.entries, std::vector<std::string>{c.recorded});
        EXPECT_TRUE(c.stored());
    }
}

// An invocation is recorded as its kind, its id and the number of its arguments, so "call 5664 1"
// has one. The arguments themselves are kept apart in lastArguments, boxed, and have to be cast
// back before their values can be compared.
TEST_F(Recorded, SendersRecordTheirInvocations)
{
    const auto device = makeAs<prefs::AudioIoDevice>(preferencesModule()->getAudioIoDeviceClass());
    // An empty list of rates is still sent: the entry counts one argument, and that argument is a
    // vector without elements, not a null.
    device->setSupportedSampleRates({});
    ASSERT_EQ(recorder.entries, std::vector<std::string>{"call 5664 1"});
    auto* rates = dynamic_cast<base::core::Vector<double>*>(recorder.lastArguments.at(0).get());
    ASSERT_NE(rates, nullptr);
    EXPECT_TRUE(rates->getValues().empty());

    const auto preferences = makeAs<prefs::AudioPreferences>(preferencesModule()->getAudioPreferencesClass());
    preferences->hostApiFailedToLoad(String("no driver"));
    // This one is recorded with the kind "sync" where the other two have "call". The last entry is
    // examined because the sample rates' entry is still in the list.
    EXPECT_EQ(recorder.entries.back(), "sync 5850 1");
    auto* reason = dynamic_cast<base::core::Value<String>*>(recorder.lastArguments.at(0).get());
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->getValue(), String("no driver"));

    // Empty strings go out as they are, the state as its value object.
    const auto asio = makeAs<prefs::AsioAudioHostApi>(preferencesModule()->getAsioAudioHostApiClass());
    asio->addSelectableDeviceFromEngine(String(), String(), prefs::SelectableAudioDeviceState::unplugged(), String(),
                                        String(), String());
    EXPECT_EQ(recorder.entries.back(), "call 5647 6");
    // An ASSERT, since the loop and the line after it index the arguments without a bounds check.
    ASSERT_EQ(recorder.lastArguments.size(), 6u);
    // Index 2 is left out because it holds the state, which is not a boxed string.
    for (size_t i : {0u, 1u, 3u, 4u, 5u}) {
        auto* text = dynamic_cast<base::core::Value<String>*>(recorder.lastArguments[i].get());
        ASSERT_NE(text, nullptr) << i;
        EXPECT_EQ(text->getValue(), String("")) << i;
    }
    // Compared by pointer: the argument has to be the shared value object itself, not a copy of
    // it.
    EXPECT_EQ(recorder.lastArguments[2].get(), prefs::SelectableAudioDeviceState::unplugged());
}

// A combined or separated host interface lists its devices on request only
// while it is loaded; ALSA lists none, Core Audio closes a listing it never
// opened, PulseAudio and Core Audio never load.
TEST_F(Recorded, HostInterfacesListTheirDevicesOnlyWhileLoaded)
{
    // Follows one object through not loaded, loaded and unloaded. Asked in the first and last
    // state it records nothing; in between it records two invocations without arguments. Neither
    // is 5647, the one addSelectableDeviceFromEngine recorded above, so no device was announced.
    const auto alsa = makeAs<prefs::AlsaAudioHostApi>(preferencesModule()->getAlsaAudioHostApiClass());
    alsa->askEngineToListSelectableDevices();
    EXPECT_TRUE(recorder.entries.empty());
    alsa->load();
    EXPECT_TRUE(alsa->isLoaded());
    alsa->askEngineToListSelectableDevices();
    EXPECT_EQ(recorder.entries, (std::vector<std::string>{"call 5646 0", "call 5659 0"}));
    alsa->unload();
    EXPECT_FALSE(alsa->isLoaded());
    // The two entries from the loaded state are still there and would hide whether the unloaded
    // object stays silent.
    recorder.entries.clear();
    alsa->askEngineToListSelectableDevices();
    EXPECT_TRUE(recorder.entries.empty());

    const auto coreAudio = makeAs<prefs::CoreAudioHostApi>(preferencesModule()->getCoreAudioHostApiClass());
    // load() returns without making the object loaded, so the request that follows is held back
    // just as it was for an unloaded ALSA.
    coreAudio->load();
    EXPECT_FALSE(coreAudio->isLoaded());
    coreAudio->askEngineToListSelectableDevices();
    EXPECT_TRUE(recorder.entries.empty());
    // Called directly, listDevices does not depend on the loaded state: it records its single
    // invocation although the object is not loaded.
    coreAudio->listDevices();
    EXPECT_EQ(recorder.entries, std::vector<std::string>{"call 5673 0"});

    // The same call has two outcomes: after load() PulseAudio still reports not loaded, while the
    // dummy interface reports loaded.
    const auto pulse = makeAs<prefs::PulseAudioHostApi>(preferencesModule()->getPulseAudioHostApiClass());
    pulse->load();
    EXPECT_FALSE(pulse->isLoaded());
    const auto dummy = makeAs<prefs::DummyAudioHostApi>(preferencesModule()->getDummyAudioHostApiClass());
    dummy->load();
    EXPECT_TRUE(dummy->isLoaded());
}

// ---- selecting a host interface -----------------------------------------------------

// An engine configuration holding preferences with two host interfaces.
class Selection : public ::testing::Test {
protected:
    // Builds the chain that a selection has to climb: configuration, preferences, audio
    // preferences, and in those the two ALSA interfaces. The local preferences pointer ends with
    // this method, so from then on the configuration has to keep that object alive.
    void SetUp() override
    {
        testModel();
        configuration = makeAs<TestEngineConfiguration>(
            zrv::preferences_test::ZorvaPreferencesTestModule::instance()->getTestEngineConfigurationClass());
        const auto preferences = makeAs<prefs::Preferences>(preferencesModule()->getPreferencesClass());
        audio = makeAs<prefs::AudioPreferences>(preferencesModule()->getAudioPreferencesClass());
        preferences->setAudioPreferencesRaw(audio.get());
        configuration->setPreferences(preferences.get());
        for (auto* api : {&first, &second}) {
            *api = makeAs<prefs::AlsaAudioHostApi>(preferencesModule()->getAlsaAudioHostApiClass());
            // The current count as index appends, so the first interface goes to 0 and the second
            // to 1.
            audio->insertConfiguredAudioHostApi(api->get(), audio->getConfiguredAudioHostApiCount());
        }
        // Added last, so that the insertions above are not counted and a test starts from zero
        // notifications.
        audio->addChangeListener(&listener);
    }
    // The listener is declared after the audio preferences and so is destroyed before them.
    // Without this removal they would be left with a pointer to a listener that no longer exists.
    void TearDown() override { audio->removeChangeListener(&listener); }

    SmartPtr<TestEngineConfiguration> configuration;
    SmartPtr<prefs::AudioPreferences> audio;
    SmartPtr<prefs::AlsaAudioHostApi> first, second;
    modeltests::CountingListener listener;
};

// Notification and loading are separate steps. Selecting the first interface twice gives one
// notification but two load steps; selecting null adds a third. In loads.load() the call reads the
// counter, it does not start a load.
TEST_F(Selection, TheSameHostInterfaceNotifiesNothingAndStillLoads)
{
    audio->setSelectedAudioHostApi(first.get());
    EXPECT_EQ(audio->getSelectedAudioHostApi(), first.get());
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(configuration->loads.load(), 1);
    audio->setSelectedAudioHostApi(first.get());
    EXPECT_EQ(listener.count, 1) << "already selected";
    EXPECT_EQ(configuration->loads.load(), 2) << "the load step decides whether to load";
    audio->setSelectedAudioHostApi(nullptr);
    EXPECT_EQ(audio->getSelectedAudioHostApi(), nullptr);
    EXPECT_EQ(configuration->loads.load(), 3) << "unloading is the load step's too";
}

// The open device holds back the load step but not the selection: both calls leave the second
// interface selected, with one notification between them and no load.
TEST_F(Selection, NothingLoadsWhileADeviceIsOpen)
{
    configuration->deviceOpen = true;
    audio->setSelectedAudioHostApi(second.get());
    audio->setSelectedAudioHostApi(second.get());
    EXPECT_EQ(audio->getSelectedAudioHostApi(), second.get());
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(configuration->loads.load(), 0);
    configuration->deviceOpen = false;
    // Closing the device does not load by itself; it takes another selection. That one runs a
    // single load step, so the count ends at 1 and the two held back earlier are not made up for.
    audio->setSelectedAudioHostApi(second.get());
    EXPECT_EQ(configuration->loads.load(), 1);
}

// The failure stays inside the setter: the caller sees no exception and the selection is not
// rolled back. The counter still shows 1 because the attempt was made.
TEST_F(Selection, AFailedLoadLeavesTheSelection)
{
    configuration->failLoad = true;
    EXPECT_NO_THROW(audio->setSelectedAudioHostApi(second.get()));
    EXPECT_EQ(audio->getSelectedAudioHostApi(), second.get());
    EXPECT_EQ(configuration->loads.load(), 1);
}

// These audio preferences have no configuration above them, so there is nothing to ask for a load.
// The setter has to cope with that and still store the selection.
TEST(SelectionOutsideAConfiguration, OnlyStores)
{
    const auto audio = makeAs<prefs::AudioPreferences>(preferencesModule()->getAudioPreferencesClass());
    const auto api = makeAs<prefs::AlsaAudioHostApi>(preferencesModule()->getAlsaAudioHostApiClass());
    audio->insertConfiguredAudioHostApi(api.get(), 0);
    audio->setSelectedAudioHostApi(api.get());
    EXPECT_EQ(audio->getSelectedAudioHostApi(), api.get());
}

// ---- the device observer --------------------------------------------------------------

class Observed : public ::testing::Test {
protected:
    // The device is given a raw pointer to the observer, which the fixture keeps owning. The
    // observer in turn is built with the device's raw pointer, which lets it note whether a bus or
    // connection is in the device's lists at the moment of a call.
    void SetUp() override
    {
        device = makeAs<prefs::ConnectableAudioIoDevice>(preferencesModule()->getConnectableAudioIoDeviceClass());
        observer = std::make_unique<zrv::preferences_test::RecordingObserver>(device.get());
        device->setDeviceObserver(observer.get());
    }
    // The observer is declared after the device and is destroyed first, so the device must let go
    // of it here or it would keep a dangling pointer.
    void TearDown() override { device->setDeviceObserver(nullptr); }

    // A new bus or connection that only the caller holds.
    SmartPtr<prefs::UserDefinedAudioBus> newBus(const char* name)
    {
        auto bus = makeAs<prefs::UserDefinedAudioBus>(preferencesModule()->getUserDefinedAudioBusClass());
        bus->setNameRaw(String(name));
        return bus;
    }
    SmartPtr<prefs::AudioIoDeviceConnection> newConnection(const char* port)
    {
        auto connection =
            makeAs<prefs::AudioIoDeviceConnection>(preferencesModule()->getAudioIoDeviceConnectionClass());
        // Client and port name are fixed members whose definitions refuse changes, so a new
        // connection gets them through the raw setters.
        connection->setClientNameRaw(String("system"));
        connection->setPortNameRaw(String(port));
        return connection;
    }

    SmartPtr<prefs::ConnectableAudioIoDevice> device;
    std::unique_ptr<zrv::preferences_test::RecordingObserver> observer;
};

// Every hand-off comes after the list edit; a removed bus or connection that
// only the list held is still alive when the observer sees it.
TEST_F(Observed, EveryEditReachesTheObserverAfterTheList)
{
    // The smart pointer from newBus lasts until the end of the statement. After that the list is
    // the sole holder, which is what makes the removals further down a real test of lifetime.
    device->insertUserDefinedAudioInputBus(newBus("In").get(), 0);
    device->insertUserDefinedAudioOutputBus(newBus("Out").get(), 0);
    device->insertAudioInputConnection(newConnection("capture_1").get(), 0);
    device->insertAudioOutputConnection(newConnection("playback_1").get(), 0);
    // The last argument is true for the two input lists and false for the two output lists; the
    // expected calls have the same form either way.
    device->removeUserDefinedAudioInputBus(device->getUserDefinedAudioInputBus(0), 0, true);
    device->removeUserDefinedAudioOutputBus(device->getUserDefinedAudioOutputBus(0), 0, false);
    device->removeAudioInputConnection(device->getAudioInputConnection(0), 0, true);
    device->removeAudioOutputConnection(device->getAudioOutputConnection(0), 0, false);
    // One comparison covers content and order. "listed" and "gone" tell whether the list held the
    // object when the observer was called: an insert must already show, a removal must already
    // have happened. Names still readable in the "gone" entries, such as "system:capture_1", show
    // that the object was alive.
    EXPECT_EQ(observer->calls,
              (std::vector<std::string>{"addInputBus In listed", "addOutputBus Out listed",
                                        "connectInput system:capture_1 listed attached",
                                        "connectOutput system:playback_1 listed attached", "removeInputBus In gone",
                                        "removeOutputBus Out gone", "disconnectInput system:capture_1 gone",
                                        "disconnectOutput system:playback_1 gone"}));
    // The counts are unsigned, so a sum of zero means that both lists are empty.
    EXPECT_EQ(device->getUserDefinedAudioInputBusCount() + device->getAudioOutputConnectionCount(), 0u);
}

TEST_F(Observed, ARenamedBusIsReportedByTheListThatHoldsIt)
{
    device->insertUserDefinedAudioInputBus(newBus("In").get(), 0);
    device->insertUserDefinedAudioOutputBus(newBus("Out").get(), 0);
    // Drops the two entries from the insertions, leaving just what the renames report.
    observer->calls.clear();
    auto* name = preferencesModule()->getAudioBusClass()->getNameAttributeDefinition();
    // The same definition serves both buses, so input or output has to be told from the list that
    // holds the bus. The observer must see the new name, "Mic" and not "In", so the name is stored
    // before the hand-off.
    name->applyChange(device->getUserDefinedAudioInputBus(0), String("Mic"));
    name->applyChange(device->getUserDefinedAudioOutputBus(0), String("Mains"));
    // A bus that no device holds takes its new name as well, but there is nobody to report it to;
    // the comparison below has no third entry.
    const auto loose = newBus("Loose");
    name->applyChange(loose.get(), String("Still loose"));
    EXPECT_EQ(loose->getName(), String("Still loose"));
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"renameInputBus Mic listed", "renameOutputBus Mains listed"}));
}

// Insertion and removal have to work with no observer set, parent links included: the device
// becomes the connection's parent on insertion and the link is cleared on removal.
TEST_F(Observed, WithoutAnOpenDeviceOnlyTheListChanges)
{
    device->setDeviceObserver(nullptr);
    // Held in a local so that the connection outlives its removal and can be asked for its parent
    // afterwards.
    const auto connection = newConnection("playback_2");
    device->insertAudioOutputConnection(connection.get(), 0);
    device->insertUserDefinedAudioInputBus(newBus("In").get(), 0);
    EXPECT_EQ(device->getAudioOutputConnection(0), connection.get());
    EXPECT_EQ(connection->getParent(), device.get());
    device->removeAudioOutputConnection(connection.get(), 0, false);
    EXPECT_EQ(connection->getParent(), nullptr);
    // The fixture still owns the detached observer, so its list can be read to show that none of
    // the edits reached it.
    EXPECT_TRUE(observer->calls.empty());
}

} // namespace
