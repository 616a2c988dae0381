// The plug-in device model without the link: the members of the plug-in
// device contents and its control protocol held against a table typed from
// the model's tables, the format classes and their narrowings, the defaults
// and refusals of reading, the plug-in ids, the output channel pair, the
// checks of the requests' outside input, invocations with wrong arguments,
// and the misuse that stops the engine.

#include "engine/model/core/plugin/OutputChannelPair.h"
#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/model/core/plugin/PluginRequestChecks.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst3PluginDeviceContents.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/peer/Documents.h"

#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"
#include "engine/model/core/plugin/PluginOutputNestedDeviceChain.h"
#include "engine/model/core/plugin/PluginRootGenericModule.h"
#include "zorva_core/AudioBusType.h"
#include "zorva_core/AutoSuspendMode.h"
#include "zorva_core/ComponentClass.h"
#include "zorva_core/DeviceClass.h"
#include "zorva_core/MultiListNestedDeviceChainContainerClass.h"
#include "zorva_core/NestedDeviceChainClass.h"
#include "zorva_core/PluginDeviceClass.h"
#include "zorva_core/PluginDeviceContentsClass.h"
#include "zorva_core/PluginDeviceParameterAtomClass.h"
#include "zorva_core/PluginMultioutDeviceChainContainerClass.h"
#include "zorva_core/PluginOutputNestedDeviceChainClass.h"
#include "zorva_core/PluginRootGenericModuleClass.h"
#include "zorva_core/RootGenericModuleClass.h"
#include "zorva_core/Vst2PluginDevice.h"
#include "zorva_core/Vst2PluginDeviceClass.h"
#include "zorva_core/Vst2PluginDeviceContentsClass.h"
#include "zorva_core/Vst3PluginDevice.h"
#include "zorva_core/Vst3PluginDeviceClass.h"
#include "zorva_core/Vst3PluginDeviceContentsClass.h"
#include "zorva_core/Vst3PluginDeviceParameterAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/DeviceType.h"

#include "ostrel/core/objects/OperationArguments.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/PrimitiveTypes.h"
#include "ostrel/core/types/Type.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using ostrel::core::ClassDefinition;
using ostrel::core::MemberDefinition;
using ostrel::core::ModelObject;
using zrv::core::PluginRequestChecks;
using zrv::core::ZorvaCoreModule;
using zrv::core_test::core;
using zrv::core_test::readAs;

// ---- the members -----------------------------------------------------------------

// A member as the tables give it: key, id, optional flag and kind. An
// attribute's kind is its type ("int32", "int32[]", the enumeration's
// qualified name); a relationship's "one" or "many", its reference kind,
// its target and its singular key; an operation's "op" and the types of its
// parameters in order.
struct Member {
    // The member's key as it stands in the model, without its id. An example row is
    // {"supports_mpe", 5813, true, "bool"}.
    std::string key;
    int32_t id;
    bool optional;
    std::string kind;

    // Compares all four fields, so a wrong id, flag or kind fails just as a wrong key does.
    // Comparing whole vectors of members relies on it too.
    bool operator==(const Member&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the member readably instead of
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const Member& m)
{
    // The optional flag appears as a word only when it is set: "supports_mpe 5813 optional bool"
    // against "force_mpe 6152 bool".
    return out << m.key << " " << m.id << (m.optional ? " optional " : " ") << m.kind;
}

// Turns a schema member into the table's form, so that expected and actual members can be compared
// directly. The member must be an operation or a property, because the second cast is used without
// a null check.
Member memberOf(const MemberDefinition* member)
{
    const std::string key = member->getName().toStdString();
    // Operations are taken first and return early, since they are not properties and the steps
    // below read property data.
    if (auto* op = dynamic_cast<const ostrel::core::OperationDefinition*>(member)) {
        std::string kind = "op";
        // Each parameter type is added with a leading space, so an operation without parameters
        // stays plain "op" and unloading becomes "op int32".
        for (const auto& parameter : op->getParameters())
            kind += " " + parameter->getType()->toString().toStdString();
        // An operation has no optional flag, so false is filled in and the table's operation rows
        // carry false as well.
        return {key, member->getMemberId(), false, kind};
    }
    auto* property = dynamic_cast<const ostrel::core::PropertyDefinition*>(member);
    std::string kind;
    // Relationships and enumerations are singled out before the general case, because their kind
    // is built from more than the type's text.
    if (auto* rel = dynamic_cast<const ostrel::core::RelationshipDefinition*>(property)) {
        // The parts are joined in the table's order. The parameters, for example, give "many
        // strong plugin_device_parameter_atom parameter", where the last word is the singular key.
        kind = std::string(rel->isOneToOne() ? "one " : "many ") + rel->getReferenceKind()->toStdString() + " " +
               rel->getTargetClass()->getName().toStdString() + " " + rel->getSingularName().toStdString();
    } else if (auto* e = dynamic_cast<const ostrel::core::EnumAttributeDefinition*>(property)) {
        // The qualified name tells enumerations of different modules apart, such as
        // zorva_core_enums.device_type and zorva_core.auto_suspend_mode.
        kind = e->getEnumDefinition()->getQualifiedName().toStdString();
    } else {
        // A primitive attribute's type reads "value<kind>".
        kind = property->getType()->toString().toStdString();
        // Strips the wrapper: "value<int32>" has 12 characters, so 5 are taken from position 6 and
        // "int32" remains. A type text without the wrapper is used as it is.
        if (kind.starts_with("value<") && kind.ends_with(">"))
            kind = kind.substr(6, kind.size() - 7);
    }
    // A property has its own optional flag, so unlike for an operation it is read from the
    // definition.
    return {key, member->getMemberId(), property->isOptional(), kind};
}

// The members a class adds after those of its superclass, redefinitions in
// their inherited places included when asked for.
std::vector<Member> ownMembers(const ClassDefinition* cls)
{
    // A class's member list starts with its superclass's members, so the superclass's count is the
    // index of the first new one. A narrowed member keeps its inherited place below that index and
    // is not listed. The class must have a superclass.
    const size_t inherited = cls->getSuperclass()->getMembers().size();
    std::vector<Member> members;
    // Keeps the schema's order, so the comparison with the table also checks the order of the
    // members.
    for (size_t i = inherited; i < cls->getMembers().size(); ++i)
        members.push_back(memberOf(cls->getMembers()[i].get()));
    return members;
}

// Typed from the tables of the contents and of the protocol's requests and
// reports, independently of the schema file.
const std::vector<Member> kContentsMembers = {
    {"plugin_root_generic_module", 6539, true, "one strong plugin_root_generic_module plugin_root_generic_module"},
    {"device_type", 909, false, "zorva_core_enums.device_type"},
    {"supports_mpe", 5813, true, "bool"},
    {"supports_vst3_note_expressions", 6254, true, "bool"},
    {"parameters", 2950, true, "many strong plugin_device_parameter_atom parameter"},
    {"selected_program_index", 3114, false, "int32"},
    {"transport_time_alignment_delay", 4953, true, "int32"},
    {"audio_sidechain_routing_component", 4985, false,
     "one strong plugin_audio_sidechain_routing_component audio_sidechain_routing_component"},
    {"output_chains", 4987, false, "one strong plugin_multiout_device_chain_container output_chain"},
    {"output_fx_chain", 5371, false, "one strong nested_device_chain_slot output_fx_chain"},
    {"midi_note_destination", 5073, true, "one strong engine_device_midi_note_destination midi_note_destination"},
    {"auto_suspend", 5428, false, "zorva_core.auto_suspend_mode"},
    {"force_mpe", 6152, false, "bool"},
    {"mpe_pitch_bend_range", 10075, false, "int32"},
    {"plugin_window_title", 7410, false, "string"},
    {"ask_engine_to_load_plugin", 3138, false, "op int32 string bool bool string string bool"},
    {"ask_engine_to_unload_plugin", 10383, false, "op int32"},
    {"engine_loaded_plugin", 6947, false, "op int32"},
    {"engine_failed_to_load_plugin", 6948, false, "op int32 string"},
    {"engine_unloaded_plugin", 10387, false, "op int32"},
    {"engine_failed_to_unload_plugin", 10388, false, "op int32 string"},
    {"plugin_host_crashed", 6949, false, "op int32"},
    {"ask_engine_to_show_plugin_window", 906, false,
     "op int64 bool string bool int32 int32 bool int32 int32 double int32 int32 int32 int32"},
    {"ask_engine_to_hide_plugin_window", 907, false, "op"},
    {"ask_engine_to_load_plugin_preset", 918, false, "op int32 string"},
    {"ask_engine_to_save_plugin_state", 919, false, "op int32 string"},
    {"engine_loaded_preset", 4892, false, "op int32 string"},
    {"engine_failed_to_load_preset", 4893, false, "op int32 string"},
    {"engine_saved_plugin_state", 930, false, "op int32 string"},
    {"engine_failed_to_save_plugin_state", 931, false, "op int32 string"},
    {"begin_define_parameters", 2945, false, "op int32 int32"},
    {"end_define_parameters", 4956, false, "op int32 bool"},
    {"define_parameter", 2974, false,
     "op int32 int32 string double string string bool string string bool bool int32 int32 double"},
    {"define_audio_input_bus", 6206, false, "op string int32[]"},
    {"define_audio_output_bus", 6207, false, "op string int32[]"},
    {"set_parameter_display", 2947, false, "op int32 string string"},
    {"begin_parameter_edit", 2959, false, "op int32"},
    {"end_parameter_edit", 2960, false, "op int32"},
    {"begin_define_programs", 3110, false, "op int32"},
    {"end_define_programs", 4957, false, "op"},
    {"begin_define_io", 5350, false, "op int32 int32 int32 int32"},
    {"end_define_io", 5351, false, "op"},
    {"set_program_name", 3111, false, "op int32 string"},
    {"set_current_program_from_engine", 3112, false, "op int32"},
    {"set_key_names", 4920, false, "op bool string"},
    {"set_plugin_latency", 3018, false, "op int32"},
    {"set_has_editor", 4858, false, "op bool"},
    {"plugin_window_closed", 4943, false, "op"},
    {"plugin_window_moved", 7411, false, "op int32 int32"},
    {"plugin_window_sized", 10419, false, "op int32 int32 bool"},
    {"mark_as_modified", 10176, false, "op"},
    {"ask_engine_to_update_track_info", 10269, false, "op string int32 int32 string"},
    {"plugin_is_misbehaving", 10381, false, "op string"},
    {"ask_engine_to_update_hardware_channel_mapping", 10409, false, "op int32 int32"},
    {"ask_engine_to_invoke_debug_action", 10410, false, "op string"},
    {"ask_engine_to_restart_processing_after_parameters_updated", 10413, false, "op"},
    {"set_remote_controls", 10581, false, "op byte[]"},
    {"set_selected_remote_controls_page_index", 10583, false, "op int32"},
};

// The parameter keys of the operations with the most of them.
const std::vector<std::string> kShowWindowKeys = {
    "parent_window_handle", "should_activate", "window_title", "is_position_known",      "x",         "y",
    "is_size_known",        "width",           "height",       "display_scaling_factor", "display_x", "display_y",
    "display_width",        "display_height"};
// These names line up one to one with the fourteen types in the define_parameter row. The types
// alone could not reveal a swap of two neighbours of the same type, such as int_min and int_max or
// is_boolean and is_integer.
const std::vector<std::string> kDefineParameterKeys = {"id",
                                                       "plugin_param_index",
                                                       "name",
                                                       "value",
                                                       "display_value",
                                                       "unit",
                                                       "parameter_is_automatable",
                                                       "category",
                                                       "short_name",
                                                       "is_boolean",
                                                       "is_integer",
                                                       "int_min",
                                                       "int_max",
                                                       "default_value_normalized"};

// Gives an operation's parameter names in order; memberOf covers their types. Together the two pin
// down the whole signature.
std::vector<std::string> parameterKeys(const ostrel::core::OperationDefinition* op)
{
    std::vector<std::string> keys;
    for (const auto& parameter : op->getParameters())
        keys.push_back(parameter->getName().toStdString());
    return keys;
}

// Walks the contents class's own members against the table by position, then checks rules that
// hold for all of its operations, then the parameter names where the types do not settle the
// order.
TEST(PluginDeviceMembers, TheContentsAndTheProtocolMatchTheTablesInTheirOrder)
{
    ZorvaCoreModule* m = core();
    ClassDefinition* contents = m->getPluginDeviceContentsClass();
    EXPECT_EQ(contents->getClassId(), 1830);
    EXPECT_TRUE(contents->isAbstract());
    EXPECT_EQ(contents->getSuperclass(), m->getComponentClass());
    // Starts after the members inherited from the component class, which are not part of this
    // table.
    const std::vector<Member> got = ownMembers(contents);
    // 15 properties and 43 operations make 58. This is an ASSERT because the loop below uses the
    // table's indices on this vector.
    ASSERT_EQ(got.size(), 58u);
    for (size_t i = 0; i < kContentsMembers.size(); ++i)
        EXPECT_EQ(got[i], kContentsMembers[i]) << "member " << i + 16;

    // Every operation returns nothing, is not reducible and is not an
    // operation flag; so each call is queued in order.
    EXPECT_EQ(contents->getOperations().size(), 43u);
    // Runs over the operations themselves and not over the table, so a new operation is held to
    // the same rules. A reducible one could drop a repeated call, such as a second window move to
    // the same place.
    for (const ostrel::core::OperationDefinition* op : contents->getOperations()) {
        SCOPED_TRACE(op->getName().toStdString());
        EXPECT_FALSE(op->isReducible());
        EXPECT_EQ(op->getReturnType(), ostrel::core::VoidType::instance());
    }
    // The same class object again, but under its own type: the variable above is a plain
    // ClassDefinition pointer, which lacks the accessors for the single operations.
    auto* pc = m->getPluginDeviceContentsClass();
    EXPECT_EQ(parameterKeys(pc->getAskEngineToShowPluginWindowOperationDefinition()), kShowWindowKeys);
    EXPECT_EQ(parameterKeys(pc->getDefineParameterOperationDefinition()), kDefineParameterKeys);
    // Two pairs of neighbours here have the same type, the two flags is_64_bit and is_dpi_aware
    // and the two texts initial_plugin_state and sandbox_group_name, so only the names can show a
    // swap.
    EXPECT_EQ(parameterKeys(pc->getAskEngineToLoadPluginOperationDefinition()),
              (std::vector<std::string>{"request_id", "plugin_location", "is_64_bit", "is_dpi_aware",
                                        "initial_plugin_state", "sandbox_group_name", "can_host_in_engine_process"}));
    // All four parameters are int32 counts, so the type list cannot show which count is which.
    EXPECT_EQ(parameterKeys(pc->getBeginDefineIoOperationDefinition()),
              (std::vector<std::string>{"audio_input_bus_count", "audio_output_bus_count", "note_input_bus_count",
                                        "note_output_bus_count"}));
}

// Covers the classes around the contents in two passes: first what each class adds itself, then
// the relationships whose target it restates or inherits.
TEST(PluginDeviceMembers, TheFormatsAndTheirChainsMatchTheTables)
{
    ZorvaCoreModule* m = core();
    // What is expected of one class. An empty list of own members is a statement as well: the
    // class adds nothing after its superclass's members.
    struct Shape {
        ClassDefinition* cls;
        int32_t id;
        ClassDefinition* superclass;
        bool abstract;
        std::vector<Member> own;
    };
    // Both formats call their id vst_device_id and their version device_version, but the member
    // ids and types differ: 923 and an int32 for VST 2, 6546 and a string for VST 3. Data of one
    // format cannot stand in for the other's.
    const std::vector<Shape> shapes = {
        {m->getVst2PluginDeviceContentsClass(),
         423,
         m->getPluginDeviceContentsClass(),
         false,
         {{"vst_device_id", 923, false, "int32"}, {"device_version", 3165, false, "int32"}}},
        {m->getVst3PluginDeviceContentsClass(),
         1829,
         m->getPluginDeviceContentsClass(),
         false,
         {{"vst_device_id", 6546, false, "string"}, {"device_version", 6547, false, "string"}}},
        {m->getPluginDeviceClass(), 1834, m->getDeviceClass(), true, {}},
        {m->getVst2PluginDeviceClass(), 422, m->getPluginDeviceClass(), false, {}},
        {m->getVst3PluginDeviceClass(), 1833, m->getPluginDeviceClass(), false, {}},
        {m->getPluginRootGenericModuleClass(), 1818, m->getRootGenericModuleClass(), false, {}},
        {m->getPluginMultioutDeviceChainContainerClass(),
         1266,
         m->getMultiListNestedDeviceChainContainerClass(),
         false,
         {}},
        {m->getPluginOutputNestedDeviceChainClass(),
         1392,
         m->getNestedDeviceChainClass(),
         false,
         {{"output_indices", 5347, false, "int32[]"}, {"bus_type", 5348, false, "zorva_core.audio_bus_type"}}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.cls->getName().toStdString());
        EXPECT_EQ(s.cls->getClassId(), s.id);
        EXPECT_EQ(s.cls->getSuperclass(), s.superclass);
        EXPECT_EQ(s.cls->isAbstract(), s.abstract);
        // Compares the whole vector, so an extra, missing or reordered member fails here.
        EXPECT_EQ(ownMembers(s.cls), s.own);
    }

    // The narrowings keep key, id, optional flag and place; only the target
    // differs.
    struct Narrowing {
        // One relationship seen from one class: the class that is asked, the member's id, and the
        // class its targets must have there.
        ClassDefinition* cls;
        int32_t id;
        ClassDefinition* target;
    };
    // Id 406 is a device's contents, 2950 the contents' parameters and 2268 a container's nested
    // chains. VST 3 contents narrow the parameters to their own atom class, while VST 2 contents
    // still point at the general parameter atom.
    const std::vector<Narrowing> narrowings = {
        {m->getPluginDeviceClass(), 406, m->getPluginDeviceContentsClass()},
        {m->getVst2PluginDeviceClass(), 406, m->getVst2PluginDeviceContentsClass()},
        {m->getVst3PluginDeviceClass(), 406, m->getVst3PluginDeviceContentsClass()},
        {m->getVst3PluginDeviceContentsClass(), 2950, m->getVst3PluginDeviceParameterAtomClass()},
        {m->getVst2PluginDeviceContentsClass(), 2950, m->getPluginDeviceParameterAtomClass()},
        {m->getPluginMultioutDeviceChainContainerClass(), 2268, m->getPluginOutputNestedDeviceChainClass()},
    };
    for (const Narrowing& n : narrowings) {
        SCOPED_TRACE(n.cls->getName().toStdString() + " " + std::to_string(n.id));
        // The cast gives null both for an unknown id and for a member that is not a relationship,
        // so the ASSERT below covers both.
        auto* rel = dynamic_cast<ostrel::core::RelationshipDefinition*>(n.cls->findMemberById(n.id));
        ASSERT_NE(rel, nullptr);
        EXPECT_EQ(rel->getTargetClass(), n.target);
        EXPECT_EQ(rel->isOptional(), true);
        const auto& members = n.cls->getMembers();
        const auto& inherited = n.cls->getSuperclass()->getMembers();
        // Looks for the position of this very definition by pointer. If it is not found, the index
        // ends at the size of the list and the ASSERT that follows fails.
        size_t at = 0;
        while (at < members.size() && members[at].get() != rel)
            ++at;
        // The index has to lie within the superclass's part of the list. A narrowing appended as a
        // new member would land behind it and shift the layout.
        ASSERT_LT(at, inherited.size()) << "in the inherited place";
        // The same id at the same index in the superclass shows that the narrowed member took the
        // inherited one's place and not some other.
        EXPECT_EQ(inherited[at]->getMemberId(), n.id);
    }
}

// ---- reading -----------------------------------------------------------------------

// The members the contents must have: the identity of the plug-in and the
// three owned objects without a default.
std::string contentsJSON(const std::string& cls, const std::string& extra)
{
    // Builds a contents object that still lacks its vst_device_id, which the caller adds through
    // extra. Whatever is passed there must start with a comma, since it follows the last member
    // directly. The raw strings need the js delimiter because the JSON itself contains a bracket
    // followed by a quote, as in (4985)", which would end a plain raw string.
    return "{ class : \"zorva_core." + cls + "\", data : { \"device_type(909)\" : 2," +
           R"js( "audio_sidechain_routing_component(4985)" : { class : "zorva_core.plugin_audio_sidechain_routing_component(3407)", data : { } },
            "output_chains(4987)" : { class : "zorva_core.plugin_multiout_device_chain_container(1266)", data : { } },
            "output_fx_chain(5371)" : { class : "zorva_core.nested_device_chain_slot(587)", data : { } })js" +
           extra + " } }";
}

std::string vst2JSON(const std::string& extra)
{
    // Adds the id that VST 2 contents cannot be read without, so the callers only state the
    // members they care about.
    return contentsJSON("vst2_plugin_device_contents(423)", ", \"vst_device_id(923)\" : -1" + extra);
}

TEST(PluginDeviceReading, MissingMembersTakeTheirDefaults)
{
    // Reads a document with the required members alone, so every value checked below comes from a
    // default, except the device type and the owned objects.
    const auto vst2 = readAs<zrv::core::Vst2PluginDeviceContents>(vst2JSON(""));
    ASSERT_NE(vst2, nullptr);
    EXPECT_EQ(vst2->getAutoSuspend(), zrv::core::AutoSuspendMode::from_plugin());
    EXPECT_EQ(vst2->getMpePitchBendRange(), 48);
    EXPECT_EQ(vst2->getSelectedProgramIndex(), 0);
    EXPECT_EQ(vst2->getTransportTimeAlignmentDelay(), 0);
    EXPECT_FALSE(vst2->getSupportsMpe());
    EXPECT_FALSE(vst2->getSupportsVst3NoteExpressions());
    EXPECT_FALSE(vst2->getForceMpe());
    EXPECT_TRUE(vst2->getPluginWindowTitle().isEmpty());
    // The two formats differ when the version is missing: -1 here, and an empty text for VST 3
    // further down.
    EXPECT_EQ(vst2->getDeviceVersion(), -1);
    // Not a default: the document gives device type 2, and this is the enumeration value it has to
    // become.
    EXPECT_EQ(vst2->getDeviceType(), zrv::core_enums::DeviceType::note_to_audio());
    // The optional relationships stay null when they are missing, and no object is created in
    // their place. Users of the root module and the note destination must therefore expect null.
    EXPECT_EQ(vst2->getPluginRootGenericModule(), nullptr);
    EXPECT_EQ(vst2->getMidiNoteDestination(), nullptr);
    EXPECT_EQ(vst2->getParameterCount(), 0u);
    ASSERT_NE(vst2->getOutputChains(), nullptr);
    // Reading also links the children to their owner. The outputs and the effects slot both must
    // point back to the contents that were read.
    EXPECT_EQ(vst2->getOutputChains()->getParent(), vst2.get());
    EXPECT_EQ(vst2->getOutputFxChain()->getParent(), vst2.get());

    // The VST 3 id goes under its own member id, 6546, and as text. Under VST 2's 923 it would be
    // a different member.
    const auto vst3 = readAs<zrv::core::Vst3PluginDeviceContents>(
        contentsJSON("vst3_plugin_device_contents(1829)", ", \"vst_device_id(6546)\" : \"ABCD\""));
    ASSERT_NE(vst3, nullptr);
    EXPECT_TRUE(vst3->getDeviceVersion().isEmpty());
    EXPECT_EQ(vst3->getVstDeviceId().toStdString(), "ABCD");
}

TEST(PluginDeviceReading, ThePitchBendRangeTakesOneToNinetySixInItsNarrowField)
{
    // The last value is 304, which becomes 48 when it is cut to 8 bits. That would be a valid
    // range, so it is refused only if the check runs on the full number before it is stored in the
    // narrow field.
    for (const int32_t value : {1, 96, 0, 97, 200, -1, 256 + 48}) {
        SCOPED_TRACE(value);
        const std::string json = vst2JSON(", \"mpe_pitch_bend_range(10075)\" : " + std::to_string(value));
        // The two ends, 1 and 96, are valid and must be read. Their neighbours 0 and 97 must
        // throw, as must the values further out.
        if (value < 1 || value > 96) {
            EXPECT_THROW(standin::readJSON(json, zrv::core_test::testModel()), ostrel::core::ValueOutOfRangeException);
            continue;
        }
        const auto contents = readAs<zrv::core::Vst2PluginDeviceContents>(json);
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->getMpePitchBendRange(), value);
    }
}

TEST(PluginDeviceReading, RequiredMembersAndNarrowedTargetsAreChecked)
{
    // One document with one required member left out, and the exact message that has to name the
    // member and its class.
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    };
    // An unfinished device: the text stops right after the key of the contents. The case below
    // appends the contents and closes the two open braces.
    const std::string vst3Device = R"js({ class : "zorva_core.vst3_plugin_device(1833)", data : {
        "human_friendly_path(7582)" : "", "is_frozen(6815)" : false, "device_type(895)" : 0,
        "effective_active(5343)" : true, "device_contents(406)" : )js";
    // The VST 2 and VST 3 rows simply leave the id out of the shared text. The third row needs a
    // long document, because its chain has to be filled in far enough that output_indices is the
    // member the reader complains about.
    const std::vector<Case> missing = {
        {"the VST 2 id", contentsJSON("vst2_plugin_device_contents(423)", ""),
         "Required property vst_device_id in class zorva_core.vst2_plugin_device_contents not found"},
        {"the VST 3 id", contentsJSON("vst3_plugin_device_contents(1829)", ""),
         "Required property vst_device_id in class zorva_core.vst3_plugin_device_contents not found"},
        {"output_indices",
         R"js({ class : "zorva_core.plugin_output_nested_device_chain(1392)", data : { "bus_type(5348)" : 1,
             "mixer(2080)" : null, "device_chain(834)" : { class : "zorva_core.device_chain(138)", data : {
                 "devices(324)" : [], "playback_devices(5440)" : [], "device_chain_preview_session(5442)" : null,
                 "input_meter(2030)" : { class : "zorva_core.device_chain_meter(559)", data : {
                     "vu_meter(2027)" : { class : "zorva_core.vu_meter_atom(40)", data : { } },
                     "note_trigger_led(2028)" : { class : "zorva_core.note_led_atom(558)", data : { } } } },
                 "preview_note_player(1815)" : { class : "zorva_core.preview_note_player(513)", data : { } },
                 "pre_fx_audio_output_source(4130)" : {
                     class : "zorva_core.selectable_audio_source(574)", data : { "audio_bus_type(208)" : 1 } } } } } })js",
         "Required property output_indices in class zorva_core.plugin_output_nested_device_chain not found"},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        zrv::core_test::expectMissingMember(c.json, c.message);
    }

    // VST 2 contents in a VST 3 device, VST 2 parameters in VST 3 contents,
    // a plain nested chain among the plug-in's output chains.
    const std::vector<std::pair<const char*, std::string>> wrong = {
        {"VST 2 contents in a VST 3 device", vst3Device + vst2JSON("") + " } }"},
        {"a VST 2 parameter in VST 3 contents", contentsJSON("vst3_plugin_device_contents(1829)",
                                                             R"js(, "vst_device_id(6546)" : "x", "parameters(2950)" : [
                          { class : "zorva_core.vst2_plugin_device_parameter_atom(1930)", data : { } } ])js")},
        {"a plain chain among the output chains",
         R"js({ class : "zorva_core.plugin_multiout_device_chain_container(1266)", data : { "nested_device_chains(2268)" : [
             { class : "zorva_core.nested_device_chain(585)", data : { } } ] } })js"},
    };
    // The refused objects are of kinds the general classes take: VST 2 contents are plug-in
    // contents, and a plain nested chain is a nested chain. It is the narrowed target that turns
    // them away, with a type error and not a missing member.
    for (const auto& [name, json] : wrong) {
        SCOPED_TRACE(name);
        EXPECT_THROW(standin::readJSON(json, zrv::core_test::testModel()), ostrel::core::UnexpectedObjectTypeException);
    }
}

// ---- the engine classes --------------------------------------------------------------

TEST(PluginDeviceContents, EachFormatNamesItsPluginInItsOwnTerms)
{
    ZorvaCoreModule* m = core();
    // Made directly from the class definition, without a document, so nothing is set before the
    // lines below do it.
    const auto vst2 = makeAs<zrv::core::Vst2PluginDeviceContents>(m->getVst2PluginDeviceContentsClass());
    EXPECT_EQ(vst2->getPluginApi(), 0);
    // The smallest int32 is included because it has no positive counterpart: code that negated the
    // number before printing it would overflow there.
    for (const auto& [id, text] : std::vector<std::pair<int32_t, const char*>>{
             {-1, "-1"}, {42, "42"}, {0, "0"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}}) {
        // The raw setter stores the id directly. The ordinary ways to change this attribute stop
        // the engine, as the last test in this file shows.
        vst2->setVstDeviceIdRaw(id);
        EXPECT_EQ(vst2->getPluginId().toStdString(), text);
    }

    const auto vst3 = makeAs<zrv::core::Vst3PluginDeviceContents>(m->getVst3PluginDeviceContentsClass());
    EXPECT_EQ(vst3->getPluginApi(), 1);
    EXPECT_TRUE(vst3->getPluginId().isEmpty()) << "unset: the null text";
    vst3->setVstDeviceIdRaw(String("565354416D6F6E"));
    EXPECT_EQ(vst3->getPluginId().toStdString(), "565354416D6F6E");
    EXPECT_EQ(vst3->getPluginId().buffer(), vst3->getVstDeviceId().buffer()) << "a reference to the stored text";

    // A contents object that has not loaded anything reports -1 for both its instance and its last
    // load request. These are the marks for "none", so neither id should be used without a check.
    EXPECT_FALSE(vst2->isPluginLoaded());
    EXPECT_EQ(vst2->getPluginInstanceId(), -1);
    EXPECT_EQ(vst2->getLoadRequestId(), -1);
}

TEST(PluginDeviceContents, ThePluginRootModuleRunsOneVoice)
{
    // The plug-in plays its own voices, so the module tree above it must run a single one.
    const auto root = makeAs<zrv::core::PluginRootGenericModule>(core()->getPluginRootGenericModuleClass());
    EXPECT_EQ(root->getVoiceCount(), 1);
}

TEST(PluginOutputChains, TheChannelPairFollowsTheIndices)
{
    using Pair = std::optional<std::pair<int32_t, int32_t>>;
    // No index gives -1 for both sides, one index is used for both sides, and two are kept in the
    // given order, so {5, 2} is not sorted. More than two do not make a pair, and the result is
    // then no value at all, which is different from the pair of -1.
    const std::vector<std::pair<std::vector<int32_t>, Pair>> cases = {
        {{}, Pair({-1, -1})},   {{3}, Pair({3, 3})},       {{2, 5}, Pair({2, 5})},
        {{5, 2}, Pair({5, 2})}, {{1, 2, 3}, std::nullopt}, {{0, 1, 2, 3, 4, 5, 6, 7}, std::nullopt},
    };
    // The trace shows the number of indices, which is what decides between the four outcomes.
    for (const auto& [indices, pair] : cases) {
        SCOPED_TRACE(indices.size());
        EXPECT_EQ(zrv::core::outputChannelPair(indices), pair);
    }
    // Keeps the function usable at compile time and also ties the empty case to (-1, -1) without
    // running anything.
    static_assert(zrv::core::outputChannelPair(std::span<const int32_t>()) == std::pair<int32_t, int32_t>(-1, -1));
}

// Applying keeps one copy; the engine's recording setter leaves the stored
// array to the user interface's echo.
TEST(PluginOutputChains, OutputIndicesApplyOnlyWhenTheyDiffer)
{
    // A chain on its own, without a container or a link, is enough here: applying and recording
    // can be told apart by reading the stored array.
    const auto chain =
        makeAs<zrv::core::PluginOutputNestedDeviceChain>(core()->getPluginOutputNestedDeviceChainClass());
    // Applying is the way a value from the user interface is stored, and it takes effect at once.
    chain->applyOutputIndices({2, 5});
    EXPECT_EQ(chain->getOutputIndices(), (std::vector<int32_t>{2, 5}));
    // Recording is the engine's own way to ask for a change. Until an echo applies it, code that
    // reads the indices back still sees the earlier {2, 5}.
    chain->setOutputIndices({7});
    EXPECT_EQ(chain->getOutputIndices(), (std::vector<int32_t>{2, 5})) << "recorded, not stored";
    // An empty array is a real value and replaces the two indices that were stored.
    chain->applyOutputIndices({});
    EXPECT_TRUE(chain->getOutputIndices().empty());
    // The bus type goes through the same kind of apply call, and is set separately: applying
    // indices does not choose a bus type.
    chain->applyBusType(zrv::core::AudioBusType::stereo());
    EXPECT_EQ(chain->getBusType(), zrv::core::AudioBusType::stereo());
}

// ---- the checks of outside input ------------------------------------------------------

TEST(PluginRequestChecks, PathsMustBeAbsoluteWithoutNulAndBounded)
{
    // Given with an explicit length of 4 below, because a length found by searching for the
    // terminator would end at the NUL in position 2 and hide the character behind it.
    const char32_t withNul[] = {U'/', U'a', 0, U'b'};
    // The limit is tested from both sides: a slash and 4094 letters make 4095 bytes and pass,
    // while a slash and 4095 letters make 4096 and fail.
    const struct {
        const char* name;
        String path;
        const char* fault;
    } cases[] = {
        {"absolute", String("/home/user/presets/a b.fxp"), ""},
        {"root", String("/"), ""},
        {"non-ASCII", String("/tmp/Ümläut/ü.vstpreset"), ""},
        {"at the limit", String("/" + std::string(PluginRequestChecks::kMaxPathBytes - 1, 'a')), ""},
        {"relative", String("presets/a.fxp"), "preset_path is not an absolute path"},
        {"dot relative", String("../a.fxp"), "preset_path is not an absolute path"},
        {"empty", String(), "preset_path is not an absolute path"},
        {"with a NUL", String(withNul, 4), "preset_path holds a NUL character"},
        {"too long", String("/" + std::string(PluginRequestChecks::kMaxPathBytes, 'a')),
         "preset_path is longer than 4095 bytes"},
        // Two bytes each in UTF-8: the limit counts bytes, not characters.
        {"too long in bytes",
         String("/" +
                [] {
                    // Two-byte characters tell a byte count from a character count, which plain
                    // letters cannot do.
                    std::string s;
                    // With a limit of 4095 the loop runs 2048 times, for i from 0 to 2047. That
                    // makes 4096 bytes, or 4097 with the slash, but only 2049 characters, so a
                    // check that counted characters would let it pass.
                    for (size_t i = 0; i <= PluginRequestChecks::kMaxPathBytes / 2; ++i)
                        s += "\xC3\xBC";
                    return s;
                }()),
         "preset_path is longer than 4095 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the parameter's key. It is put in front of the fault, so a report
        // can say which of a request's values was refused.
        EXPECT_EQ(PluginRequestChecks::checkAbsolutePath(c.path, "preset_path"), c.fault);
    }
}

TEST(PluginRequestChecks, SandboxGroupNamesBecomeShortTokensOrAreRefused)
{
    // An empty optional means the name is refused, an empty token that no group was named. A
    // caller has to keep the two apart.
    const struct {
        String name;
        std::optional<std::string> token;
    } kept[] = {
        {String(), std::string()},
        {String("group-1_A"), std::string("group-1_A")},
        {String(std::string(32, 'g')), std::string(32, 'g')},
        {String("../x"), std::nullopt},
        {String("a/b"), std::nullopt},
        {String("a\\b"), std::nullopt},
        {String("a\nb"), std::nullopt},
        {String(std::string(PluginRequestChecks::kMaxGroupNameLength + 1, 'g')), std::nullopt},
    };
    // Names up to 32 characters long that use only letters, digits, underscores and hyphens come
    // back unchanged. Names with slashes, backslashes or line breaks, and names over the length
    // limit, are refused and not repaired.
    for (const auto& c : kept) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(PluginRequestChecks::sandboxGroupToken(c.name), c.token);
    }

    // Reduced: tokens of the allowed characters, short, apart for distinct
    // names, the same for the same name.
    const std::vector<String> reduced = {String("Big Synths"),         String("Big.Synths"),
                                         String("Big  Synths"),        String("Grüße"),
                                         String(std::string(33, 'g')), String(std::string(200, 'h') + " x")};
    // Collects the tokens so far, so that each new one can be compared with all of those before
    // it.
    std::vector<std::string> tokens;
    for (const String& name : reduced) {
        SCOPED_TRACE(name.toStdString());
        const auto token = PluginRequestChecks::sandboxGroupToken(name);
        // Checked first, because every line after it dereferences the optional.
        ASSERT_TRUE(token);
        EXPECT_LE(token->size(), PluginRequestChecks::kMaxGroupTokenLength);
        // Searches for the first character outside the allowed set; finding none means that the
        // token consists of allowed characters alone.
        EXPECT_EQ(token->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
                  std::string::npos)
            << *token;
        // The token must depend on the name alone. If it varied between calls, plug-ins that name
        // the same group would not end up with the same token.
        EXPECT_EQ(PluginRequestChecks::sandboxGroupToken(name), token);
        // "Big Synths" and "Big.Synths" differ only in a character that a token cannot hold, so
        // replacing it is not enough: something more of the original name has to go into the
        // token, or the two groups would fall together.
        for (const std::string& other : tokens)
            EXPECT_NE(*token, other);
        tokens.push_back(*token);
    }
    // The first 11 characters: the space has become an underscore, and a hyphen sets off the part
    // that keeps similar names apart.
    EXPECT_EQ(tokens[0].substr(0, 11), "Big_Synths-");
    // Both non-ASCII letters, four bytes in UTF-8, have become one underscore. A run of characters
    // that are not allowed is thus replaced once, not character by character.
    EXPECT_EQ(tokens[3].substr(0, 4), "Gr_e");
}

TEST(PluginRequestChecks, DebugActionsAndWindowHandles)
{
    // The list stands for what a plug-in host offers. An action is accepted only if it equals one
    // of the entries.
    const std::vector<String> listed = {String("dump-state"), String("crash")};
    EXPECT_TRUE(PluginRequestChecks::isListedDebugAction(String("crash"), listed));
    // The comparison minds upper and lower case.
    EXPECT_FALSE(PluginRequestChecks::isListedDebugAction(String("Crash"), listed));
    EXPECT_FALSE(PluginRequestChecks::isListedDebugAction(String("rm -rf /"), listed));
    // With no list, as when no host is loaded, even a name that exists elsewhere is refused.
    EXPECT_FALSE(PluginRequestChecks::isListedDebugAction(String("crash"), {}));

    // The smallest and the largest accepted id, and one in between.
    for (const int64_t id : {int64_t{1}, int64_t{0x00400001}, PluginRequestChecks::kMaxX11WindowId})
        EXPECT_TRUE(PluginRequestChecks::isX11WindowId(id)) << id;
    // 0 means "no window" in X11 and is refused along with the negative numbers. The handle
    // arrives as an int64, so values beyond the largest window id have to be refused too, before
    // it is cut to the width of an id.
    for (const int64_t id : {int64_t{0}, int64_t{-1}, PluginRequestChecks::kMaxX11WindowId + 1, INT64_MAX, INT64_MIN})
        EXPECT_FALSE(PluginRequestChecks::isX11WindowId(id)) << id;
}

// ---- invocations ---------------------------------------------------------------------

// The runtime checks the count and the kinds of the arguments before the
// handler runs; a refused invocation leaves the contents as they were.
TEST(PluginDeviceInvocations, WrongArgumentsAreRefusedBeforeTheHandlerRuns)
{
    // Invokes the operation through its definition, which is where the arguments are checked, and
    // uses the stored request id as the sign of whether the handler ran.
    ZorvaCoreModule* m = core();
    const auto contents = makeAs<zrv::core::Vst2PluginDeviceContents>(m->getVst2PluginDeviceContentsClass());
    auto* load = m->getPluginDeviceContentsClass()->getAskEngineToLoadPluginOperationDefinition();
    using Args = ostrel::core::OperationArguments;
    // Arguments are passed as boxed objects, so the compiler cannot notice a wrong kind. That is
    // why the lists below can be built at all and why the check has to happen at run time.
    auto text = [](const char* s) { return SmartPtr<base::core::Object>(new base::core::Value<String>(String(s))); };
    auto number = [](int32_t v) { return SmartPtr<base::core::Object>(new base::core::Int32(v)); };
    auto flag = [](bool v) { return SmartPtr<base::core::Object>(base::core::BoolObject::valueOf(v)); };

    // Each list departs from the valid one further down in a single respect: the count, the kind
    // of one argument, or a null where a text belongs. A missing text is not the same as an empty
    // one and is refused.
    const std::vector<std::pair<const char*, Args>> wrong = {
        {"none", {}},
        {"too few", {number(42), text("/p.so"), flag(true)}},
        {"too many", {number(42), text("/p.so"), flag(true), flag(false), text(""), text(""), flag(true), number(1)}},
        {"a string for a bool", {number(42), text("/p.so"), text("true"), flag(false), text(""), text(""), flag(true)}},
        {"a bool for the request id",
         {flag(true), text("/p.so"), flag(true), flag(false), text(""), text(""), flag(true)}},
        {"a null text", {number(42), nullptr, flag(true), flag(false), text(""), text(""), flag(true)}},
    };
    // All rows use the same contents object, so a refused call that left something behind would
    // show in the rows after it as well.
    for (const auto& [name, arguments] : wrong) {
        SCOPED_TRACE(name);
        SmartPtr<base::core::Object> result;
        EXPECT_THROW(load->invoke(result, contents.get(), arguments), ostrel::core::InvalidOperationArgumentsException);
        // The handler stores the request id when it runs. A value still at -1 shows that it was
        // not reached, even for the rows that pass 42 as a proper first argument.
        EXPECT_EQ(contents->getLoadRequestId(), -1);
    }
    SmartPtr<base::core::Object> result;
    // The same arguments in the right number and kinds reach the handler. No host has to be
    // running for that: the id is stored whether or not the load succeeds.
    load->invoke(result, contents.get(),
                 {number(42), text("/p.so"), flag(true), flag(false), text(""), text(""), flag(true)});
    // The operation returns nothing, so the result pointer stays null. A caller cannot learn the
    // outcome of a load here; it comes as a separate report.
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(contents->getLoadRequestId(), 42);

    // The requests without parameters take an empty list only.
    auto* hide = m->getPluginDeviceContentsClass()->getAskEngineToHidePluginWindowOperationDefinition();
    // A surplus argument is refused and not ignored, even where the operation takes none.
    EXPECT_THROW(hide->invoke(result, contents.get(), {number(1)}), ostrel::core::InvalidOperationArgumentsException);
    hide->invoke(result, contents.get(), {});
}

// ---- misuse inside the engine --------------------------------------------------------

TEST(PluginDeviceModelDeathTest, AbstractClassesAndFixedMembersRefuse)
{
    // Errors inside the engine end the process, while bad outside input is refused with an
    // exception. Suites whose names end in DeathTest are run first by GoogleTest.
    ZorvaCoreModule* m = core();
    zrv::core_test::expectNoInstances({m->getPluginDeviceClass(), m->getPluginDeviceContentsClass()});
    // Each EXPECT_DEATH runs its statement in a child process, so the two objects are unchanged
    // here and can be used again in the statements that follow.
    const auto vst2 = makeAs<zrv::core::Vst2PluginDeviceContents>(m->getVst2PluginDeviceContentsClass());
    const auto vst3 = makeAs<zrv::core::Vst3PluginDeviceContents>(m->getVst3PluginDeviceContentsClass());
    auto* contents = m->getPluginDeviceContentsClass();
    // The id is fixed on both paths: recording a change from the engine's side here, and applying
    // one from outside in the VST 3 check that follows.
    EXPECT_DEATH(
        m->getVst2PluginDeviceContentsClass()->getVstDeviceIdAttributeDefinition()->setAndRecord(vst2.get(), 7),
        "Illegal state: The value of the vst_device_id attribute cannot be changed");
    EXPECT_DEATH(m->getVst3PluginDeviceContentsClass()->getVstDeviceIdAttributeDefinition()->applyChange(vst3.get(),
                                                                                                         String("x")),
                 "Illegal state: The value of the vst_device_id attribute cannot be changed");
    // The owned objects stay the same for the lifetime of the contents, so code may hold on to
    // them. Even clearing them with null is refused.
    EXPECT_DEATH(contents->getOutputChainsRelationshipDefinition()->applyChange(vst2.get(), nullptr),
                 "Illegal state: output_chains is not settable");
    EXPECT_DEATH(contents->getAudioSidechainRoutingComponentRelationshipDefinition()->setAndRecord(vst2.get(), nullptr),
                 "Illegal state: audio_sidechain_routing_component is not settable");
    // Being optional does not make this one settable: it may be missing when the contents are
    // read, but it cannot be taken away or replaced afterwards.
    EXPECT_DEATH(contents->getMidiNoteDestinationRelationshipDefinition()->setAndRecord(vst2.get(), nullptr),
                 "Illegal state: midi_note_destination is not settable");
}

} // namespace
