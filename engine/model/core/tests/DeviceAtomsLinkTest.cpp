// Device-internal atoms, component settings, modulation mappings and drum
// pads through the link: the stand-in peer serves a chain whose device's
// contents hold an audio source, a sum atom of three inputs whose settings
// hold two inport connections, an output collector owning a sum atom, an
// input proxy, two modulation sources with two mappings each, a note source
// with a connection of its own, and drum pads with three pads and three
// chokes. The engine mirrors it in its own classes, keeps the position that
// inport_connection_changed names for its own connections only, follows the
// peer's list edits and removals, reports its own changes, and refuses the
// changes the model does not admit on one report line each.

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/DocumentText.h"
#include "engine/model/core/track/PreviewNotePlayer.h"
#include "engine/nodes/devices/ChokeTable.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/devices/AudioSourceAtom.h"
#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DeviceInputProxyAtom.h"
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/DeviceOutputCollectorAtom.h"
#include "engine/model/core/devices/DrumPads.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NoteSourceAtom.h"
#include "engine/model/core/devices/SumAtom.h"
#include "zorva_core/DeviceInputProxyAtomClass.h"
#include "zorva_core/DeviceModulationMappingClass.h"
#include "zorva_core/DrumChoke.h"
#include "zorva_core/DrumChokeClass.h"
#include "zorva_core/DrumPad.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/NoteObserverAtom.h"
#include "zorva_core/SumAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include "base/core/text/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using zrv::core::DeviceChain;
using zrv::core_test::link::DocumentText;
using zrv::core_test::link::MirrorLink;
using zrv::core_test::link::nestedChain;
namespace build = standin::build;
namespace proto = ostrel::protocol;

// Member and operation ids.
constexpr int32_t kChildComponents = 173, kInputs = 725, kPlayNote = 2290, kSource = 3635, kMappings = 3616;
// kInportConnectionChanged is the id of an operation and goes into an invoke request; the others
// name members. The same numbers stand in parentheses after the keys of the document below.
constexpr int32_t kChokes = 6163, kAmount = 3611, kInportConnectionChanged = 6382, kSumAtom = 10532;

// The keys contain a closing parenthesis followed by a quote, which would end a plain raw string,
// hence the js delimiter. The fragment has commas between its members but none at its end.
const std::string kContentsRequired =
    R"js("device_UUID(385)" : "00112233-4455-4677-8899-aabbccddeeff", "device_type(391)" : 0,
    "suggest_for_note_input(4846)" : false, "suggest_for_audio_input(4847)" : true)js";

// The chain and the ids of the objects that the requests name. The
// components of the contents, in order: audio source, sum atom, collector,
// input proxy, two modulation sources, note source, drum pads.
struct Document {
    // Writes the document from front to back. Each begin is matched by an end and each openList by
    // a closeList, and the ids returned by begin and leaf are kept, both for references later in
    // the text and for the requests of the tests.
    Document()
    {
        chain = doc.begin("zorva_core.device_chain(138)");
        doc.key("devices(324)").openList();
        doc.begin("zorva_core.native_device(163)");
        doc.key("device_contents(406)");
        contents = doc.begin("zorva_core.device_contents(151)");
        doc.members(kContentsRequired);
        doc.key("child_components(173)").openList();

        // Comes before the sum atom because the connection in there refers to it by the id
        // returned here. As component 0 it is also the one that the removal test deletes.
        audio = doc.begin("zorva_core.audio_source_atom(2000)");
        doc.key("out_ports(229)").openList();
        doc.begin("zorva_core.audio_port(242)");
        doc.members(R"js("is_inport(500)" : false, "channel_count(372)" : 2)js");
        doc.end();
        doc.closeList();
        doc.end();

        sum = doc.begin("zorva_core.sum_atom(305)");
        doc.key("settings(6194)");
        sumSettings = doc.begin("zorva_core.component_settings(236)");
        doc.key("inport_connections(614)").openList();
        // Leaves out engine_outport_index, so the mirror has to show its default of 0.
        fromAudio = doc.begin("zorva_core.inport_connection(105)");
        doc.key("processable_source_component(6204)").ref(audio);
        doc.members(R"js("high_quality(1943)" : false, "unconnected_value(6443)" : 0.25)js");
        doc.end();
        // Leaves out the source component, so the mirror has to hold null there. Its other values
        // differ from those of the first connection, so swapped connections would show.
        unconnected = doc.begin("zorva_core.inport_connection(105)");
        doc.members(R"js("engine_outport_index(6397)" : 3, "high_quality(1943)" : true,
            "unconnected_value(6443)" : -1.5)js");
        doc.end();
        doc.closeList();
        // The two flags are opposite on purpose of the check: a mirror that confused one with the
        // other would fail.
        doc.members(R"js("is_polyphonic(615)" : false, "is_effectively_polyphonic(6673)" : true)js");
        doc.end();
        doc.members(R"js("inputs(725)" : 3)js");
        doc.end();

        collector = doc.begin("zorva_core.device_output_collector_atom(3336)");
        doc.members(R"js("destination_ID(9818)" : "Main")js");
        doc.key("sum_atom(10532)");
        // A leaf has no members in the text, so this atom shows the default of one input, where
        // the sum atom above states three.
        collectorSum = doc.leaf("zorva_core.sum_atom(305)");
        doc.end();

        inputProxy = doc.begin("zorva_core.device_input_proxy_atom(3300)");
        doc.members(R"js("device_source_ID(9794)" : "Side", "is_note_proxy(10295)" : true)js");
        doc.end();

        for (int32_t s = 0; s < 2; ++s) {
            sources[s] = doc.begin("zorva_core.modulation_source_atom(766)");
            doc.key("mappings(3616)").openList();
            for (int32_t i = 0; i < 2; ++i) {
                // The amounts are s + i + 0.5, that is 0.5 and 1.5 for the first source and 1.5
                // and 2.5 for the second.
                mappings[s][i] = doc.begin("zorva_core.device_modulation_mapping(760)");
                // Refers to the modulation source that encloses the mapping and is not finished
                // yet at this point of the text, so the reference leads back to an object that is
                // still being read.
                doc.key("source(3635)").ref(sources[s]);
                doc.members("\"amount(3611)\" : " + std::to_string(s + i) +
                            ".5, \"is_polyphonic(3638)\" : " + (i == 0 ? "true" : "false"));
                // Only the second mapping states a delay. The first has to show the default of 0,
                // and the 64 later tells which of the two is left after a removal.
                if (i == 1)
                    doc.members(R"js("relative_delay(5338)" : 64)js");
                doc.end();
            }
            doc.closeList();
            doc.end();
        }

        noteSource = doc.begin("zorva_core.note_source_atom(3440)");
        doc.key("settings(6194)");
        // States neither its own flags nor any member of its connection, so this branch shows the
        // defaults: is_polyphonic and high_quality both read true.
        noteSettings = doc.begin("zorva_core.component_settings(236)");
        doc.key("inport_connections(614)").openList();
        noteConnection = doc.leaf("zorva_core.inport_connection(105)");
        doc.closeList();
        doc.end();
        doc.end();

        pads = doc.begin("zorva_core.drum_pads(591)");
        // The chains are owned by this list and have to be written before the pads, which only
        // refer to them by id.
        doc.key("nested_device_chains(2268)").openList();
        for (int32_t i = 0; i < 3; ++i)
            chains[i] = nestedChain(doc, R"js("is_for_drums(2344)" : true)js", false);
        doc.closeList();
        doc.key("drum_pads(2279)").openList();
        for (int32_t i = 0; i < 3; ++i) {
            // Pad i refers to chain i and plays note 60 + i, so the three pads have notes 60, 61
            // and 62.
            padIds[i] = doc.begin("zorva_core.drum_pad(597)");
            doc.key("drum_device_chain(2278)").ref(chains[i]);
            doc.members("\"play_note(2290)\" : " + std::to_string(60 + i));
            doc.end();
        }
        doc.closeList();
        doc.key("preview_note_player(3071)").leaf("zorva_core.preview_note_player(513)");
        doc.key("note_observer(2419)").leaf("zorva_core.note_observer_atom(612)");
        doc.key("chokes(6163)").openList();
        // Out of order and with one pair twice, which lets the tests see that the choke table is
        // sorted and keeps duplicates. The pair 60 to 62 is at index 0, the one removed or changed
        // later.
        for (const auto& [source, destination] : {std::pair{60, 62}, std::pair{60, 61}, std::pair{60, 61}}) {
            doc.begin("zorva_core.drum_choke(1672)");
            doc.members("\"src_key(6164)\" : " + std::to_string(source) +
                        ", \"dst_key(6165)\" : " + std::to_string(destination));
            doc.end();
        }
        doc.closeList();
        doc.end();

        // Closes child_components and then the contents. The device_type that follows therefore
        // belongs to the native device, not to the contents, which have their own under another
        // id.
        doc.closeList();
        doc.end();
        doc.members(R"js("device_type(895)" : 0)js");
        doc.end();
        doc.closeList();
        // Adds the chain's own remaining members after its list of devices, while the chain is
        // still open.
        zrv::core_test::link::chainMembers(doc);
        doc.end();
    }

    DocumentText doc;
    int32_t chain, contents, audio, sum, sumSettings, fromAudio, unconnected, collector, collectorSum, inputProxy;
    int32_t sources[2], mappings[2][2], noteSource, noteSettings, noteConnection, pads, chains[3], padIds[3];
};

// The objects of the served document, as the engine holds them.
struct Mirror {
    // Finds the objects by their fixed positions in the served document. If a check fails it
    // returns early and leaves the pointers not yet set at null; pads is assigned last, so a
    // non-null pads means that the whole walk was made.
    explicit Mirror(ModelObject* root) : chain(dynamic_cast<DeviceChain*>(root))
    {
        if (chain == nullptr || chain->getDeviceCount() == 0)
            return;
        contents = dynamic_cast<zrv::core::DeviceContents*>(chain->getDevice(0)->getDeviceContents());
        // All eight components have to be there. Once one has been removed, everything after
        // contents stays null, so a test that removes a component has to walk the tree itself.
        if (contents == nullptr || contents->getChildComponentCount() < 8)
            return;
        audio = component<zrv::core::AudioSourceAtom>(0);
        sum = component<zrv::core::SumAtom>(1);
        // The settings are reached through the atom just looked up, so position 1 has to hold the
        // sum atom, as position 6 has to hold the note source further down.
        sumSettings = dynamic_cast<zrv::core::ComponentSettings*>(sum->getSettings());
        collector = component<zrv::core::DeviceOutputCollectorAtom>(2);
        inputProxy = component<zrv::core::DeviceInputProxyAtom>(3);
        sources[0] = component<zrv::core::ModulationSourceAtom>(4);
        sources[1] = component<zrv::core::ModulationSourceAtom>(5);
        noteSettings =
            dynamic_cast<zrv::core::ComponentSettings*>(component<zrv::core::NoteSourceAtom>(6)->getSettings());
        pads = component<zrv::core::DrumPads>(7);
    }

    template <typename T>
    T* component(uint64_t index) const
    {
        // Gives null when the component at this position is of another class, so a changed order
        // in the document shows as a null pointer and not as a wrong object.
        return dynamic_cast<T*>(contents->getChildComponent(index));
    }

    // These pointers own nothing. They refer to the engine's live document and are meant for the
    // callback that the Mirror was made for; each test takes a new one instead of keeping it.
    DeviceChain* chain;
    zrv::core::DeviceContents* contents = nullptr;
    zrv::core::AudioSourceAtom* audio = nullptr;
    zrv::core::SumAtom* sum = nullptr;
    zrv::core::ComponentSettings* sumSettings = nullptr;
    zrv::core::DeviceOutputCollectorAtom* collector = nullptr;
    zrv::core::DeviceInputProxyAtom* inputProxy = nullptr;
    zrv::core::ModulationSourceAtom* sources[2] = {nullptr, nullptr};
    zrv::core::ComponentSettings* noteSettings = nullptr;
    zrv::core::DrumPads* pads = nullptr;
};

// Passes pads to the base class because it is the member the Mirror sets last.
class DeviceAtomsLink : public MirrorLink<Mirror, &Mirror::pads> {
protected:
    void SetUp() override { serve(mDocument.doc.text()); }

    // Built with the fixture, thus before SetUp() serves its text. gtest makes a new fixture for
    // each test, so no test sees changes made by another.
    const Document mDocument;
};

TEST_F(DeviceAtomsLink, TheServedDocumentIsMirroredInItsOwnClassesAndWrittenBackUnchanged)
{
    onMirror([](const Mirror& m) {
        ASSERT_NE(m.audio, nullptr);
        EXPECT_EQ(m.audio->getOutPortCount(), 1u);

        ASSERT_NE(m.sum, nullptr);
        EXPECT_EQ(m.sum->getInputs(), 3);
        ASSERT_NE(m.sumSettings, nullptr) << "the engine's own settings class";
        EXPECT_FALSE(m.sumSettings->getIsPolyphonic());
        EXPECT_TRUE(m.sumSettings->getIsEffectivelyPolyphonic());
        ASSERT_EQ(m.sumSettings->getInportConnectionCount(), 2u);
        auto* fromAudio = m.sumSettings->getInportConnection(0);
        // Compares pointers: the id in the text has to lead to the very object in the list of
        // components, not to a copy of it.
        EXPECT_EQ(fromAudio->getProcessableSourceComponent(), m.audio);
        EXPECT_EQ(fromAudio->getParent(), m.sumSettings);
        EXPECT_EQ(fromAudio->getEngineOutportIndex(), 0);
        EXPECT_FALSE(fromAudio->getHighQuality());
        EXPECT_EQ(fromAudio->getUnconnectedValue(), 0.25);
        auto* unconnected = m.sumSettings->getInportConnection(1);
        EXPECT_EQ(unconnected->getProcessableSourceComponent(), nullptr);
        EXPECT_EQ(unconnected->getEngineOutportIndex(), 3);
        EXPECT_EQ(unconnected->getUnconnectedValue(), -1.5);
        // No operation has named a connection yet, which is kept apart from position 0.
        EXPECT_EQ(m.sumSettings->getChangedInportConnection(), std::nullopt);

        ASSERT_NE(m.collector, nullptr);
        EXPECT_EQ(m.collector->getDestinationID().toStdString(), "Main");
        ASSERT_NE(m.collector->getSumAtom(), nullptr);
        EXPECT_EQ(m.collector->getSumAtom()->getParent(), m.collector);
        // The text states no inputs for this atom, so this is the default.
        EXPECT_EQ(m.collector->getSumAtom()->getInputs(), 1);

        ASSERT_NE(m.inputProxy, nullptr);
        EXPECT_EQ(m.inputProxy->getDeviceSourceID().toStdString(), "Side");
        EXPECT_TRUE(m.inputProxy->getIsNoteProxy());

        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s);
            ASSERT_NE(m.sources[s], nullptr);
            ASSERT_EQ(m.sources[s]->getMappingCount(), 2u);
            for (int i = 0; i < 2; ++i) {
                auto* mapping = m.sources[s]->getMapping(static_cast<uint64_t>(i));
                EXPECT_EQ(mapping->getSource(), m.sources[s]);
                EXPECT_EQ(mapping->getParent(), m.sources[s]);
                // Repeats the formula of the document, for example 1 + 1 + 0.5 = 2.5 for the last
                // mapping. Halves are exact in binary, so the equality is too.
                EXPECT_EQ(mapping->getAmount(), s + i + 0.5);
                EXPECT_EQ(mapping->getIsPolyphonic(), i == 0);
                EXPECT_EQ(mapping->getRelativeDelay(), i == 1 ? 64 : 0);
            }
        }

        ASSERT_NE(m.noteSettings, nullptr);
        // This and the high quality flag below are defaults, since the text states neither.
        EXPECT_TRUE(m.noteSettings->getIsPolyphonic());
        ASSERT_EQ(m.noteSettings->getInportConnectionCount(), 1u);
        EXPECT_TRUE(m.noteSettings->getInportConnection(0)->getHighQuality());

        ASSERT_EQ(m.pads->getNestedDeviceChainCount(), 3u);
        ASSERT_EQ(m.pads->getDrumPadCount(), 3u);
        for (uint64_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            auto* pad = m.pads->getDrumPad(i);
            // The pad and the container have to lead to one and the same chain object, with the
            // container as its parent.
            EXPECT_EQ(pad->getDrumDeviceChain(), m.pads->getNestedDeviceChain(i));
            EXPECT_EQ(pad->getDrumDeviceChain()->getParent(), m.pads) << "a shared chain stays the container's";
            EXPECT_EQ(pad->getPlayNote(), 60 + static_cast<int32_t>(i));
            EXPECT_FALSE(pad->getIsDroppingOnto());
        }
        ASSERT_NE(m.pads->getPreviewNotePlayer(), nullptr);
        EXPECT_EQ(m.pads->getPreviewNotePlayer()->getParent(), m.pads);
        ASSERT_NE(m.pads->getNoteObserver(), nullptr);
        EXPECT_EQ(m.pads->getNoteObserver()->getParent(), m.pads);
        ASSERT_EQ(m.pads->getChokeCount(), 3u);
        // The chokes were served as 60 to 62 and then 60 to 61 twice. The table orders them by key
        // and keeps both equal entries.
        EXPECT_EQ(zrv::core::buildChokeTable(*m.pads), (zrv::core::ChokeTable{{60, 61}, {60, 61}, {60, 62}}));
    });
    // Covers the members that the checks above leave out, and shows that reading and writing back
    // loses nothing.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// The position of the settings' own connection is kept; a connection of
// other settings is ignored with a debug line.
TEST_F(DeviceAtomsLink, InportConnectionChangedNamesOnlyTheSettingsOwnConnections)
{
    // The switch is static and so holds for every settings object. It has to be on before the
    // first request arrives, and is turned off again so that later tests can count their report
    // lines.
    zrv::core::ComponentSettings::setDebugLines(true);
    const zrv::core_test::link::StderrFile reports;
    // The connection named here belongs to the sum atom's settings, not to the note source's, so
    // the call is ignored. It goes first so that the accepted calls after it show that it has been
    // dealt with.
    ASSERT_TRUE(mPeer->send(
        build::invoke(mDocument.noteSettings, kInportConnectionChanged, {build::pointerValue(mDocument.unconnected)})
            .get()));
    ASSERT_TRUE(mPeer->send(
        build::invoke(mDocument.sumSettings, kInportConnectionChanged, {build::pointerValue(mDocument.unconnected)})
            .get()));
    // Comparing an optional with a number is true only if it holds that number, so an empty one
    // keeps the wait going. The connection is the second in the list, hence 1.
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return m.sumSettings->getChangedInportConnection() == 1u; }));
    // Names the first connection next, which shows that a later call replaces the kept position
    // and that 0 is a position like any other.
    ASSERT_TRUE(mPeer->send(
        build::invoke(mDocument.sumSettings, kInportConnectionChanged, {build::pointerValue(mDocument.fromAudio)})
            .get()));
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return m.sumSettings->getChangedInportConnection() == 0u; }));
    zrv::core::ComponentSettings::setDebugLines(false);
    onMirror([](const Mirror& m) { EXPECT_EQ(m.noteSettings->getChangedInportConnection(), std::nullopt); });
    const std::string text = reports.text();
    // The two accepted calls must not write a line, so one line is all there may be.
    EXPECT_EQ(modeltests::lineCount(text), 1u) << text;
    EXPECT_NE(text.find("Component settings " + std::to_string(mDocument.noteSettings) +
                        ": inport_connection_changed for connection " + std::to_string(mDocument.unconnected) +
                        ", which is not among its inport connections, ignored"),
              std::string::npos)
        << text;
    EXPECT_FALSE(mClient->isClosing());
    // The kept position is state of the engine alone; the document reads the same on both sides
    // after the calls.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// A source removed before its connection leaves the connection without one;
// a removed mapping and a removed choke leave their lists.
TEST_F(DeviceAtomsLink, RemovalsFromThePeerLeaveNoDanglingReferences)
{
    // Taking out component 0 moves the others down by one: the sum atom is then at 0, the
    // collector at 1, the first modulation source at 3 and the drum pads at 6. The later requests
    // are not affected, as they name their objects by id.
    ASSERT_TRUE(mPeer->send(build::deleteItem(mDocument.contents, kChildComponents, 0).get()));
    ASSERT_TRUE(mPeer->send(build::deleteItem(mDocument.sources[0], kMappings, 0).get()));
    ASSERT_TRUE(mPeer->send(build::deleteItem(mDocument.pads, kChokes, 0).get()));
    // Sent last, so that seeing its effect on the engine means that the three removals before it
    // have been applied too.
    ASSERT_TRUE(mPeer->send(build::pointerToNull(mDocument.collector, kSumAtom).get()));
    // Works on the root and not on a Mirror, which would leave most of its pointers null with
    // seven components.
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        auto* chain = dynamic_cast<DeviceChain*>(root);
        auto* contents = static_cast<zrv::core::DeviceContents*>(chain->getDevice(0)->getDeviceContents());
        // Until the removal has been applied, position 1 still holds the sum atom and the cast
        // gives null. The condition below tests for that before it uses the pointer.
        auto* collector = dynamic_cast<zrv::core::DeviceOutputCollectorAtom*>(contents->getChildComponent(1));
        return contents->getChildComponentCount() == 7 && collector != nullptr && collector->getSumAtom() == nullptr;
    }));
    onEngine([](ModelObject* root) {
        auto* chain = static_cast<DeviceChain*>(root);
        auto* contents = static_cast<zrv::core::DeviceContents*>(chain->getDevice(0)->getDeviceContents());
        auto* sum = dynamic_cast<zrv::core::SumAtom*>(contents->getChildComponent(0));
        ASSERT_NE(sum, nullptr);
        auto* settings = static_cast<zrv::core::ComponentSettings*>(sum->getSettings());
        // Both connections stay in the list. Only the reference to the removed source is cleared.
        ASSERT_EQ(settings->getInportConnectionCount(), 2u);
        EXPECT_EQ(settings->getInportConnection(0)->getProcessableSourceComponent(), nullptr);
        auto* source = static_cast<zrv::core::ModulationSourceAtom*>(contents->getChildComponent(3));
        ASSERT_EQ(source->getMappingCount(), 1u);
        // Just the second mapping of each source was given a delay of 64, so this tells that the
        // first one was removed.
        EXPECT_EQ(source->getMapping(0)->getRelativeDelay(), 64);
        auto* pads = static_cast<zrv::core::DrumPads*>(contents->getChildComponent(6));
        // The pair 60 to 62 was at index 0 of the list, so the two equal pairs are left.
        EXPECT_EQ(zrv::core::buildChokeTable(*pads), (zrv::core::ChokeTable{{60, 61}, {60, 61}}));
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// What the engine sets is recorded and reaches the peer's mirror.
TEST_F(DeviceAtomsLink, TheEnginesChangesReachThePeer)
{
    // Uses both ways of making a change: the objects' own setters, and the attribute's definition
    // with setAndRecord. Either way the change has to be recorded, or the peer would not learn of
    // it.
    onMirror([](const Mirror& m) {
        auto* core = zrv::core::ZorvaCoreModule::instance();
        m.inputProxy->setIsNoteProxy(false);
        core->getDeviceInputProxyAtomClass()->getDeviceSourceIDAttributeDefinition()->setAndRecord(m.inputProxy,
                                                                                                   String("Key"));
        core->getSumAtomClass()->getInputsAttributeDefinition()->setAndRecord(m.sum, 7);
        m.sumSettings->setIsPolyphonic(true);
        m.sumSettings->getInportConnection(0)->setHighQuality(true);
        // Changes the second connection, which was served with index 3.
        core->getInportConnectionClass()->getEngineOutportIndexAttributeDefinition()->setAndRecord(
            m.sumSettings->getInportConnection(1), 2);
        auto* mapping = m.sources[1]->getMapping(1);
        mapping->setIsPolyphonic(true);
        core->getDeviceModulationMappingClass()->getRelativeDelayAttributeDefinition()->setAndRecord(mapping, -3);
        m.pads->getDrumPad(2)->setIsDroppingOnto(true);
        // getChoke(0) follows the order of the list, not that of the sorted table, so the pair 60
        // to 62 becomes 60 to 63.
        core->getDrumChokeClass()->getDstKeyAttributeDefinition()->setAndRecord(m.pads->getChoke(0), 63);
    });
    // The changes arrive one after another, so the texts differ until the last one is in.
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }))
        << engineJSON() << "\n"
        << mPeer->mirror().json();
    const std::string peer = mPeer->mirror().json();
    // Two texts would also be equal if nothing had been set at all, so each new value is looked
    // for in what the peer holds.
    for (const char* written :
         {"\"is_note_proxy(10295)\" : false", "\"device_source_ID(9794)\" : \"Key\"", "\"inputs(725)\" : 7",
          "\"is_polyphonic(615)\" : true", "\"engine_outport_index(6397)\" : 2", "\"relative_delay(5338)\" : -3",
          "\"is_dropping_onto(2790)\" : true", "\"dst_key(6165)\" : 63"})
        EXPECT_NE(peer.find(written), std::string::npos) << written << "\n" << peer;
}

// A sum atom's inputs beyond 99, a pad's note and a mapping's source are
// refused at the link's edge on one line each; nothing is stored and the
// link goes on.
TEST_F(DeviceAtomsLink, ChangesTheModelDoesNotAdmitAreRefusedAndReported)
{
    // A request that has to be refused and a part of the line that has to report it.
    struct Case {
        const char* name;
        SmartPtr<proto::Request> request;
        std::string line;
    };
    // The numbers of inputs lie just outside the admitted range at either end. The -1 goes to the
    // collector's atom, whose count is not changed by any other request, so the last checks can
    // see that it kept its value. A mapping's source is refused both for another object and for
    // null.
    const std::vector<Case> cases = {
        {"100 inputs", build::attribute<proto::Int32ValueChangeRequest>(mDocument.sum, kInputs, 100),
         "Invalid value 100 for attribute"},
        {"-1 inputs", build::attribute<proto::Int32ValueChangeRequest>(mDocument.collectorSum, kInputs, -1),
         "Invalid value -1 for attribute"},
        {"a pad's note", build::attribute<proto::Int32ValueChangeRequest>(mDocument.padIds[0], kPlayNote, 36),
         "The play_note member is not changed by the user interface"},
        {"a mapping's source to another",
         build::pointerToObject(mDocument.mappings[0][0], kSource, mDocument.sources[1]),
         "The source member is not changed by the user interface"},
        {"a mapping's source to null", build::pointerToNull(mDocument.mappings[1][1], kSource),
         "The source member is not changed by the user interface"},
    };
    const zrv::core_test::link::StderrFile reports;
    for (const Case& c : cases)
        ASSERT_TRUE(mPeer->sendUnapplied(c.request.get())) << c.name;
    // Changes that the model takes apply after the refused ones.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(mDocument.sum, kInputs, 99).get()));
    // Changes another member of the very mapping whose source was refused, so a refusal does not
    // lock the object. With the change before it, which sets 99 inputs, the upper limit is tested
    // from both sides.
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::DoubleValueChangeRequest>(mDocument.mappings[0][0], kAmount, -8.0).get()));
    // Both accepted changes were sent after the refused ones, so when they show here the five
    // reports have been written.
    EXPECT_TRUE(waitForMirror(
        [](const Mirror& m) { return m.sum->getInputs() == 99 && m.sources[0]->getMapping(0)->getAmount() == -8.0; }));
    const std::string text = reports.text();
    // The two cases about a mapping's source expect the same words, so the search below cannot
    // tell them apart. The exact count is what shows that each of them was reported.
    EXPECT_EQ(modeltests::lineCount(text), cases.size()) << text;
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_FALSE(mClient->isClosing());
    onMirror([](const Mirror& m) {
        // The values are those of the served document: the default of one input, note 60 for the
        // first pad, and each mapping still with the source it lies in.
        EXPECT_EQ(m.collector->getSumAtom()->getInputs(), 1);
        EXPECT_EQ(m.pads->getDrumPad(0)->getPlayNote(), 60);
        EXPECT_EQ(m.sources[0]->getMapping(0)->getSource(), m.sources[0]);
        EXPECT_EQ(m.sources[1]->getMapping(1)->getSource(), m.sources[1]);
    });
    // The refused requests were sent without being applied on the peer's side, so both sides have
    // to agree again on everything.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
