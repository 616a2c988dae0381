// The routing model: buses, selectors, sources, destinations, routing
// components, the monitoring router and the IO-bus presets. The defaults and
// refusals of reading, the classes whose objects are made as their
// superclass, the members resolved per class chain, the compact bytes of the
// presets, and what the engine classes post to their nodes, with recording
// nodes on a real node manager.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/GoldenBytes.h"
#include "engine/model/core/tests/model/TestNodes.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/model/core/plugin/PluginInstanceBuses.h"
#include "engine/model/core/routing/AudioInRoutingComponent.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/DestinationIoBus.h"
#include "engine/model/core/routing/DestinationSelector.h"
#include "engine/model/core/routing/DeviceMidiNoteDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/MonitoringRouter.h"
#include "engine/model/core/routing/PluginAudioSidechainRoutingComponent.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/routing/SourceRoutingComponent.h"
#include "engine/model/core/routing/SourceSelector.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "zorva_core/AudioBusType.h"
#include "zorva_core/AudioDestinationPresetClass.h"
#include "zorva_core/AudioOutRoutingComponentClass.h"
#include "zorva_core/AudioSourcePresetClass.h"
#include "zorva_core/ControlScriptNoteSourceBusConfiguration.h"
#include "zorva_core/DestinationIoBusClass.h"
#include "zorva_core/DestinationRoutingComponentClass.h"
#include "zorva_core/DeviceAudioSourceInDocumentPresetClass.h"
#include "zorva_core/DeviceAudioSourcePreset.h"
#include "zorva_core/DeviceAudioSourcePresetClass.h"
#include "zorva_core/DeviceNoteSource.h"
#include "zorva_core/DeviceNoteSourceClass.h"
#include "zorva_core/DeviceRelatedAudioSourceClass.h"
#include "zorva_core/DeviceRelatedAudioSourceInDocumentPresetClass.h"
#include "zorva_core/DeviceRelatedAudioSourcePresetClass.h"
#include "zorva_core/DeviceRelatedNoteSourceClass.h"
#include "zorva_core/EngineDeviceChainNoteSource.h"
#include "zorva_core/EngineDeviceNoteSource.h"
#include "zorva_core/HardwareNoteSourceBusConfigurationClass.h"
#include "zorva_core/IoBusClass.h"
#include "zorva_core/MidiOutRoutingComponentClass.h"
#include "zorva_core/NoteSourceClass.h"
#include "zorva_core/SelectableAudioSourceClass.h"
#include "zorva_core/SelectableNoteSourceClass.h"
#include "zorva_core/SidechainRoutingComponentClass.h"
#include "zorva_core/SourceIoBusPresetClass.h"
#include "zorva_core/TrackAudioDestinationPreset.h"
#include "zorva_core/TrackAudioDestinationPresetClass.h"
#include "zorva_core/TrackAudioSourceClass.h"
#include "zorva_core/TrackAudioSourcePresetClass.h"
#include "zorva_core/TrackNoteSourcePreset.h"
#include "zorva_core/TrackNoteSourcePresetClass.h"
#include "zorva_core/TrackPreFaderAudioSource.h"
#include "zorva_core/TrackPreFaderAudioSourceClass.h"
#include "zorva_core/TrackPreFaderAudioSourcePreset.h"
#include "zorva_core/TrackPreFaderAudioSourcePresetClass.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/ItemIndexException.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core_test::core;
using zrv::core_test::documents::NodeFixture;
using zrv::core_test::documents::readAs;
using zrv::core_test::documents::readFailure;
using zrv::core_test::documents::RecordingNode;
using zrv::core_test::documents::Seen;

// The cases that expect a MissingPropertyException pass these options. Rows that name no options
// of their own fall back to ALL_PROPERTIES through the default in Case.
ostrel::core::ReadOptions* const kStrict = ostrel::core::ReadOptions::DEFAULT;

// The track presets in the golden-bytes test carry this value, so their .hex files hold its
// encoding. Changing a digit here means changing those files as well.
const char* const kTrackUuid = "00112233-4455-4677-8899-aabbccddeeff";

// cls is the class name with its class id in brackets, such as "source_selector(576)"; only the
// package prefix is added here. id is the object's number within the document. An outer object
// keeps the default 1, and objects nested in it are given other numbers.
std::string objectText(const std::string& cls, const std::string& members = "", int id = 1)
{
    return zrv::core_test::documents::object("zorva_core." + cls, id, members);
}

// A stereo audio source or destination: audio_bus_type has no default.
std::string stereo(int32_t member, const std::string& more = "")
{
    // member is the property id, which differs by class family: 208 for sources, 269 for
    // destinations, 4497 for source presets. stereo(208) gives "audio_bus_type(208)" : 1, and the
    // comma is written only when more members follow, so the text stays valid either way.
    return "\"audio_bus_type(" + std::to_string(member) + ")\" : 1" + (more.empty() ? "" : ", " + more);
}

// The default id is 2 because the object that holds the reference is written with id 1.
std::string itemReference(int id = 2) { return objectText("device_item_reference(1400)", "", id); }

std::string audioDestinationText(const std::string& cls, const std::string& more = "")
{
    // Fixes the property id at 269, the destination side's audio_bus_type. Text for a source has
    // to go through stereo(208) instead.
    return objectText(cls, stereo(269, more));
}

std::string hardwareDestinationText(const std::string& more = "")
{
    // channel_routing is a required member, so it is built in here together with the bus type. The
    // case that needs it missing calls audioDestinationText directly. The bytes 0 and 1 are what
    // the defaults test reads back from getChannelRouting.
    return audioDestinationText("engine_hardware_audio_destination(1020)",
                                std::string(R"js("channel_routing(653)" : { type : "byte[]", data : [0, 1] })js") +
                                    (more.empty() ? "" : ", " + more));
}

std::string trackSourcePresetText(const std::string& members)
{
    // Unlike the destination helpers, this one adds no bus type. The caller passes the whole
    // member list, so one case can leave out track_UUID while the golden-bytes case supplies it.
    return objectText("track_pre_fader_audio_source_preset(1074)", members);
}

using zrv::core_test::golden;
using zrv::core_test::hexOf;

// --- reading --------------------------------------------------------------

TEST(Routing, MembersLeftOutOfTheDataTakeTheirDefaults)
{
    // The object text has no members, so the values checked below come from the class definitions.
    // Note that the two switches differ: should-compensate-delay starts true, while has-source and
    // the cue switches further down start false.
    const auto selector = readAs<zrv::core::SourceSelector>(objectText("source_selector(576)"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getCompensationDelay(), 0);
    EXPECT_TRUE(selector->getShouldCompensateDelay());
    EXPECT_EQ(selector->getEngineSource(), nullptr);

    const auto destinations = readAs<zrv::core::DestinationSelector>(objectText("destination_selector(577)"));
    ASSERT_NE(destinations, nullptr);
    EXPECT_EQ(destinations->getMidiChannel(), 0);
    EXPECT_FALSE(destinations->getSelectedDestinationHasMidiChannel());

    const auto audio =
        readAs<zrv::core::SelectableAudioSource>(objectText("selectable_audio_source(574)", stereo(208)));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->getAbsoluteDelayForRecordingCompensation(), 0);
    EXPECT_EQ(audio->getAudioBusType(), zrv::core::AudioBusType::stereo());

    const auto notes = readAs<zrv::core::SelectableNoteSource>(objectText("selectable_note_source(871)"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->getMidiChannel(), 0);
    EXPECT_EQ(notes->getAbsoluteDelayForRecordingCompensation(), 0);

    const auto script = readAs<zrv::core::ControlScriptNoteSource>(objectText("control_script_note_source(205)"));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->getIncludeInAllInputs()) << "takes part in the merged input";

    const auto track = readAs<zrv::core::TrackAudioDestination>(audioDestinationText("track_audio_destination(16)"));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getUnconnectedValue(), 0.0);
    EXPECT_EQ(track->getSourceCount(), 0u);

    const auto hardware = readAs<zrv::core::EngineHardwareAudioDestination>(hardwareDestinationText());
    ASSERT_NE(hardware, nullptr);
    // Only the cue switch is left to its default here. The channel routing comes from the helper
    // text and shows that a byte array is read in order, as signed bytes.
    EXPECT_FALSE(hardware->getShouldBeUsedForCueAndPreview());
    EXPECT_EQ(hardware->getChannelRouting(), (std::vector<int8_t>{0, 1}));

    const auto router = readAs<zrv::core::MonitoringRouter>(objectText("monitoring_router(1058)"));
    ASSERT_NE(router, nullptr);
    EXPECT_FALSE(router->getSoloAsCue());
    EXPECT_FALSE(router->getMonoPreview());

    const auto input = readAs<zrv::core::AudioInRoutingComponent>(objectText("audio_in_routing_component(859)"));
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(input->getHasSource());
    EXPECT_EQ(input->getSource(), nullptr) << "source is optional";

    // user_name and machine_id are given, so only script_name is left out. It reads as an empty
    // string, and the table of refusals below confirms that strict reading accepts its absence
    // too.
    const auto bus = readAs<zrv::core::ControlScriptNoteSourceBusConfiguration>(
        objectText("control_script_note_source_bus_configuration(1258)",
                   R"js("user_name(4963)" : "u", "machine_id(4964)" : "m")js"));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->getScriptName().length(), 0);
}

// unsupported is a value the peer may send: the model keeps it.
TEST(Routing, AnUnsupportedBusTypeIsStored)
{
    const auto audio = readAs<zrv::core::SelectableAudioSource>(
        objectText("selectable_audio_source(574)", R"js("audio_bus_type(208)" : -1)js"));
    ASSERT_NE(audio, nullptr);
    // The number -1 maps to a real enumeration value whose id is again -1. That sets it apart from
    // an unknown id such as 7, which the next test expects to fail with UnknownEnumValueException.
    EXPECT_EQ(audio->getAudioBusType(), zrv::core::AudioBusType::unsupported());
    EXPECT_EQ(audio->getAudioBusType()->getValueId(), -1);
    // Set to its default, which it has none of, it takes the first value.
    const auto stereoSource =
        readAs<zrv::core::SelectableAudioSource>(objectText("selectable_audio_source(574)", stereo(208)));
    ASSERT_NE(stereoSource, nullptr);
    // The source is read as stereo first, so that ending up at unsupported can only come from
    // setToDefault and not from the value it was read with.
    core()->getSelectableAudioSourceClass()->findPropertyById(208)->setToDefault(stereoSource.get());
    EXPECT_EQ(stereoSource->getAudioBusType(), zrv::core::AudioBusType::unsupported());
}

// Values outside a member's range, unknown enumeration ids and missing
// required members are refused; the bounds themselves are kept.
TEST(Routing, ReadingRefusesWhatTheTablesDoNotAllow)
{
    // One reading attempt. failure is compared as a whole string: "none" for success, the bare
    // exception name for range and enumeration errors, and the name with its full message for a
    // missing property.
    struct Case {
        const char* name;
        std::string json;
        std::string failure;
        // Rows about ranges and enumeration ids rely on this default. A row about a missing
        // required member must name kStrict as its last field.
        ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES;
    };
    // v is pasted in unquoted, so it must be a JSON number. The accepted range is 0 to 15: the
    // rows try both ends and the first value beyond each, 16 and -1.
    const auto destinationChannel = [](const char* v) {
        return objectText("destination_selector(577)", std::string(R"js("midi_channel(5075)" : )js") + v);
    };
    const auto sourceChannel = [](const char* v) {
        return objectText("selectable_note_source(871)", std::string(R"js("midi_channel(5072)" : )js") + v);
    };
    // Builds the exact message, with the property and class named without the bracketed ids that
    // the JSON keys carry. Changing the wording of the exception therefore breaks each row that
    // uses this helper.
    const auto missing = [](const char* property, const char* cls) {
        return std::string("MissingPropertyException: Required property ") + property + " in class zorva_core." + cls +
               " not found.";
    };
    // A row for a missing member supplies the other members that would otherwise be reported
    // first. The in-document preset, for example, carries its bus type and path, so the failure
    // names top_level_device. The last row is the counterpart: a missing script_name is no
    // failure, even under strict reading.
    const std::vector<Case> cases = {
        {"destination channel 15", destinationChannel("15"), "none"},
        {"destination channel 0", destinationChannel("0"), "none"},
        {"destination channel 16", destinationChannel("16"), "ValueOutOfRangeException"},
        {"destination channel -1", destinationChannel("-1"), "ValueOutOfRangeException"},
        {"source channel 15", sourceChannel("15"), "none"},
        {"source channel 16", sourceChannel("16"), "ValueOutOfRangeException"},
        {"audio bus type 7", objectText("selectable_audio_source(574)", R"js("audio_bus_type(208)" : 7)js"),
         "UnknownEnumValueException"},
        {"destination bus type 7", objectText("track_audio_destination(16)", R"js("audio_bus_type(269)" : 7)js"),
         "UnknownEnumValueException"},
        {"an audio source without its bus type, strict", objectText("selectable_audio_source(574)"),
         missing("audio_bus_type", "selectable_audio_source"), kStrict},
        {"an audio-out component without destination, strict", objectText("audio_out_routing_component(858)"),
         missing("destination", "audio_out_routing_component"), kStrict},
        {"a track preset without track_UUID, strict", trackSourcePresetText(stereo(4497)),
         missing("track_UUID", "track_pre_fader_audio_source_preset"), kStrict},
        {"a device preset without its path, strict", objectText("device_audio_source_preset(1395)", stereo(4497)),
         missing("path_to_source_in_device", "device_audio_source_preset"), kStrict},
        {"an in-document preset without its device, strict",
         objectText("device_audio_source_in_document_preset(1401)",
                    stereo(4497, R"js("path_to_source_in_device(5190)" : "p")js")),
         missing("top_level_device", "device_audio_source_in_document_preset"), kStrict},
        {"a hardware destination without channel_routing, strict",
         audioDestinationText("engine_hardware_audio_destination(1020)"),
         missing("channel_routing", "engine_hardware_audio_destination"), kStrict},
        {"a hardware source without channel_routing, strict",
         objectText("engine_hardware_audio_source(1072)", stereo(208)),
         missing("channel_routing", "engine_hardware_audio_source"), kStrict},
        {"a device source without its item reference, strict", objectText("device_audio_source(1393)", stereo(208)),
         missing("device_item_reference", "device_audio_source"), kStrict},
        {"a device MIDI destination without its item reference, strict",
         objectText("device_midi_note_destination(1398)"),
         missing("device_item_reference", "device_midi_note_destination"), kStrict},
        {"a script bus configuration without user_name, strict",
         objectText("control_script_note_source_bus_configuration(1258)", R"js("machine_id(4964)" : "m")js"),
         missing("user_name", "control_script_note_source_bus_configuration"), kStrict},
        {"a script bus configuration without script_name, strict",
         objectText("control_script_note_source_bus_configuration(1258)",
                    R"js("user_name(4963)" : "u", "machine_id(4964)" : "m")js"),
         "none", kStrict},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name says
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.json, c.options), c.failure) << c.name;
}

// track_audio_source, device_related_audio_source and
// device_related_note_source are concrete, yet their objects are made as
// the selectable source they derive from and report it; their subclasses
// keep their own classes.
TEST(Routing, ThreeSourceClassesMakeAndReportTheirSelectableSuperclass)
{
    auto* c = core();
    // Each pair holds the class that is asked for an instance and the class the resulting object
    // must report.
    const std::vector<std::pair<ostrel::core::ClassDefinition*, ostrel::core::ClassDefinition*>> madeAs = {
        {c->getTrackAudioSourceClass(), c->getSelectableAudioSourceClass()},
        {c->getDeviceRelatedAudioSourceClass(), c->getSelectableAudioSourceClass()},
        {c->getDeviceRelatedNoteSourceClass(), c->getSelectableNoteSourceClass()},
    };
    for (const auto& [cls, made] : madeAs) {
        SCOPED_TRACE(cls->getQualifiedName().toStdString());
        // Being concrete is checked on purpose: the object's class differs from the one asked, yet
        // that is not because the asked class refuses instances, as the abstract ones in a later
        // test do.
        EXPECT_FALSE(cls->isAbstract());
        const SmartPtr<ostrel::core::ModelObject> object(cls->createInstance());
        EXPECT_EQ(object->getClassDefinition(), made);
    }

    // The document names track_audio_source, but the object is read as its superclass. The delay
    // of 9 belongs to that superclass, so it must survive the change of class.
    const auto track = readAs<zrv::core::SelectableAudioSource>(objectText(
        "track_audio_source(1078)", stereo(208, R"js("absolute_delay_for_recording_compensation(4950)" : 9)js")));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getClassDefinition(), c->getSelectableAudioSourceClass());
    EXPECT_EQ(track->getAbsoluteDelayForRecordingCompensation(), 9);
    const auto device = readAs<zrv::core::SelectableNoteSource>(
        objectText("device_related_note_source(1556)", R"js("device_item_reference(5189)" : )js" + itemReference()));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getClassDefinition(), c->getSelectableNoteSourceClass());
    EXPECT_EQ(device->getMidiChannel(), 0);
    // Its own members are read past: what follows them is still read, and a
    // missing required one still fails under strict reading.
    const std::string related =
        objectText("device_related_audio_source(1424)",
                   stereo(208, R"js("device_item_reference(5187)" : )js" + itemReference() +
                                   R"js(, "absolute_delay_for_recording_compensation(4950)" : 7)js"));
    const auto audio = readAs<zrv::core::SelectableAudioSource>(related);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->getClassDefinition(), c->getSelectableAudioSourceClass());
    EXPECT_EQ(audio->getAbsoluteDelayForRecordingCompensation(), 7);
    EXPECT_EQ(readFailure(related, kStrict), "none");
    // The required members are checked against the class named in the document and not against the
    // class of the object made. That is why the message names device_related_audio_source although
    // a selectable_audio_source would be the result.
    EXPECT_EQ(readFailure(objectText("device_related_audio_source(1424)", stereo(208)), kStrict),
              "MissingPropertyException: Required property device_item_reference in class "
              "zorva_core.device_related_audio_source not found.");

    // The counterpart to the three classes above: a subclass that adds its own class to the chain
    // makes an object that reports exactly that class, both on the audio side here and on the note
    // side below.
    const auto preFader =
        readAs<zrv::core::TrackPreFaderAudioSource>(objectText("track_pre_fader_audio_source(1077)", stereo(208)));
    ASSERT_NE(preFader, nullptr);
    EXPECT_EQ(preFader->getClassDefinition(), c->getTrackPreFaderAudioSourceClass());
    const auto deviceNotes = readAs<zrv::core::DeviceNoteSource>(
        objectText("device_note_source(1394)", R"js("device_item_reference(5189)" : )js" + itemReference()));
    ASSERT_NE(deviceNotes, nullptr);
    EXPECT_EQ(deviceNotes->getClassDefinition(), c->getDeviceNoteSourceClass());
}

// A member id names one definition per class chain: a redefinition answers
// its own target, and two sibling families may share key and id.
TEST(Routing, MemberIdsResolveWithinTheirClassChain)
{
    auto* c = core();
    // Gives null both for an id the class does not know and for a property that is no
    // relationship, since dynamic_cast passes null through. A wrong id then shows as a failed
    // comparison instead of a crash.
    const auto targetOf = [](ostrel::core::ClassDefinition* cls, int32_t id) -> ostrel::core::ClassDefinition* {
        auto* rel = dynamic_cast<ostrel::core::RelationshipDefinition*>(cls->findPropertyById(id));
        return rel ? rel->getTargetClass() : nullptr;
    };
    // Id 4321 leads to three different targets depending on the class that is asked: audio source,
    // note source or the general source bus. In the same way 5188 is narrowed to the engine device
    // note source on device_note_source, while device_related_note_source still answers with the
    // general note source. A lookup by id alone, without the class, would be ambiguous.
    EXPECT_EQ(targetOf(c->getAudioOutRoutingComponentClass(), 4321), c->getSelectableAudioSourceClass());
    EXPECT_EQ(targetOf(c->getMidiOutRoutingComponentClass(), 4321), c->getSelectableNoteSourceClass());
    EXPECT_EQ(targetOf(c->getDestinationRoutingComponentClass(), 4321), c->getSourceIoBusClass());
    EXPECT_EQ(targetOf(c->getDeviceNoteSourceClass(), 5188), c->getEngineDeviceNoteSourceClass());
    EXPECT_EQ(targetOf(c->getDeviceRelatedNoteSourceClass(), 5188), c->getNoteSourceClass());

    auto* plain = c->getDeviceAudioSourcePresetClass()->findPropertyById(5190);
    auto* inDocument = c->getDeviceAudioSourceInDocumentPresetClass()->findPropertyById(5190);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(inDocument, nullptr);
    // Both lookups use id 5190, yet they must give two separate definitions. The owners checked
    // below show where each one is declared: in the superclass of its own preset family, not in
    // the class that was asked.
    EXPECT_NE(plain, inDocument);
    EXPECT_EQ(plain->getOwnerClass(), c->getDeviceRelatedAudioSourcePresetClass());
    EXPECT_EQ(inDocument->getOwnerClass(), c->getDeviceRelatedAudioSourceInDocumentPresetClass());

    // The ids of the presets' members, which the compact bytes do not carry.
    const std::vector<std::tuple<ostrel::core::ClassDefinition*, int32_t, const char*>> ids = {
        {c->getTrackPreFaderAudioSourcePresetClass(), 4497, "audio_bus_type"},
        {c->getTrackPreFaderAudioSourcePresetClass(), 4499, "track_UUID"},
        {c->getTrackNoteSourcePresetClass(), 5245, "track_UUID"},
        {c->getTrackAudioDestinationPresetClass(), 4494, "audio_bus_type"},
        {c->getTrackAudioDestinationPresetClass(), 4495, "track_UUID"},
        {c->getDeviceAudioSourcePresetClass(), 5190, "path_to_source_in_device"},
    };
    for (const auto& [cls, id, key] : ids) {
        auto* p = cls->findPropertyById(id);
        // The name is read through p on the next line, so a missing id has to end the test here.
        // The id is printed because the loop gives no other hint which row failed.
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->getName().toStdString(), key) << id;
    }
    // Source and destination presets both have a track_UUID, but under 4499 and 4495. Looking up
    // the source side's id on the destination class must find nothing, or the two families would
    // have been mixed up.
    EXPECT_EQ(c->getTrackAudioDestinationPresetClass()->findPropertyById(4499), nullptr) << "the source side's id";

    // The redefined engine_source takes only its narrower target.
    const auto source = readAs<zrv::core::DeviceNoteSource>(
        objectText("device_note_source(1394)", R"js("device_item_reference(5189)" : )js" + itemReference()));
    ASSERT_NE(source, nullptr);
    // An object of a neighbouring note source class, used to provoke the type check. It is handed
    // over through the relationship definition, which takes a general object, so the refusal
    // happens at run time.
    const SmartPtr<zrv::core::EngineDeviceChainNoteSource> wrong =
        modeltests::makeAs<zrv::core::EngineDeviceChainNoteSource>(c->getEngineDeviceChainNoteSourceClass());
    auto* definition = dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(
        c->getDeviceNoteSourceClass()->findPropertyById(5188));
    ASSERT_NE(definition, nullptr);
    EXPECT_THROW(definition->applyChange(source.get(), wrong.get()), ostrel::core::UnexpectedObjectTypeException);
    const SmartPtr<zrv::core::EngineDeviceNoteSource> right =
        modeltests::makeAs<zrv::core::EngineDeviceNoteSource>(c->getEngineDeviceNoteSourceClass());
    // Applied after the refused change, on the same source. It shows that the failed attempt left
    // the source usable and that the getter then returns the very object that was passed.
    definition->applyChange(source.get(), right.get());
    EXPECT_EQ(source->getEngineSource(), right.get());
}

TEST(Routing, AbstractClassesRefuseInstances)
{
    // These classes differ from the three in the superclass test: those are concrete and make
    // another class's object, whereas these must not make one at all.
    auto* c = core();
    zrv::core_test::expectNoInstances({c->getIoBusClass(), c->getDestinationIoBusClass(), c->getNoteSourceClass(),
                                       c->getSidechainRoutingComponentClass(),
                                       c->getHardwareNoteSourceBusConfigurationClass(), c->getSourceIoBusPresetClass(),
                                       c->getAudioSourcePresetClass(), c->getTrackAudioSourcePresetClass(),
                                       c->getAudioDestinationPresetClass()});
}

// Presets typed by hand from the tables: the class id and every member in
// the chain's order, so that a slip of order, kind or class shows.
TEST(Routing, TheCompactBytesOfThePresetsFollowTheTables)
{
    // The quotes are added because the value is pasted into the JSON text as a string.
    const std::string uuid = std::string("\"") + kTrackUuid + "\"";
    // file names the golden bytes to compare with. cls is needed for the way back, because
    // readObjectFromBytes is called on a class definition, which must be the one the JSON text
    // names.
    struct Case {
        const char* file;
        std::string json;
        ostrel::core::ClassDefinition* cls;
    };
    auto* c = core();
    // The three presets with a bus type use different values, 1, 0 and -1, so a zero and a
    // negative number are encoded as well as a positive one. The note source preset has no bus
    // type and consists of the track id alone.
    const std::vector<Case> cases = {
        {"track_source_preset.hex", trackSourcePresetText(stereo(4497, R"js("track_UUID(4499)" : )js" + uuid)),
         c->getTrackPreFaderAudioSourcePresetClass()},
        {"device_source_preset.hex",
         objectText("device_audio_source_preset(1395)",
                    R"js("audio_bus_type(4497)" : 0, "path_to_source_in_device(5190)" : "fx/2")js"),
         c->getDeviceAudioSourcePresetClass()},
        {"track_note_source_preset.hex",
         objectText("track_note_source_preset(1427)", R"js("track_UUID(5245)" : )js" + uuid),
         c->getTrackNoteSourcePresetClass()},
        {"track_destination_preset.hex",
         objectText("track_audio_destination_preset(1065)",
                    R"js("audio_bus_type(4494)" : -1, "track_UUID(4495)" : )js" + uuid),
         c->getTrackAudioDestinationPresetClass()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const SmartPtr<ostrel::core::ModelObject> preset = zrv::core_test::documents::read(k.json, kStrict);
        ASSERT_NE(preset, nullptr);
        std::vector<uint8_t> bytes;
        // The comparison with the golden file comes before the round trip for a reason. A writer
        // and a reader that share the same wrong order would still agree with each other, and only
        // the fixed bytes expose that. Hex text makes a mismatch readable.
        preset->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
        EXPECT_EQ(hexOf(bytes), hexOf(golden(k.file)));
        SmartPtr<ostrel::core::ModelObject> read;
        k.cls->readObjectFromBytes(read, bytes, kStrict);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getClassDefinition(), k.cls);
        std::vector<uint8_t> again;
        // Writing the object that was read back must give the same bytes again, which shows that
        // reading lost no member that the writer puts out.
        read->writeToBytes(again, ostrel::core::WriteOptions::DEFAULT);
        EXPECT_EQ(again, bytes);
    }
}

// --- node messages ----------------------------------------------------------

class RoutingNodes : public NodeFixture {
protected:
    // The ids and first values the node saw.
    static std::vector<std::pair<int32_t, int64_t>> idsAndValues(const std::vector<Seen>& seen)
    {
        // Reduces each message to its id and first argument. A message without arguments gets the
        // marker -1000, so it cannot be taken for one whose argument is 0. An INT is narrowed to
        // 32 bits first so that a negative number keeps its sign: low bits FFFFFFD0 become -48.
        // Pointers and booleans pass through unchanged.
        std::vector<std::pair<int32_t, int64_t>> out;
        for (const Seen& s : seen)
            out.emplace_back(s.id, s.count <= 0                           ? -1000
                                   : s.types[0] == engine::Arguments::INT ? static_cast<int32_t>(s.values[0])
                                                                          : s.values[0]);
        return out;
    }

    // Outlive the nodes the fixture deletes at tear-down.
    std::vector<SmartPtr<zrv::core::TrackMixerModule>> mMixers;
};

using Pairs = std::vector<std::pair<int32_t, int64_t>>;

// Turns a node's address into the 64-bit form in which a recorded POINTER argument is held, so the
// two can be compared as numbers.
int64_t bitsOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// insert at 1, remove at 0 and remove all arrive as three messages in that
// order, each after its list change; before the node, only the list changes
// and no source gets a node for it.
TEST_F(RoutingNodes, EachEditOfTheSourcesListIsOneMessageInOrder)
{
    // The null last argument means that no node is made for this object. It serves as the case
    // without a node, while destination below is read with a RecordingNode that keeps what is
    // posted to it.
    auto* bare = readObject<zrv::core::DestinationIoBus>(audioDestinationText("track_audio_destination(16)"), nullptr);
    RecordingNode* node = nullptr;
    auto* destination =
        readObject<zrv::core::DestinationIoBus>(audioDestinationText("monitoring_audio_destination(639)"), &node);
    auto* first =
        readObject<zrv::core::SelectableAudioSource>(objectText("selectable_audio_source(574)", stereo(208)), nullptr);
    auto* second = readObject<zrv::core::SelectableAudioSource>(
        objectText("track_post_fader_audio_source(1075)", stereo(208)), nullptr);
    RecordingNode* firstNode = nullptr;
    RecordingNode* secondNode = nullptr;
    onModel([&] {
        bare->insertSource(first, 0);
        bare->removeSource(first, 0, false);
        bare->removeAllSources();
        // The count is taken here, before the edits that do post. Further down it would also
        // include messages meant for the other destination's node.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        EXPECT_EQ(first->getNode(), nullptr);

        // Both sources need their nodes before they are inserted, because the insert and remove
        // messages carry the source's node as their second argument.
        firstNode = giveNode(first, new RecordingNode(first));
        secondNode = giveNode(second, new RecordingNode(second));
        destination->insertSource(first, 0);
        destination->insertSource(second, 1);
        EXPECT_EQ(destination->getSource(1), second) << "the list changed first";
        // After this removal the list still holds second, now at index 0. removeAllSources
        // therefore clears a list that is not empty, and does so with one message instead of one
        // for each entry.
        destination->removeSource(first, 0, false);
        destination->removeAllSources();
        EXPECT_EQ(destination->getSourceCount(), 0u);
    });
    // The messages go through the node manager's queue, so block() has to come between the edits
    // and take(). take() also empties the record, which is why the check at the end of this test
    // sees only what came later.
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 4u);
    // Id 0 is an insert, 1 a removal and 2 the removal of all. The first value is the index, so
    // the sequence reads: insert at 0, insert at 1, remove at 0, then a message without arguments,
    // shown as -1000.
    EXPECT_EQ(idsAndValues(seen), (Pairs{{0, 0}, {0, 1}, {1, 0}, {2, -1000}}));
    EXPECT_EQ(seen[1].types[1], engine::Arguments::POINTER);
    EXPECT_EQ(seen[1].values[1], bitsOf(secondNode)) << "the inserted source's node";
    EXPECT_EQ(seen[2].values[1], bitsOf(firstNode)) << "the removed source's node";
    EXPECT_EQ(seen[3].count, 0);

    // An index outside the list changes nothing and posts nothing.
    onModel([&] {
        // The list is empty at this point. An insert may go at most to the index equal to the
        // count, so 0 would be allowed and 1 is refused. A removal needs an existing entry, so
        // even 0 is refused.
        EXPECT_THROW(destination->insertSource(first, 1), ostrel::core::ItemIndexOutOfRangeException);
        EXPECT_THROW(destination->removeSource(first, 0, false), ostrel::core::ItemIndexOutOfRangeException);
    });
    block();
    EXPECT_TRUE(node->take().empty());
}

// Covers the three messages of a selector: id 0 for the engine source, 1 for the compensation
// delay and 2 for the switch that turns the compensation on. It also checks that a selector
// without a node stores its values and posts nothing.
TEST_F(RoutingNodes, TheSelectorPostsItsSourceAndDelaysEveryTime)
{
    RecordingNode* node = nullptr;
    auto* selector = readObject<zrv::core::SourceSelector>(objectText("source_selector(576)"), &node);
    auto* bare = readObject<zrv::core::SourceSelector>(objectText("source_selector(576)"), nullptr);
    auto* source = readObject<zrv::core::SelectableNoteSource>(objectText("track_note_source(1328)"), nullptr);
    RecordingNode* sourceNode = nullptr;
    onModel([&] {
        bare->setEngineSource(source);
        bare->applyCompensationDelay(5);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        EXPECT_EQ(bare->getCompensationDelay(), 5);
        EXPECT_EQ(source->getNode(), nullptr) << "no node is made for a selector without one";
        // Lets go of the source before it receives a node, so that from here on only the selector
        // under test refers to it.
        bare->setEngineSource(nullptr);

        sourceNode = giveNode(source, new RecordingNode(source));
        selector->setEngineSource(source);
        selector->setEngineSource(source); // unchanged: posted all the same
        selector->applyCompensationDelay(128);
        selector->applyShouldCompensateDelay(false);
        // Clearing the source is posted as well, as a pointer argument of zero. In the list below
        // that is the final {0, 0}; a message with no argument at all would show as {0, -1000}.
        selector->setEngineSource(nullptr);
        EXPECT_EQ(selector->getEngineSource(), nullptr);
    });
    block();
    const std::vector<Seen> seen = node->take();
    // The source appears twice because setting it again is not filtered out. The delay follows as
    // 128, the switch as 0 for false, and last the cleared source. The type checks after this tell
    // the pointer, the integer and the boolean apart, which the plain numbers cannot.
    EXPECT_EQ(idsAndValues(seen), (Pairs{{0, bitsOf(sourceNode)}, {0, bitsOf(sourceNode)}, {1, 128}, {2, 0}, {0, 0}}));
    EXPECT_EQ(seen[0].types[0], engine::Arguments::POINTER);
    EXPECT_EQ(seen[2].types[0], engine::Arguments::INT);
    EXPECT_EQ(seen[3].types[0], engine::Arguments::BOOL);
}

// Every applied value is posted, changed or not, under the class's own
// message id; the recording setters report to the user interface instead.
TEST_F(RoutingNodes, SourcesDestinationsComponentsAndTheRouterPostTheirSwitches)
{
    // Each object gets a node of its own, because the message ids are counted per class and
    // overlap. Id 0 means the delay on an audio source, the MIDI channel on a note source and the
    // merged-input switch on a script source.
    RecordingNode* audioNode = nullptr;
    auto* audio = readObject<zrv::core::SelectableAudioSource>(
        objectText("engine_device_chain_audio_source(1381)", stereo(208)), &audioNode);
    RecordingNode* notesNode = nullptr;
    auto* notes = readObject<zrv::core::SelectableNoteSource>(
        objectText("device_chain_note_source(1555)", R"js("device_item_reference(5189)" : )js" + itemReference()),
        &notesNode);
    RecordingNode* scriptNode = nullptr;
    auto* script =
        readObject<zrv::core::ControlScriptNoteSource>(objectText("control_script_note_source(205)"), &scriptNode);
    RecordingNode* hardwareNode = nullptr;
    auto* hardware = readObject<zrv::core::EngineHardwareAudioDestination>(hardwareDestinationText(), &hardwareNode);
    RecordingNode* componentNode = nullptr;
    auto* component = readObject<zrv::core::SourceRoutingComponent>(objectText("note_sidechain_routing_component(860)"),
                                                                    &componentNode);
    RecordingNode* routerNode = nullptr;
    auto* router = readObject<zrv::core::MonitoringRouter>(objectText("monitoring_router(1058)"), &routerNode);
    onModel([&] {
        // 0 is already the default, so this call changes nothing and still has to be posted. The
        // -48 that follows checks that a negative delay arrives with its sign.
        audio->applyAbsoluteDelayForRecordingCompensation(0);
        audio->applyAbsoluteDelayForRecordingCompensation(-48);
        notes->applyMidiChannel(9);
        notes->applyAbsoluteDelayForRecordingCompensation(64);
        // The apply call posts false, which is recorded as {0, 0}. The recording setter after it
        // must add nothing, so the node of this source sees one message in total. The pairs of
        // calls below follow the same pattern.
        script->applyIncludeInAllInputs(false);
        script->setIncludeInAllInputs(true); // recording: no message
        hardware->applyShouldBeUsedForCueAndPreview(true);
        hardware->setShouldBeUsedForCueAndPreview(false);
        component->applyHasSource(true);
        component->setHasSource(false);
        router->applyMonoPreview(true);
        router->applySoloAsCue(true);
        router->setMonoPreview(false);
        router->setSoloAsCue(false);
        EXPECT_FALSE(router->getSoloAsCue()) << "the recording setter stores";
    });
    block();
    EXPECT_EQ(idsAndValues(audioNode->take()), (Pairs{{0, 0}, {0, -48}}));
    // The recording delay has id 1 here but id 0 on the audio source above, since the note source
    // uses 0 for its MIDI channel. The same member name does not imply the same message id.
    EXPECT_EQ(idsAndValues(notesNode->take()), (Pairs{{0, 9}, {1, 64}}));
    EXPECT_EQ(idsAndValues(scriptNode->take()), (Pairs{{0, 0}}));
    // The cue switch arrives under id 3, beyond the ids 0 to 2 that edits of a destination's
    // source list use in the test above.
    EXPECT_EQ(idsAndValues(hardwareNode->take()), (Pairs{{3, 1}}));
    EXPECT_EQ(idsAndValues(componentNode->take()), (Pairs{{0, 1}}));
    // Kept in a variable because take() empties the record and the messages are looked at more
    // than once. The size is asserted before the first entry is indexed.
    const std::vector<Seen> routed = routerNode->take();
    EXPECT_EQ(idsAndValues(routed), (Pairs{{0, 1}, {1, 1}})) << "mono preview is 0, solo-as-cue 1";
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0].types[0], engine::Arguments::BOOL);
}

// Three mixers inserted and then removed all leave the send source's node
// without children; before the node, only the list changes.
TEST_F(RoutingNodes, TheSendSourcesMixersFollowTheListInChildContainerZero)
{
    auto* send = readObject<zrv::core::SendAudioSource>(objectText("send_audio_source(637)", stereo(208)), nullptr);
    std::vector<SmartPtr<zrv::core::TrackMixerModule>>& mixers = mMixers;
    zrv::core_test::TestContainerNode* sendNode = nullptr;
    onModel([&] {
        for (int i = 0; i < 3; ++i)
            mixers.push_back(modeltests::makeAs<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass()));
        // The same three kinds of edit are first made while the send source has no node. Nothing
        // may be queued, and the mixer must not be given a node as a side effect.
        send->insertTrackMixersToMuteFrom(mixers[0].get(), 0);
        send->removeTrackMixersToMuteFrom(mixers[0].get(), 0, false);
        send->removeAllTrackMixersToMuteFrom();
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        EXPECT_EQ(mixers[0]->getNode(), nullptr);

        // The send source needs its node before the inserts below, because edits made without one
        // reach only the list, as the lines above have just shown.
        sendNode = giveNode(send, new zrv::core_test::TestContainerNode(send, "send source"));
        for (int i = 0; i < 3; ++i) {
            giveNode(mixers[static_cast<size_t>(i)].get(), new RecordingNode(mixers[static_cast<size_t>(i)].get()));
            // Inserting at 0 each time reverses the order: after the three rounds the list holds
            // mixers 2, 1, 0. Each mixer has received its node just before, since that node is
            // what becomes the child.
            send->insertTrackMixersToMuteFrom(mixers[static_cast<size_t>(i)].get(), 0);
        }
    });
    block();
    ASSERT_EQ(sendNode->children().size(), 3u);
    EXPECT_EQ(sendNode->children().at(0), mixers[2]->getNode()) << "a mixer inserted at 0 is child 0";
    onModel([&] {
        // Mixer 1 stands at index 1 of the reversed list, so object and index agree. Afterwards
        // mixers 2 and 0 are left, and the node of mixer 0 moves up from child 2 to child 1.
        send->removeTrackMixersToMuteFrom(mixers[1].get(), 1, false);
        EXPECT_EQ(send->getTrackMixersToMuteFromCount(), 2u);
    });
    block();
    ASSERT_EQ(sendNode->children().size(), 2u);
    EXPECT_EQ(sendNode->children().at(1), mixers[0]->getNode());
    onModel([&] {
        send->removeAllTrackMixersToMuteFrom();
        EXPECT_EQ(send->getTrackMixersToMuteFromCount(), 0u);
    });
    block();
    EXPECT_TRUE(sendNode->children().isEmpty());
}

// A device MIDI destination is pure model data. Even an explicit request through provideNode gives
// null, and the check after it shows that the request left no node behind.
TEST_F(RoutingNodes, ADeviceMidiDestinationHasNoNode)
{
    auto* destination = readObject<zrv::core::DeviceMidiNoteDestination>(
        objectText("device_midi_note_destination(1398)", R"js("device_item_reference(5193)" : )js" + itemReference()),
        nullptr);
    onModel([&] {
        EXPECT_EQ(destination->provideNode(), nullptr);
        EXPECT_EQ(destination->getNode(), nullptr);
    });
}

// The plug-in's instance as the side-chain component reaches it.
class RecordingBuses : public zrv::core::PluginInstanceBuses {
public:
    // Only notes the call, in order and with its bus index, so that the test can compare the calls
    // with the messages the node received.
    void setAudioInputBusActiveState(int32_t busIndex, bool active) override { calls.emplace_back(busIndex, active); }
    std::vector<std::pair<int32_t, bool>> calls;
};

// has_source of the plug-in side-chain reaches the component's node and
// then the live plug-in instance; without an instance only the node.
TEST_F(RoutingNodes, ThePluginSidechainReachesTheNodeAndThePlugin)
{
    // A complete plug-in device in one document. The side-chain component is nested in it because
    // it finds the plug-in instance through its owner. The outer object has id 1 and the nested
    // ones 2, 3 and 4, which must stay distinct.
    const std::string contents = objectText(
        "vst2_plugin_device_contents(423)",
        R"js("device_type(909)" : 0, "vst_device_id(923)" : 7, "audio_sidechain_routing_component(4985)" : )js" +
            objectText("plugin_audio_sidechain_routing_component(3407)", "", 2) +
            R"js(, "output_fx_chain(5371)" : )js" + objectText("nested_device_chain_slot(587)", "", 3) +
            R"js(, "output_chains(4987)" : )js" + objectText("plugin_multiout_device_chain_container(1266)", "", 4));
    auto* owner = readObject<zrv::core::PluginDeviceContents>(contents, nullptr);
    ASSERT_NE(owner, nullptr);
    RecordingBuses buses;
    RecordingNode* node = nullptr;
    onModel([&] {
        // The getter returns a more general component type, so the cast also confirms that the
        // class named in the document was the one created.
        auto* sidechain =
            dynamic_cast<zrv::core::PluginAudioSidechainRoutingComponent*>(owner->getAudioSidechainRoutingComponent());
        ASSERT_NE(sidechain, nullptr);
        node = giveNode(sidechain, new RecordingNode(sidechain));
        // No instance is attached yet, so this call may reach only the node. Repeating it after
        // the attachment shows the difference, since the value itself does not change.
        sidechain->applyHasSource(true);
        owner->attachInstanceBuses(&buses);
        sidechain->applyHasSource(true);
        sidechain->applyHasSource(false);
        // buses is a local object of this test while the fixture keeps the device, so the pointer
        // is withdrawn before buses goes out of scope.
        owner->attachInstanceBuses(nullptr);
        EXPECT_FALSE(sidechain->getHasSource());
    });
    block();
    EXPECT_EQ(idsAndValues(node->take()), (Pairs{{0, 1}, {0, 1}, {0, 0}}));
    // Three messages reached the node but only two calls reached the plug-in, because the first
    // change came before the instance was attached. Both calls name bus index 1, and the unchanged
    // true is passed on just as it is to the node.
    EXPECT_EQ(buses.calls, (std::vector<std::pair<int32_t, bool>>{{1, true}, {1, false}}));
}

} // namespace
