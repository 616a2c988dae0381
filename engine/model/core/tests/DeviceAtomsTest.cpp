// The device-internal atoms, the modulation sources and mappings, the proxy
// ports, the component settings with their inport connections, and the drum
// pads without the link: their class tree and member lists held against
// tables typed from the model's tables, the defaults and refusals of
// reading, the owning, shared and weak relationships, the handler of
// inport_connection_changed, the choke table, the atoms' nodes without
// processors, and the misuse inside the engine that stops it.

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/tests/AtomRoad.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/core/tests/model/TestVoiceModule.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/nodes/devices/ChokeTable.h"

#include "testing/peer/Documents.h"

#include "engine/nodes/devices/DeviceAtomProcessors.h"

#include "engine/graph/AtomNode.h"

#include "engine/model/core/devices/AudioDestinationAtom.h"
#include "engine/model/core/devices/AudioSourceAtom.h"
#include "engine/model/core/devices/DeviceInputProxyAtom.h"
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/DeviceOutputCollectorAtom.h"
#include "engine/model/core/devices/DeviceOutputProxyAtom.h"
#include "engine/model/core/devices/DrumPads.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NoteDestinationAtom.h"
#include "engine/model/core/devices/NoteSourceAtom.h"
#include "engine/model/core/devices/ProxyInPortComponent.h"
#include "engine/model/core/devices/SumAtom.h"
#include "zorva_core/AudioDestinationAtomClass.h"
#include "zorva_core/AudioSourceAtomClass.h"
#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/DestinationAtomClass.h"
#include "zorva_core/DeviceInputProxyAtomClass.h"
#include "zorva_core/DeviceModulationMappingClass.h"
#include "zorva_core/DeviceOutputCollectorAtomClass.h"
#include "zorva_core/DeviceOutputProxyAtomClass.h"
#include "zorva_core/DrumChoke.h"
#include "zorva_core/DrumChokeClass.h"
#include "zorva_core/DrumPad.h"
#include "zorva_core/DrumPadClass.h"
#include "zorva_core/DrumPadsClass.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/ModulationSourceAtomClass.h"
#include "zorva_core/NestedDeviceChainClass.h"
#include "zorva_core/NoteDestinationAtomClass.h"
#include "zorva_core/NoteSourceAtomClass.h"
#include "zorva_core/ProxyInPortComponentClass.h"
#include "zorva_core/ProxyOutPortComponentClass.h"
#include "zorva_core/ProxyPortComponentClass.h"
#include "zorva_core/SourceOrDestinationAtomClass.h"
#include "zorva_core/SumAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_test/TestVoiceModuleClass.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::makeAs;
using ostrel::core::ClassDefinition;
using ostrel::core::ModelObject;
using zrv::core::ZorvaCoreModule;
using zrv::core_test::Announcements;
using zrv::core_test::core;
using zrv::core_test::Listening;
using zrv::core_test::ownRows;
using zrv::core_test::readAs;
using zrv::core_test::Row;

// ---- the class tree and the member lists -------------------------------------

TEST(DeviceAtomClasses, StandInTheirPlacesOfTheClassTree)
{
    // Every accessor in this suite goes through the one module that core() answers. The table
    // below it ties an accessor to the id, the direct superclass and the abstract flag, so an
    // accessor that answers its neighbour's class fails on the id even where superclass and flag
    // agree, as they do for audio_source_atom and note_source_atom.
    ZorvaCoreModule* m = core();
    struct Case {
        ClassDefinition* cls;
        int32_t id;
        const char* superclass;
        bool abstract;
    };
    // The ids here are the ones written in parentheses in the documents further down, for example
    // 305 here and sum_atom(305) there. An id that changes has to change in both places. The
    // superclass is the direct one and is given without the module prefix: modulation_source_atom
    // names audio_source_atom, not source_atom or atom.
    const std::vector<Case> cases = {
        {m->getSourceOrDestinationAtomClass(), 3417, "atom", true},
        {m->getSourceAtomClass(), 1998, "source_or_destination_atom", true},
        {m->getDestinationAtomClass(), 1999, "source_or_destination_atom", true},
        {m->getAudioSourceAtomClass(), 2000, "source_atom", false},
        {m->getNoteSourceAtomClass(), 3440, "source_atom", false},
        {m->getAudioDestinationAtomClass(), 2002, "destination_atom", false},
        {m->getNoteDestinationAtomClass(), 3441, "destination_atom", false},
        {m->getDeviceInputProxyAtomClass(), 3300, "atom", false},
        {m->getDeviceOutputProxyAtomClass(), 3335, "atom", false},
        {m->getDeviceOutputCollectorAtomClass(), 3336, "atom", false},
        {m->getSumAtomClass(), 305, "atom", false},
        {m->getModulationSourceAtomClass(), 766, "audio_source_atom", false},
        {m->getDeviceModulationMappingClass(), 760, "engine_object", false},
        {m->getProxyPortComponentClass(), 124, "component", true},
        {m->getProxyInPortComponentClass(), 154, "proxy_port_component", false},
        {m->getProxyOutPortComponentClass(), 50, "proxy_port_component", false},
        {m->getComponentSettingsClass(), 236, "engine_object", false},
        {m->getInportConnectionClass(), 105, "object", false},
        {m->getDrumPadsClass(), 591, "multi_nested_device_chain_container", false},
        {m->getDrumPadClass(), 597, "object", false},
        {m->getDrumChokeClass(), 1672, "object", false},
    };
    for (const Case& c : cases) {
        // The trace puts the class name beside a failure, since the three expectations are shared
        // by all rows and their line alone would not tell which class broke.
        SCOPED_TRACE(c.cls->getName().toStdString());
        EXPECT_EQ(c.cls->getClassId(), c.id);
        EXPECT_EQ(c.cls->getSuperclass()->getName().toStdString(), c.superclass);
        EXPECT_EQ(c.cls->isAbstract(), c.abstract);
    }
}

TEST(DeviceAtomMembers, MatchTheTablesInTheirOrder)
{
    ZorvaCoreModule* m = core();
    // A row list holds what the class itself declares and leaves out what it inherits. The entry
    // of proxy_in_port_component is therefore empty, although its objects are read with a port
    // further down: port and name stand in the entry of proxy_port_component, its superclass. A
    // member that moves between a class and its superclass has to move between the two entries.
    const std::vector<std::pair<ClassDefinition*, std::vector<Row>>> tables = {
        {m->getSourceOrDestinationAtomClass(), {}},
        {m->getDestinationAtomClass(), {}},
        {m->getAudioSourceAtomClass(), {}},
        {m->getNoteSourceAtomClass(), {}},
        {m->getAudioDestinationAtomClass(), {}},
        {m->getNoteDestinationAtomClass(), {}},
        {m->getDeviceInputProxyAtomClass(),
         {{"device_source_ID", 9794, "string", false}, {"is_note_proxy", 10295, "bool", false}}},
        {m->getDeviceOutputProxyAtomClass(), {{"device_destination_ID", 9817, "string", false}}},
        {m->getDeviceOutputCollectorAtomClass(),
         {{"destination_ID", 9818, "string", false}, {"sum_atom", 10532, "one strong sum_atom", true}}},
        {m->getSumAtomClass(), {{"inputs", 725, "int32", false}}},
        {m->getModulationSourceAtomClass(), {{"mappings", 3616, "many strong device_modulation_mapping", true}}},
        {m->getDeviceModulationMappingClass(),
         {{"source", 3635, "one weak modulation_source_atom", false},
          {"amount", 3611, "double", false},
          {"is_polyphonic", 3638, "bool", false},
          {"relative_delay", 5338, "int32", true}}},
        {m->getProxyPortComponentClass(), {{"port", 301, "one strong port", false}, {"name", 1179, "string", true}}},
        {m->getProxyInPortComponentClass(), {}},
        {m->getProxyOutPortComponentClass(), {}},
        {m->getComponentSettingsClass(),
         {{"inport_connections", 614, "many strong inport_connection", false},
          {"is_polyphonic", 615, "bool", false},
          {"is_effectively_polyphonic", 6673, "bool", false},
          {"inport_connection_changed", 6382, "operation", false}}},
        {m->getInportConnectionClass(),
         {{"processable_source_component", 6204, "one weak component", true},
          {"engine_outport_index", 6397, "int32", true},
          {"high_quality", 1943, "bool", false},
          {"unconnected_value", 6443, "double", false}}},
        {m->getDrumPadsClass(),
         {{"drum_pads", 2279, "many strong drum_pad", true},
          {"preview_note_player", 3071, "one strong preview_note_player", true},
          {"note_observer", 2419, "one strong note_observer_atom", true},
          {"chokes", 6163, "many strong drum_choke", true}}},
        {m->getDrumPadClass(),
         {{"drum_device_chain", 2278, "one shared nested_device_chain", false},
          {"play_note", 2290, "int32", false},
          {"is_dropping_onto", 2790, "bool", true}}},
        {m->getDrumChokeClass(), {{"src_key", 6164, "int32", false}, {"dst_key", 6165, "int32", false}}},
    };
    for (const auto& [cls, rows] : tables) {
        SCOPED_TRACE(cls->getName().toStdString());
        // Whole vectors are compared, so a member that is missing, added, renamed or merely
        // declared in another place of the order fails the class. An empty list is a real
        // expectation too: it fails as soon as such a class gains a member of its own.
        EXPECT_EQ(ownRows(cls), rows);
    }
}

// ---- reading -----------------------------------------------------------------

std::string object(const std::string& cls, const std::string& data = "")
{
    // The class name is expected with its id in parentheses, because the text is put in as it is.
    // Without data the members' braces stay empty, and that is how the tests below ask for
    // defaults and for missing members.
    return "{ class : \"zorva_core." + cls + "\", data : { " + data + " } }";
}

// A modulation source (object id 1) owning mappings, each given by its data;
// the source of each refers to the atom.
std::string modulationSource(const std::vector<std::string>& mappings)
{
    // The first mapping goes in without a separator and later ones after a comma, so an empty
    // vector gives an empty list. The same care is taken inside a mapping: its source comes first,
    // and a comma follows only if there is more data. An empty string therefore makes a mapping
    // with a source and nothing else, still well formed as text.
    std::string list;
    for (const std::string& data : mappings)
        list += (list.empty() ? "" : ", ") +
                object("device_modulation_mapping(760)",
                       R"js("source(3635)" : { object_ref : 1 })js" + (data.empty() ? "" : ", " + data));
    // The atom carries object_id 1 and encloses the mappings, so their object_ref 1 points back to
    // an object whose own data is still being read. A document should hold one such atom at most,
    // since a second would use the same id.
    return R"js({ class : "zorva_core.modulation_source_atom(766)", object_id : 1, data : { "mappings(3616)" : [ )js" +
           list + " ] } }";
}

// These are the two members a mapping requires besides its source, so a mapping with them and a
// source reads. The text has no comma at either end; whoever joins it to other members adds the
// comma.
const std::string kMappingValues = R"js("amount(3611)" : -0.25, "is_polyphonic(3638)" : true)js";

// Objects are read with as little data as the schema admits, and the getters are then asked for
// what was left out. Where a class has required members, such as a proxy's port, a mapping's
// amount or a pad's play_note, the document gives those and the test looks at the rest.
TEST(DeviceAtomReading, MissingMembersTakeTheirDefaults)
{
    const auto input = readAs<zrv::core::DeviceInputProxyAtom>(object("device_input_proxy_atom(3300)"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->getDeviceSourceID().toStdString(), "IN");
    EXPECT_FALSE(input->getIsNoteProxy());
    const auto output = readAs<zrv::core::DeviceOutputProxyAtom>(object("device_output_proxy_atom(3335)"));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getDeviceDestinationID().toStdString(), "OUT");
    const auto collector = readAs<zrv::core::DeviceOutputCollectorAtom>(object("device_output_collector_atom(3336)"));
    ASSERT_NE(collector, nullptr);
    EXPECT_EQ(collector->getDestinationID().toStdString(), "OUT");
    EXPECT_EQ(collector->getSumAtom(), nullptr) << "a collector without its sum atom answers null";
    const auto sum = readAs<zrv::core::SumAtom>(object("sum_atom(305)"));
    ASSERT_NE(sum, nullptr);
    // The default is 1 although 0 is admitted as well, so a sum atom read without the member
    // differs from one that says 0.
    EXPECT_EQ(sum->getInputs(), 1);

    const auto settings = readAs<zrv::core::ComponentSettings>(object("component_settings(236)"));
    ASSERT_NE(settings, nullptr);
    // The two polyphony flags start out different: is_polyphonic is true and
    // is_effectively_polyphonic is false. Fresh settings therefore leave a component at one voice,
    // which the test of the effective polyphony further down relies on.
    EXPECT_TRUE(settings->getIsPolyphonic());
    EXPECT_FALSE(settings->getIsEffectivelyPolyphonic());
    EXPECT_EQ(settings->getInportConnectionCount(), 0u);
    // No value means that the handler has not yet accepted a connection. Position 0 could not
    // stand for that, because it is the position of the first connection.
    EXPECT_EQ(settings->getChangedInportConnection(), std::nullopt);
    const auto connection = readAs<zrv::core::InportConnection>(object("inport_connection(105)"));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->getProcessableSourceComponent(), nullptr);
    EXPECT_EQ(connection->getEngineOutportIndex(), 0);
    EXPECT_TRUE(connection->getHighQuality());
    EXPECT_EQ(connection->getUnconnectedValue(), 0.0);

    // The port has to be there because it is required, and the name is left out to get its
    // default, an empty string. The parent check shows that reading attaches the port to its proxy
    // and does not merely store a pointer.
    const auto proxy = readAs<zrv::core::ProxyInPortComponent>(object(
        "proxy_in_port_component(154)",
        R"js("port(301)" : { class : "zorva_core.audio_port(242)", data : { "is_inport(500)" : true, "channel_count(372)" : 3 } })js"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getName().length(), 0);
    ASSERT_NE(proxy->getPort(), nullptr);
    EXPECT_EQ(proxy->getPort()->getParent(), proxy.get());

    const auto source = readAs<zrv::core::ModulationSourceAtom>(modulationSource({kMappingValues}));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getMappingCount(), 1u);
    auto* mapping = source->getMapping(0);
    // The source and the parent are the same atom reached by two roads: the source by resolving
    // object_ref 1, the parent by standing in the atom's list. A reference resolved to a copy, or
    // left open until after reading, would fail here.
    EXPECT_EQ(mapping->getSource(), source.get());
    EXPECT_EQ(mapping->getParent(), source.get());
    EXPECT_EQ(mapping->getAmount(), -0.25);
    EXPECT_TRUE(mapping->getIsPolyphonic());
    // The shared mapping values say nothing of relative_delay, so this is its default and not a
    // value that was read.
    EXPECT_EQ(mapping->getRelativeDelay(), 0);

    const auto pads = readAs<zrv::core::DrumPads>(object("drum_pads(591)"));
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads->getDrumPadCount(), 0u);
    EXPECT_EQ(pads->getChokeCount(), 0u);
    EXPECT_EQ(pads->getPreviewNotePlayer(), nullptr);
    EXPECT_EQ(pads->getNoteObserver(), nullptr);
    // An explicit null is admitted for the chain, unlike for a collector's sum atom or a proxy's
    // port, which refuse it. The lowest int32 as play_note shows that the model sets no note range
    // on it.
    const auto pad = readAs<zrv::core::DrumPad>(
        object("drum_pad(597)", R"js("drum_device_chain(2278)" : null, "play_note(2290)" : -2147483648)js"));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->getPlayNote(), INT32_MIN);
    EXPECT_FALSE(pad->getIsDroppingOnto());
    EXPECT_EQ(pad->getDrumDeviceChain(), nullptr);
    const auto unbound = readAs<zrv::core::DrumPad>(object("drum_pad(597)", R"js("play_note(2290)" : 36)js"));
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->getDrumDeviceChain(), nullptr) << "a null chain is its default";
}

// Every value within the declared ranges reads as it stands.
TEST(DeviceAtomReading, ValuesAtTheEdgesOfTheirRangesReadAsTheyStand)
{
    // Both ends of the range belong to it. The refusals below take the neighbours 100 and -1, so
    // the two tests together pin the range to 0 through 99 and have to be changed together.
    for (const int32_t inputs : {0, 99}) {
        const auto sum =
            readAs<zrv::core::SumAtom>(object("sum_atom(305)", "\"inputs(725)\" : " + std::to_string(inputs)));
        ASSERT_NE(sum, nullptr);
        EXPECT_EQ(sum->getInputs(), inputs);
    }
    // The two mappings take the lowest and the highest int32 as relative_delay. The first adds to
    // the shared values and so needs the leading comma in its addition; the second states its
    // members itself, because it wants another amount.
    const auto source = readAs<zrv::core::ModulationSourceAtom>(modulationSource(
        {kMappingValues + R"js(, "relative_delay(5338)" : -2147483648)js",
         R"js("amount(3611)" : 1e300, "is_polyphonic(3638)" : false, "relative_delay(5338)" : 2147483647)js"}));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getMappingCount(), 2u);
    EXPECT_EQ(source->getMapping(0)->getRelativeDelay(), INT32_MIN);
    EXPECT_EQ(source->getMapping(1)->getRelativeDelay(), INT32_MAX);
    EXPECT_EQ(source->getMapping(1)->getAmount(), 1e300) << "amount is unbounded";
    // Reading sets no note range on the keys of a choke, so 2147483647 and -1 both arrive
    // unchanged. The limit to 0 through 127 is applied later, when buildChokeTable turns the
    // chokes into pairs.
    const auto choke = readAs<zrv::core::DrumChoke>(
        object("drum_choke(1672)", R"js("src_key(6164)" : 2147483647, "dst_key(6165)" : -1)js"));
    ASSERT_NE(choke, nullptr);
    EXPECT_EQ(choke->getSrcKey(), INT32_MAX);
    EXPECT_EQ(choke->getDstKey(), -1);
}

// The kinds of refusal are told apart by exception: a value out of range, a null where none is
// allowed, a required member that is absent, an object of the wrong class, and an abstract class.
// Each document is otherwise complete, so that the fault under test is the one that is met.
TEST(DeviceAtomReading, RefusesWhatTheSchemaDoesNotAdmit)
{
    using ostrel::core::CannotReadAbstractObjectException;
    using ostrel::core::NullValueNotAllowedException;
    using ostrel::core::UnexpectedObjectTypeException;
    using ostrel::core::ValueOutOfRangeException;
    ostrel::core::Model* model = zrv::core_test::testModel();
    for (const int32_t inputs : {100, -1, INT32_MAX}) {
        SCOPED_TRACE(inputs);
        EXPECT_THROW(standin::readJSON(object("sum_atom(305)", "\"inputs(725)\" : " + std::to_string(inputs)), model),
                     ValueOutOfRangeException);
    }

    // A null that is written down is not the same as a member left out. A collector without
    // sum_atom reads and answers null, as do drum pads without their preview note player or note
    // observer, yet the same members written as null are refused. For a proxy's port and a
    // mapping's source both forms are refused.
    const std::vector<std::pair<const char*, std::string>> nulls = {
        {"a collector's sum atom", object("device_output_collector_atom(3336)", R"js("sum_atom(10532)" : null)js")},
        {"a proxy's port", object("proxy_out_port_component(50)", R"js("port(301)" : null)js")},
        {"the preview note player", object("drum_pads(591)", R"js("preview_note_player(3071)" : null)js")},
        {"the note observer", object("drum_pads(591)", R"js("note_observer(2419)" : null)js")},
        {"a mapping's source",
         object("device_modulation_mapping(760)", R"js("source(3635)" : null, )js" + kMappingValues)},
    };
    for (const auto& [name, json] : nulls) {
        SCOPED_TRACE(name);
        EXPECT_THROW(standin::readJSON(json, model), NullValueNotAllowedException);
    }

    struct Missing {
        const char* name;
        std::string json;
        std::string message;
    };
    // The mapping without a source is built with object() directly, because modulationSource()
    // would put the source in. The next two do go through that helper, which leaves the named
    // member as the one that is absent. The messages name the class being read, so a missing port
    // is reported for proxy_in_port_component although proxy_port_component declares it.
    const std::vector<Missing> missing = {
        {"source", object("device_modulation_mapping(760)", kMappingValues),
         "Required property source in class zorva_core.device_modulation_mapping not found"},
        {"amount", modulationSource({R"js("is_polyphonic(3638)" : true)js"}),
         "Required property amount in class zorva_core.device_modulation_mapping not found"},
        {"is_polyphonic", modulationSource({R"js("amount(3611)" : 0.5)js"}),
         "Required property is_polyphonic in class zorva_core.device_modulation_mapping not found"},
        {"port", object("proxy_in_port_component(154)"),
         "Required property port in class zorva_core.proxy_in_port_component not found"},
        {"play_note", object("drum_pad(597)", R"js("drum_device_chain(2278)" : null)js"),
         "Required property play_note in class zorva_core.drum_pad not found"},
        {"dst_key", object("drum_choke(1672)", R"js("src_key(6164)" : 36)js"),
         "Required property dst_key in class zorva_core.drum_choke not found"},
    };
    for (const Missing& c : missing) {
        SCOPED_TRACE(c.name);
        zrv::core_test::expectMissingMember(c.json, c.message);
    }

    // An audio source atom is an atom like the sum atom but does not derive from sum_atom, so a
    // shared ancestor is not enough. The choke carries both its keys, otherwise the missing key
    // could be reported in place of the wrong class.
    const std::vector<std::pair<const char*, std::string>> wrongClass = {
        {"a sum atom that is a source", object("device_output_collector_atom(3336)",
                                               R"js("sum_atom(10532)" : )js" + object("audio_source_atom(2000)"))},
        {"a choke among the pads", object("drum_pads(591)", R"js("drum_pads(2279)" : [ )js" +
                                                                object("drum_choke(1672)", R"js("src_key(6164)" : 1,
             "dst_key(6165)" : 2)js") + " ]")},
    };
    for (const auto& [name, json] : wrongClass) {
        SCOPED_TRACE(name);
        EXPECT_THROW(standin::readJSON(json, model), UnexpectedObjectTypeException);
    }

    // The abstract classes' ids in data are refused, not aborted on.
    for (const char* cls : {"source_or_destination_atom(3417)", "destination_atom(1999)", "source_atom(1998)",
                            "proxy_port_component(124)"}) {
        // The data is empty because the class alone is at fault. Inside the engine the same kind
        // of request ends the program, as the death test at the end expects; a document has to
        // fail with an exception that the reader can handle.
        SCOPED_TRACE(cls);
        EXPECT_THROW(standin::readJSON(object(cls), model), CannotReadAbstractObjectException);
    }
}

// ---- relationships -------------------------------------------------------------

TEST(DeviceOutputCollector, TheSumAtomIsDetachedBeforeItsSuccessorIsAttached)
{
    ZorvaCoreModule* m = core();
    const auto collector = makeAs<zrv::core::DeviceOutputCollectorAtom>(m->getDeviceOutputCollectorAtomClass());
    const auto first = makeAs<zrv::core::SumAtom>(m->getSumAtomClass());
    const auto second = makeAs<zrv::core::SumAtom>(m->getSumAtomClass());
    // The record is declared before the listener that fills it, so it is destroyed after it.
    // Listening starts before the first change, and the record therefore holds the whole sequence
    // compared at the end.
    Announcements heard;
    Listening listening(collector.get(), heard);

    collector->setSumAtom(first.get());
    EXPECT_EQ(first->getParent(), collector.get());
    collector->setSumAtom(first.get());
    EXPECT_EQ(heard.changes.size(), 1u) << "the atom already held announces nothing";

    // Replacing the atom clears the parent of the old one and sets that of the new one in a single
    // call. An atom left with its old parent would claim an owner that no longer holds it.
    collector->setSumAtom(second.get());
    EXPECT_EQ(first->getParent(), nullptr) << "detached";
    EXPECT_EQ(second->getParent(), collector.get());
    EXPECT_EQ(collector->getSumAtom(), second.get());

    // Null is a valid argument here and empties the member, although a document may not write null
    // for it.
    collector->setSumAtom(nullptr);
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(collector->getSumAtom(), nullptr);
    // Four calls give three announcements, since setting the held atom again is silent. Replacing
    // announces the new atom alone, with no separate entry for the one detached. The second half
    // of each pair is true for this owning member; the tests of the weak source and the shared
    // chain expect false there.
    const std::vector<std::pair<ModelObject*, bool>> expected = {
        {first.get(), true}, {second.get(), true}, {nullptr, true}};
    EXPECT_EQ(heard.changes, expected);
}

TEST(ModulationSource, OwnsItsMappingsInTheirOrder)
{
    ZorvaCoreModule* m = core();
    const auto source = makeAs<zrv::core::ModulationSourceAtom>(m->getModulationSourceAtomClass());
    const auto other = makeAs<zrv::core::ModulationSourceAtom>(m->getModulationSourceAtomClass());
    std::vector<SmartPtr<zrv::core::DeviceModulationMapping>> mappings;
    for (int i = 0; i < 4; ++i)
        mappings.push_back(makeAs<zrv::core::DeviceModulationMapping>(m->getDeviceModulationMappingClass()));
    Announcements heard;
    Listening listening(source.get(), heard);

    source->removeAllMappings();
    EXPECT_EQ(heard.clears, 0) << "an empty list announces nothing";
    // Traced through the three inserts, the list is [0], then [0, 1], then [2, 0, 1], because the
    // third goes in at the front and pushes the others back. The fourth mapping goes to the other
    // source, so that there is a mapping which has an owner but the wrong one.
    source->insertMapping(mappings[0].get(), 0);
    source->insertMapping(mappings[1].get(), 1);
    source->insertMapping(mappings[2].get(), 0);
    other->insertMapping(mappings[3].get(), 0);
    EXPECT_EQ(heard.inserts, 3);
    ASSERT_EQ(source->getMappingCount(), 3u);
    EXPECT_EQ(source->getMapping(0), mappings[2].get());
    EXPECT_EQ(source->getMapping(1), mappings[0].get());
    EXPECT_EQ(source->getMapping(2), mappings[1].get());
    EXPECT_EQ(mappings[2]->getParent(), source.get());
    // An absent mapping is answered with the number of mappings, here 3, which is one past the
    // last valid index. A caller has to compare the answer with the count before using it as an
    // index.
    EXPECT_EQ(source->indexOfMapping(mappings[3].get()), 3u) << "another source's mapping: the count";
    EXPECT_EQ(source->indexOfMapping(nullptr), 3u);

    // Removal takes the mapping together with the index where it stands now, which is 1 after the
    // insert at the front and not the 0 it was inserted at. Afterwards the list is [2, 1], so the
    // last mapping has moved from index 2 to index 1.
    source->removeMapping(mappings[0].get(), 1, true);
    EXPECT_EQ(heard.removals, std::vector<bool>{true});
    EXPECT_EQ(mappings[0]->getParent(), nullptr);
    EXPECT_EQ(source->getMapping(1), mappings[1].get());
    source->removeAllMappings();
    // Clearing the two mappings that are left counts as one clear. They lose their parent as they
    // do on a single removal, while the mapping of the other source keeps its own.
    EXPECT_EQ(heard.clears, 1);
    EXPECT_EQ(mappings[1]->getParent(), nullptr);
    EXPECT_EQ(source->getMappingCount(), 0u);
    EXPECT_EQ(mappings[3]->getParent(), other.get());
}

// The mapping's source refers to its atom without keeping it alive.
TEST(ModulationSource, AMappingOutlivingItsSourceHoldsNoDanglingSource)
{
    // The pointer is declared outside the block so that it keeps the mapping alive after source,
    // the atom's holder, has gone at the closing brace. Had the mapping's source been a counted
    // reference, atom and mapping would hold each other and the atom would not go away.
    SmartPtr<zrv::core::DeviceModulationMapping> mapping;
    {
        const auto source = readAs<zrv::core::ModulationSourceAtom>(modulationSource({kMappingValues}));
        ASSERT_NE(source, nullptr);
        mapping.reset(source->getMapping(0));
        EXPECT_EQ(mapping->getSource(), source.get());
    }
    EXPECT_EQ(mapping->getParent(), nullptr);
    EXPECT_EQ(mapping->getSource(), nullptr);
}

TEST(ComponentSettings, ListEditsOwnTheConnectionsAndAbsentOnesAnswerTheCount)
{
    ZorvaCoreModule* m = core();
    const auto settings = makeAs<zrv::core::ComponentSettings>(m->getComponentSettingsClass());
    const auto first = makeAs<zrv::core::InportConnection>(m->getInportConnectionClass());
    const auto second = makeAs<zrv::core::InportConnection>(m->getInportConnectionClass());
    Announcements heard;
    Listening listening(settings.get(), heard);
    settings->removeAllInportConnections();
    EXPECT_EQ(heard.clears, 0);

    // Both go in at index 0, so the one inserted last stands first and the first one ends up at
    // index 1.
    settings->insertInportConnection(first.get(), 0);
    settings->insertInportConnection(second.get(), 0);
    EXPECT_EQ(settings->getInportConnection(0), second.get());
    EXPECT_EQ(first->getParent(), settings.get());
    EXPECT_EQ(settings->indexOfInportConnection(first.get()), 1u);
    EXPECT_EQ(settings->findInportConnection(first.get()), 1u);
    const auto loose = makeAs<zrv::core::InportConnection>(m->getInportConnectionClass());
    // The two lookups report absence differently. With two connections in the list,
    // indexOfInportConnection answers 2, the count, while findInportConnection answers no value,
    // also for null. For a connection that is present both give the same position.
    EXPECT_EQ(settings->indexOfInportConnection(loose.get()), 2u);
    EXPECT_EQ(settings->findInportConnection(loose.get()), std::nullopt);
    EXPECT_EQ(settings->findInportConnection(nullptr), std::nullopt);

    settings->removeInportConnection(second.get(), 0, true);
    EXPECT_EQ(second->getParent(), nullptr);
    settings->removeAllInportConnections();
    EXPECT_EQ(heard.clears, 1);
    EXPECT_EQ(first->getParent(), nullptr);
}

// The handler keeps the position of a connection of its own; one of other
// settings, one of none and null are ignored, and only while debug lines are
// on does that write a line.
TEST(ComponentSettings, InportConnectionChangedKeepsThePositionOfItsOwnConnectionsOnly)
{
    ZorvaCoreModule* m = core();
    const auto settings = makeAs<zrv::core::ComponentSettings>(m->getComponentSettingsClass());
    const auto other = makeAs<zrv::core::ComponentSettings>(m->getComponentSettingsClass());
    std::vector<SmartPtr<zrv::core::InportConnection>> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(makeAs<zrv::core::InportConnection>(m->getInportConnectionClass()));
        settings->insertInportConnection(connections.back().get(), static_cast<uint64_t>(i));
    }
    // Two kinds of strangers are set up: foreign belongs to other settings, and loose has no owner
    // at all. The handler has to judge by its own list, since having a parent does not make a
    // connection one of its own.
    const auto foreign = makeAs<zrv::core::InportConnection>(m->getInportConnectionClass());
    other->insertInportConnection(foreign.get(), 0);
    const auto loose = makeAs<zrv::core::InportConnection>(m->getInportConnectionClass());

    // The last position is asked for before the first, so the second call has to overwrite a 2
    // with a 0. That 0 is a real position and must stay distinct from the empty answer of settings
    // that were not told of a connection.
    settings->inportConnectionChanged(connections[2].get());
    EXPECT_EQ(settings->getChangedInportConnection(), 2u);
    settings->inportConnectionChanged(connections[0].get());
    EXPECT_EQ(settings->getChangedInportConnection(), 0u);

    testing::internal::CaptureStderr();
    settings->inportConnectionChanged(foreign.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no debug lines unless asked for";
    // The switch is static and so applies to all settings in the process. It is turned off again
    // before the expectations on the text, so that a failing one cannot leave it on for later
    // tests. Capturing starts anew here because fetching the captured text ended the first
    // capture.
    zrv::core::ComponentSettings::setDebugLines(true);
    testing::internal::CaptureStderr();
    settings->inportConnectionChanged(foreign.get());
    settings->inportConnectionChanged(loose.get());
    settings->inportConnectionChanged(nullptr);
    const std::string lines = testing::internal::GetCapturedStderr();
    zrv::core::ComponentSettings::setDebugLines(false);
    // Three ignored calls make three lines, one each for the foreign, the loose and the null
    // connection. The wording is checked for the foreign one, whose object id has to appear in it.
    EXPECT_EQ(modeltests::lineCount(lines), 3u) << lines;
    EXPECT_NE(lines.find("connection " + std::to_string(foreign->getObjectId()) +
                         ", which is not among its inport connections, ignored"),
              std::string::npos)
        << lines;
    EXPECT_EQ(settings->getChangedInportConnection(), 0u) << "the position named last stays";
    // The foreign connection does belong to these settings, but they were not the ones called, so
    // their position stays empty. The handler does not pass the call on to the owner.
    EXPECT_EQ(other->getChangedInportConnection(), std::nullopt);

    // After an edit the handler finds the connection where it is now.
    settings->removeInportConnection(connections[0].get(), 0, true);
    // With the first connection removed the list holds the former second and third, so the third
    // is found at 1 and no longer at 2. The handler must search the list at the time of the call;
    // a position remembered from the insert would be wrong.
    settings->inportConnectionChanged(connections[2].get());
    EXPECT_EQ(settings->getChangedInportConnection(), 1u);
    settings->inportConnectionChanged(connections[0].get());
    EXPECT_EQ(settings->getChangedInportConnection(), 1u) << "a removed connection is ignored";
}

// A connection's source is weak: setting it again announces nothing,
// replacing it neither detaches nor releases the previous one, and a source
// removed from the model first leaves the connection with none.
TEST(InportConnection, TheSourceComponentIsReferredToWeakly)
{
    ZorvaCoreModule* m = core();
    const auto module = makeAs<zrv::core_test::TestVoiceModule>(
        zrv::core_test::ZorvaCoreTestModule::instance()->getTestVoiceModuleClass());
    // These two pointers are not const like the others around them, since the one to the audio
    // atom is given up near the end to leave the module as its owner.
    SmartPtr<zrv::core::SumAtom> sum = makeAs<zrv::core::SumAtom>(m->getSumAtomClass());
    SmartPtr<zrv::core::AudioSourceAtom> audio = makeAs<zrv::core::AudioSourceAtom>(m->getAudioSourceAtomClass());
    module->insertAtom(audio.get(), 0);
    module->insertAtom(sum.get(), 1);
    const auto settings = makeAs<zrv::core::ComponentSettings>(m->getComponentSettingsClass());
    sum->setSettings(settings.get());
    const auto connection = makeAs<zrv::core::InportConnection>(m->getInportConnectionClass());
    settings->insertInportConnection(connection.get(), 0);
    Announcements heard;
    Listening listening(connection.get(), heard);

    connection->setProcessableSourceComponent(audio.get());
    connection->setProcessableSourceComponent(audio.get());
    EXPECT_EQ(heard.changes.size(), 1u);
    EXPECT_EQ(audio->getParent(), module.get()) << "a weak target keeps its owner";
    // The count is taken while the connection refers to the atom. If the reference were counted,
    // replacing it would lower the count by one, as it does for a drum pad's shared chain further
    // down.
    const int32_t count = audio->getRefCount();
    connection->setProcessableSourceComponent(sum.get());
    EXPECT_EQ(audio->getRefCount(), count) << "the previous source's count is left as it was";
    EXPECT_EQ(audio->getParent(), module.get());
    connection->setProcessableSourceComponent(audio.get());
    // Four calls make three announcements. Going back to the audio atom is announced again,
    // because silence depends on the source held at that moment and not on one held earlier.
    const std::vector<std::pair<ModelObject*, bool>> expected = {
        {audio.get(), false}, {sum.get(), false}, {audio.get(), false}};
    EXPECT_EQ(heard.changes, expected);

    // The test's own reference has to go first; otherwise it would keep the atom alive after the
    // module lets go of it. From here on the atom is reached through the module, at index 0 where
    // it was inserted.
    audio.reset();
    module->removeAtom(module->getAtom(0), 0, true);
    EXPECT_EQ(connection->getProcessableSourceComponent(), nullptr);
    // Losing its source does not cost the connection its place in the settings.
    EXPECT_EQ(settings->getInportConnection(0), connection.get());
}

// The settings' effective polyphony decides whether a component inside a
// polyphonic module runs its voices.
TEST(ComponentSettings, TheEffectivePolyphonyDecidesTheComponentsVoices)
{
    ZorvaCoreModule* m = core();
    const auto module = makeAs<zrv::core_test::TestVoiceModule>(
        zrv::core_test::ZorvaCoreTestModule::instance()->getTestVoiceModuleClass());
    // The module offers four voices throughout, so the answers 1, 1 and 4 below come from the
    // settings alone.
    module->setVoices(4);
    const auto sum = makeAs<zrv::core::SumAtom>(m->getSumAtomClass());
    module->insertAtom(sum.get(), 0);
    EXPECT_EQ(sum->getPolyphony(), 1) << "no settings";
    const auto settings = makeAs<zrv::core::ComponentSettings>(m->getComponentSettingsClass());
    sum->setSettings(settings.get());
    EXPECT_EQ(sum->getPolyphony(), 1) << "is_polyphonic alone is the user interface's wish";
    // The settings are already attached when the flag changes, and the component follows without
    // having them set again. The polyphony therefore has to be worked out from the current flag
    // and not kept from the time of setSettings.
    settings->setIsEffectivelyPolyphonicRaw(true);
    EXPECT_EQ(sum->getPolyphony(), 4);
}

TEST(DrumPad, TheChainIsSharedNotOwned)
{
    ZorvaCoreModule* m = core();
    const auto pads = makeAs<zrv::core::DrumPads>(m->getDrumPadsClass());
    const auto first = makeAs<zrv::core::NestedDeviceChain>(m->getNestedDeviceChainClass());
    const auto second = makeAs<zrv::core::NestedDeviceChain>(m->getNestedDeviceChainClass());
    // The container owns the chains through its own list of nested device chains, and the pad is a
    // second holder of the same objects. The chains are put there first so that the parent checks
    // below can tell sharing from owning.
    pads->insertNestedDeviceChain(first.get(), 0);
    pads->insertNestedDeviceChain(second.get(), 1);
    const auto pad = makeAs<zrv::core::DrumPad>(m->getDrumPadClass());
    pads->insertDrumPad(pad.get(), 0);
    EXPECT_EQ(pad->getParent(), pads.get());
    Announcements heard;
    Listening listening(pad.get(), heard);

    pad->setDrumDeviceChain(first.get());
    pad->setDrumDeviceChain(first.get());
    EXPECT_EQ(heard.changes.size(), 1u) << "the chain already held announces nothing";
    const int32_t count = first->getRefCount();
    pad->setDrumDeviceChain(second.get());
    // The count was taken while the pad held the chain, so it drops by exactly the pad's share.
    // The container still holds the chain, which is why it survives and keeps its parent.
    EXPECT_EQ(first->getRefCount(), count - 1) << "the previous chain is released";
    EXPECT_EQ(first->getParent(), pads.get()) << "and stays in the container";
    EXPECT_EQ(second->getParent(), pads.get());
    pad->setDrumDeviceChain(nullptr);
    const std::vector<std::pair<ModelObject*, bool>> expected = {
        {first.get(), false}, {second.get(), false}, {nullptr, false}};
    EXPECT_EQ(heard.changes, expected);
}

// ---- the choke table -----------------------------------------------------------

using zrv::core::ChokeKeys;
using zrv::core::ChokePair;
using zrv::core::ChokeTable;

TEST(ChokeTable, HoldsTheNoteKeyPairsSortedBySourceThenDestination)
{
    // The input keys are wide integers, since the cases go down to the lowest int32, whereas the
    // table is meant to hold note keys. An expected table is written in its final order, so
    // sorting and leaving out are both checked by one comparison.
    struct Case {
        const char* name;
        std::vector<ChokeKeys> chokes;
        ChokeTable table;
    };
    // In the sorting case {60, 62} comes first in the input and last in the table, as its source
    // ties with {60, 61} and its destination is higher. The pair {60, 61} is given twice and stays
    // twice: equal pairs are not merged. In the last case 300 cut to 8 bits would be 44 and 256
    // would be 0, so narrowing before the range check would let {44, 44} and {0, 61} in.
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"sorted by source, then destination",
         {{60, 62}, {40, 70}, {60, 61}, {60, 61}, {0, 127}},
         {{0, 127}, {40, 70}, {60, 61}, {60, 61}, {60, 62}}},
        {"equal keys", {{36, 36}}, {{36, 36}}},
        {"the edges of the note keys", {{127, 0}, {0, 0}, {127, 127}}, {{0, 0}, {127, 0}, {127, 127}}},
        {"keys outside 0-127 are left out, not cut to their low 8 bits",
         {{256, 61},
          {300, 44},
          {60, 256},
          {128, 1},
          {1, 128},
          {-1, 5},
          {5, -256},
          {INT32_MIN, 0},
          {0, INT32_MAX},
          {44, 45}},
         {{44, 45}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zrv::core::buildChokeTable(c.chokes), c.table);
    }
}

TEST(ChokeTable, IsBuiltFromTheContainersChokesAsTheyStand)
{
    ZorvaCoreModule* m = core();
    const auto pads = makeAs<zrv::core::DrumPads>(m->getDrumPadsClass());
    EXPECT_TRUE(zrv::core::buildChokeTable(*pads).empty());
    // The list is unsorted, has a duplicate and ends with a key beyond 127, so this road through
    // real chokes meets the same rules as the plain pairs above: four chokes, three entries.
    const std::vector<std::pair<int32_t, int32_t>> keys = {{60, 62}, {60, 61}, {60, 61}, {256, 61}};
    for (const auto& [source, destination] : keys) {
        const auto choke = makeAs<zrv::core::DrumChoke>(m->getDrumChokeClass());
        choke->setSrcKeyRaw(source);
        choke->setDstKeyRaw(destination);
        // Inserting at the current count appends and keeps the order of the list above, which the
        // change to choke 0 below depends on. The container holds the choke once the local pointer
        // ends with the loop's turn.
        pads->insertChoke(choke.get(), pads->getChokeCount());
    }
    EXPECT_EQ(zrv::core::buildChokeTable(*pads), (ChokeTable{{60, 61}, {60, 61}, {60, 62}}));
    // Choke 0 is the one inserted first, {60, 62}. With its source set to 10 it becomes {10, 62}
    // and sorts to the front. The table has to be built again to show this, and the container's
    // own list keeps its order.
    pads->getChoke(0)->applySrcKey(10);
    EXPECT_EQ(zrv::core::buildChokeTable(*pads), (ChokeTable{{10, 62}, {60, 61}, {60, 61}}));
}

// ---- the atoms' nodes ------------------------------------------------------------

class DeviceAtomNodes : public zrv::core_test::AtomRoad {};

// The atoms at the edges of the graph, the sum atom and the modulation
// source name their processors; their nodes run one processor, which runs
// with its inports unconnected (the modulation source's passes its input
// through and has no callback). The output collector runs none: its node
// holds its sum atom's.
TEST_F(DeviceAtomNodes, TheAtomsNameTheirProcessors)
{
    ZorvaCoreModule* m = core();
    const std::vector<std::pair<ClassDefinition*, const char*>> classes = {
        {m->getAudioSourceAtomClass(), "zrv::core::AudioSourceAtomProcessor"},
        {m->getNoteSourceAtomClass(), "zrv::core::NoteSourceAtomProcessor"},
        {m->getAudioDestinationAtomClass(), "zrv::core::AudioDestinationAtomProcessor"},
        {m->getNoteDestinationAtomClass(), "zrv::core::NoteDestinationAtomProcessor"},
        {m->getDeviceInputProxyAtomClass(), "zrv::core::DeviceInputProxyAtomProcessor"},
        {m->getDeviceOutputProxyAtomClass(), "zrv::core::DeviceOutputProxyAtomProcessor"},
        {m->getSumAtomClass(), "zrv::core::SumProcessor"},
        {m->getModulationSourceAtomClass(), "zrv::core::ModulationSourceAtomProcessor"},
        {m->getDeviceOutputCollectorAtomClass(), nullptr}};
    // Plain pointers are enough because mRoot owns the atoms once the smart pointers in the lambda
    // are gone. They are gathered in the order of the classes, so the index that finds an atom
    // also finds its expected processor.
    std::vector<zrv::core::Atom*> atoms;
    onModel([&] {
        for (const auto& [cls, processor] : classes) {
            const auto atom = makeAs<zrv::core::Atom>(cls);
            // All the atoms get the same two audio ports, the note atoms included, and none of the
            // ports is connected.
            zrv::core_test::addPort(*atom, m->getAudioPortClass(), true);
            zrv::core_test::addPort(*atom, m->getAudioPortClass(), false);
            mRoot->insertAtom(atom.get(), mRoot->getAtomCount());
            atoms.push_back(atom.get());
        }
        // The node is asked for after the last insert, so that it covers all the atoms; their own
        // nodes are looked up below.
        mRoot->provideNode();
    });
    ASSERT_EQ(atoms.size(), classes.size());
    for (size_t i = 0; i < atoms.size(); ++i) {
        zrv::core::Atom* atom = atoms[i];
        const char* processor = classes[i].second;
        SCOPED_TRACE(atom->getClassDefinition()->getName().toStdString());
        auto* node = dynamic_cast<zrv::core::AtomNode*>(atom->getNode());
        ASSERT_NE(node, nullptr);
        // A null name marks the collector. Its branch ends early because the checks that follow
        // ask for a processor creator and for processor 0, and a node without processors has
        // neither to offer.
        if (processor == nullptr) {
            EXPECT_FALSE(atom->wantsProcessor());
            EXPECT_NE(dynamic_cast<zrv::core::DeviceOutputCollectorNode*>(node), nullptr);
            EXPECT_EQ(node->getProcessorCount(), 0u);
            continue;
        }
        ASSERT_NE(atom->getProcessorCreator(), nullptr);
        EXPECT_STREQ(atom->getProcessorCreator()->typeName(), processor);
        ASSERT_EQ(node->getProcessorCount(), 1u);
        EXPECT_TRUE(node->getProcessor(0)->isReady()) << "runs with its inport unconnected";
        const bool passesThrough = atom->getClassDefinition() == m->getModulationSourceAtomClass();
        // One comparison covers both directions: the modulation source's callback has to be empty,
        // and that of the other processors must not be.
        EXPECT_EQ(node->getProcessor(0)->processCallback().isEmpty(), passesThrough);
    }
    // A change that shapes the processors sends a new set.
    onModel([&] { atoms[0]->requestProcessorUpdate(); });
    // The request is followed by a block before the node is looked at again. The count has to be 1
    // still: the new set takes the place of the old one, and a set added to it would give 2.
    block();
    EXPECT_EQ(static_cast<zrv::core::AtomNode*>(atoms[0]->getNode())->getProcessorCount(), 1u);
}

// ---- misuse inside the engine --------------------------------------------------

TEST(DeviceAtomModelDeathTest, TheAbstractClassesMakeNoInstances)
{
    ZorvaCoreModule* m = core();
    zrv::core_test::expectNoInstances(
        {m->getSourceOrDestinationAtomClass(), m->getDestinationAtomClass(), m->getProxyPortComponentClass()});
}

// A pad's note and a mapping's source are fixed once the object exists.
TEST(DeviceAtomModelDeathTest, FixedMembersRefuseTheEnginesChanges)
{
    // The three objects are made up front in the test's own process. EXPECT_DEATH runs its
    // statement in a child process, so the pad and the mapping are unchanged here and can be used
    // for the next expectation.
    ZorvaCoreModule* m = core();
    const auto pad = makeAs<zrv::core::DrumPad>(m->getDrumPadClass());
    const auto mapping = makeAs<zrv::core::DeviceModulationMapping>(m->getDeviceModulationMappingClass());
    const auto source = makeAs<zrv::core::ModulationSourceAtom>(m->getModulationSourceAtomClass());
    auto* padClass = m->getDrumPadClass();
    EXPECT_FALSE(padClass->getPlayNoteAttributeDefinition()->acceptsChanges());
    // Both ways of changing a value are tried, setAndRecord and applyChange, since a guard in one
    // of them would leave the other open. The tests of reading above show that play_note can still
    // be given by a document.
    EXPECT_DEATH(padClass->getPlayNoteAttributeDefinition()->setAndRecord(pad.get(), 38),
                 "Illegal state: The value of the play_note attribute cannot be changed");
    EXPECT_DEATH(padClass->getPlayNoteAttributeDefinition()->applyChange(pad.get(), 38),
                 "Illegal state: The value of the play_note attribute cannot be changed");
    auto* sourceDefinition = m->getDeviceModulationMappingClass()->getSourceRelationshipDefinition();
    EXPECT_DEATH(sourceDefinition->applyChange(mapping.get(), source.get()), "Illegal state: source is not settable");
    // Clearing the source is refused like replacing it, so the guard cannot depend on the new
    // value being an object.
    EXPECT_DEATH(sourceDefinition->setAndRecord(mapping.get(), nullptr), "Illegal state: source is not settable");
}

} // namespace
