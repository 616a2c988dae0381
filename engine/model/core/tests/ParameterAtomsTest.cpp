// Plug-in parameter atoms and chain selectors without the link: their
// members held against tables typed from the model's tables, what reading
// gives and refuses, the engine classes' answers, the ordered comparison of
// default_value, and the misuse that stops the engine.

#include "engine/model/core/IndexedValueAtom.h"
#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/model/core/devices/InstrumentSelector.h"
#include "zorva_core/ChainSelector.h"
#include "zorva_core/ChainSelectorClass.h"
#include "zorva_core/ChainSelectorIndexedValueAtom.h"
#include "zorva_core/ChainSelectorIndexedValueAtomClass.h"
#include "zorva_core/ContinuousValueAtomClass.h"
#include "zorva_core/DecimalValueTypeClass.h"
#include "zorva_core/EffectSelectorClass.h"
#include "zorva_core/IndexedValueAtomClass.h"
#include "zorva_core/InstrumentSelectorClass.h"
#include "zorva_core/MultiListNestedDeviceChainContainerClass.h"
#include "zorva_core/NoteEffectSelectorClass.h"
#include "zorva_core/PluginDeviceParameterAtomClass.h"
#include "zorva_core/Vst2PluginDeviceContentsClass.h"
#include "zorva_core/Vst2PluginDeviceParameterAtomClass.h"
#include "zorva_core/Vst3PluginDeviceParameterAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using ostrel::core::ClassDefinition;
using zrv::core::ZorvaCoreModule;
using zrv::core_test::core;
using zrv::core_test::Row;
using zrv::core_test::documents::object;
using zrv::core_test::documents::readAs;
using zrv::core_test::documents::readFailure;

// ---- the members -----------------------------------------------------------------

// An operation as the tables give it: key, id, direction (to the engine or
// not), reducible, and its parameters as "key type".
struct Op {
    std::string key;
    int32_t id;
    // opOf fills this from isToEngine, by key, not from the registered definition. A row here and
    // the key list in isToEngine therefore have to be changed together, or the comparison fails.
    bool toEngine;
    bool reducible;
    // In the order of declaration and spelled as opOf spells them: the parameter's name, one
    // space, then the text of its type, as in "request_id int32". An operation without parameters
    // has an empty list.
    std::vector<std::string> parameters;

    // Compares member by member, the parameter vector included, so a swapped, missing or renamed
    // parameter makes two operations unequal just as a different id does.
    bool operator==(const Op&) const = default;
};

// gtest finds this through the namespace of Op and uses it when an EXPECT_EQ fails. The row for
// create_context_menu then prints as "create_context_menu 10565 from_engine" instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Op& op)
{
    out << op.key << " " << op.id << (op.toEngine ? " to_engine" : " from_engine")
        << (op.reducible ? " reducible" : "");
    for (const std::string& p : op.parameters)
        out << ", " << p;
    return out;
}

// Typed from the tables of the parameter atoms, independently of the schema file.
const std::vector<Row> kParameterAttributes = {
    {"plugin_param_index", 10483, "int32", false},
    {"gui_value", 2952, "double", true},
    {"default_value", 2977, "double", true},
    {"is_obsolete", 10414, "bool", false},
};

// The order counts: row i is held against the member i places behind the class's own attributes. A
// new operation belongs at the place where the class registers it, not at the end of the list for
// convenience.
const std::vector<Op> kParameterOperations = {
    {"update_value_from_plugin", 5341, false, true, {"value double"}},
    {"set_value_from_automation_playback", 2975, false, true, {"value double"}},
    {"ask_engine_to_compute_text_from_normalized_value",
     10440,
     true,
     false,
     {"request_id int32", "normalize_value double"}},
    {"engine_computed_text_from_normalized_value", 10441, false, false, {"request_id int32", "text string"}},
    {"engine_failed_to_computed_text_from_normalized_value",
     10442,
     false,
     false,
     {"request_id int32", "error_message string"}},
    {"ask_engine_to_compute_normalized_value_from_text", 10375, true, false, {"request_id int32", "value string"}},
    {"engine_computed_normalized_value_from_text", 10376, false, false, {"request_id int32", "value double"}},
    {"engine_failed_to_computed_normalized_value_from_text",
     10377,
     false,
     false,
     {"request_id int32", "error_message string"}},
    {"create_context_menu", 10565, false, false, {}},
    {"created_context_menu", 10567, true, false, {"menu_info_data byte[]"}},
    {"invoke_context_menu_item_action", 10563, false, false, {"action_id int32"}},
    {"show_context_menu", 10564, false, false, {"screen_x int32", "screen_y int32"}},
    {"set_document_value_from_engine",
     10833,
     false,
     true,
     {"value double", "hardware_control_mappings zorva_core.hardware_control_mappings"}},
};

// The operations to the engine are the ones whose data-object operation the
// engine class implements: the three below.
bool isToEngine(const std::string& key)
{
    // Whole keys are compared, not a prefix such as "ask_engine_to". An operation with any other
    // key counts as coming from the engine.
    return key == "ask_engine_to_compute_text_from_normalized_value" ||
           key == "ask_engine_to_compute_normalized_value_from_text" || key == "created_context_menu";
}

// Brings a registered definition into the form of the table so that one EXPECT_EQ covers the whole
// row. The return type has no column in the table and is checked on the way: an operation that
// returns something fails the test under its key, but the Op is still handed back. The pointer
// must not be null.
Op opOf(const ostrel::core::OperationDefinition* op)
{
    Op out{
        op->getName().toStdString(), op->getMemberId(), isToEngine(op->getName().toStdString()), op->isReducible(), {}};
    // The type's own text is used, so a primitive appears as int32 or byte[], and a type of the
    // model appears with its module in front, as zorva_core.hardware_control_mappings does in the
    // last row of the table.
    for (const auto& parameter : op->getParameters())
        out.parameters.push_back(parameter->getName().toStdString() + " " +
                                 parameter->getType()->toString().toStdString());
    EXPECT_EQ(op->getReturnType(), ostrel::core::VoidType::instance()) << out.key;
    return out;
}

TEST(ParameterAtomMembers, TheAttributesAndOperationsMatchTheTablesInTheirOrder)
{
    ZorvaCoreModule* m = core();
    ClassDefinition* cls = m->getPluginDeviceParameterAtomClass();
    EXPECT_EQ(cls->getClassId(), 672);
    EXPECT_TRUE(cls->isAbstract());
    EXPECT_EQ(cls->getSuperclass(), m->getContinuousValueAtomClass());

    const std::vector<Row> own = zrv::core_test::ownRows(cls);
    // The 4 attributes and 13 operations make 17 own rows. A different count has to stop the test,
    // because the loop after it reads own[i] without a check of its own.
    ASSERT_EQ(own.size(), kParameterAttributes.size() + kParameterOperations.size());
    for (size_t i = 0; i < kParameterAttributes.size(); ++i)
        EXPECT_EQ(own[i], kParameterAttributes[i]) << i;
    // The member list starts with what the superclass has, followed by the own attributes and then
    // the operations. If the superclass had 10 members, the first operation would stand at 10 + 4
    // = 14.
    const size_t inherited = cls->getSuperclass()->getMembers().size() + kParameterAttributes.size();
    for (size_t i = 0; i < kParameterOperations.size(); ++i) {
        // The cast gives null when an attribute or relationship stands at this place, for example
        // after a fifth attribute was added. The assertion behind it keeps opOf from reading
        // through that null.
        auto* op = dynamic_cast<const ostrel::core::OperationDefinition*>(cls->getMembers()[inherited + i].get());
        ASSERT_NE(op, nullptr) << i;
        EXPECT_EQ(opOf(op), kParameterOperations[i]);
    }
    EXPECT_FALSE(m->getPluginDeviceParameterAtomClass()->getIsObsoleteAttributeDefinition()->isReducible());
    EXPECT_TRUE(m->getPluginDeviceParameterAtomClass()->getGuiValueAttributeDefinition()->isReducible());

    // value_type narrows to decimal_value_type in its inherited place.
    auto* valueType = dynamic_cast<ostrel::core::RelationshipDefinition*>(cls->findMemberById(702));
    ASSERT_NE(valueType, nullptr);
    EXPECT_EQ(valueType->getTargetClass(), static_cast<ClassDefinition*>(m->getDecimalValueTypeClass()));
    EXPECT_FALSE(valueType->isOptional());
    const auto& members = cls->getMembers();
    const auto& above = cls->getSuperclass()->getMembers();
    // Looks the relationship up by identity, not by id, to learn where the narrowed definition
    // itself stands in the list.
    size_t at = 0;
    while (at < members.size() && members[at].get() != valueType)
        ++at;
    // Narrowing has to replace the inherited entry where it stood. A redefinition appended behind
    // the inherited members would give an index of at least above.size() and stop here, before
    // above[at] is read out of range.
    ASSERT_LT(at, above.size());
    // Only the ids can agree here. The superclass keeps its own definition of 702, with the wider
    // target, at the same index.
    EXPECT_EQ(above[at]->getMemberId(), 702);

    // The formats: VST 2 adds nothing, VST 3 its fixed id.
    EXPECT_EQ(m->getVst2PluginDeviceParameterAtomClass()->getClassId(), 1930);
    EXPECT_EQ(m->getVst3PluginDeviceParameterAtomClass()->getClassId(), 1931);
    // The casts are needed because the two getters return different pointer types, and a braced
    // list in a range-for must have one element type.
    for (ClassDefinition* format : {static_cast<ClassDefinition*>(m->getVst2PluginDeviceParameterAtomClass()),
                                    static_cast<ClassDefinition*>(m->getVst3PluginDeviceParameterAtomClass())}) {
        EXPECT_FALSE(format->isAbstract());
        EXPECT_EQ(format->getSuperclass(), cls);
    }
    EXPECT_TRUE(zrv::core_test::ownRows(m->getVst2PluginDeviceParameterAtomClass()).empty());
    EXPECT_EQ(zrv::core_test::ownRows(m->getVst3PluginDeviceParameterAtomClass()),
              (std::vector<Row>{{"param_id", 10408, "int32", false}}));
}

TEST(ChainSelectorMembers, TheKindsCarryTheSelectorsMembersAndTheAtomThoseOfAnIndexedAtom)
{
    ZorvaCoreModule* m = core();
    ClassDefinition* selector = m->getChainSelectorClass();
    EXPECT_EQ(selector->getClassId(), 2038);
    EXPECT_FALSE(selector->isAbstract());
    EXPECT_EQ(selector->getSuperclass(), m->getMultiListNestedDeviceChainContainerClass());
    EXPECT_EQ(zrv::core_test::ownRows(selector),
              (std::vector<Row>{{"indexed_value_atom", 7347, "one strong chain_selector_indexed_value_atom", true}}));
    auto* atom = dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(selector->findMemberById(7347));
    ASSERT_NE(atom, nullptr);
    // Not nullable does not mean that the member must be present in a document. The reading cases
    // below accept a selector without its atom, even strictly, and refuse one whose atom is
    // written as null.
    EXPECT_FALSE(atom->isNullable());
    // The atom belongs to the selector for good. The death test at the end of the file shows what
    // a change leads to: applyChange stops with "indexed_value_atom is not settable".
    EXPECT_FALSE(atom->isSettable());
    EXPECT_FALSE(atom->acceptsChanges());

    const struct {
        ClassDefinition* cls;
        int32_t id;
        const char* key;
    } kinds[] = {
        {m->getEffectSelectorClass(), 2067, "effect_selector"},
        {m->getInstrumentSelectorClass(), 2068, "instrument_selector"},
        {m->getNoteEffectSelectorClass(), 3352, "note_effect_selector"},
    };
    for (const auto& kind : kinds) {
        // The expectations in this loop print values but not the kind they belong to. The trace
        // adds the key to each failure.
        SCOPED_TRACE(kind.key);
        EXPECT_EQ(kind.cls->getClassId(), kind.id);
        EXPECT_EQ(kind.cls->getName().toStdString(), kind.key);
        EXPECT_FALSE(kind.cls->isAbstract());
        // The three kinds are siblings directly under chain_selector; none derives from another.
        EXPECT_EQ(kind.cls->getSuperclass(), selector);
        // Compared over all rows, not just the own ones, so a kind that added a member or changed
        // an inherited row would show up here.
        EXPECT_EQ(zrv::core_test::allRows(kind.cls), zrv::core_test::allRows(selector));
        EXPECT_TRUE(kind.cls->getOperations().empty());
    }

    ClassDefinition* indexed = m->getChainSelectorIndexedValueAtomClass();
    EXPECT_EQ(indexed->getClassId(), 3287);
    EXPECT_EQ(indexed->getSuperclass(), m->getIndexedValueAtomClass());
    // These rows are equal although the class redefines value_type, since the redefinition keeps
    // the member's name, id and place. The rows alone cannot reveal it, which is why the
    // definitions are compared as pointers further down.
    EXPECT_EQ(zrv::core_test::allRows(indexed), zrv::core_test::allRows(m->getIndexedValueAtomClass()));
    EXPECT_EQ(indexed->getOperations().size(), m->getIndexedValueAtomClass()->getOperations().size());
    auto* valueType = indexed->findMemberById(702);
    // Two different definition objects under the one id 702. Were the member merely inherited,
    // both lookups would return the same pointer.
    EXPECT_NE(valueType, m->getIndexedValueAtomClass()->findMemberById(702)) << "redefined";
}

// ---- reading -----------------------------------------------------------------------

std::string decimalType(int id)
{
    // The id has to be chosen by the caller, and the texts below give every object its own: a
    // parameter takes 1 and its value type 2, while in a selector the selector takes 1, the atom 3
    // and the atom's type 4.
    return object("zorva_core.decimal_value_type(123)", id,
                  "\"min(292)\" : 0.0, \"max(293)\" : 1.0, \"default_value(891)\" : 0.5, \"domain(294)\" : 0, "
                  "\"engine_domain(295)\" : 0, \"unit(296)\" : 0");
}

std::string indexedType(int id)
{
    // The item list may stay empty even though the default value is 0: the case of a selector with
    // its atom reads without a failure.
    return object("zorva_core.indexed_value_type(155)", id, "\"items(393)\" : [], \"default_value(6958)\" : 0");
}

std::string vst2Parameter(const std::string& members)
{
    // The extra members are put straight behind the value type, so a text that is not empty must
    // begin with a comma, as in ", \"param_id(10408)\" : 5". An empty text leaves a parameter with
    // nothing but its value type.
    return object("zorva_core.vst2_plugin_device_parameter_atom(1930)", 1,
                  "\"value_type(702)\" : " + decimalType(2) + members);
}

std::string vst3Parameter(const std::string& members)
{
    // The param_id is left to the caller, and it matters: with empty members this text fails under
    // strict reading, because a VST 3 parameter has no default for its id.
    return object("zorva_core.vst3_plugin_device_parameter_atom(1931)", 1,
                  "\"value_type(702)\" : " + decimalType(2) + members);
}

TEST(ParameterAtomReading, MissingMembersTakeTheirDefaultsAndTheIdIsKept)
{
    const auto vst2 = readAs<zrv::core::Vst2PluginDeviceParameterAtom>(vst2Parameter(""));
    ASSERT_NE(vst2, nullptr);
    // The default of -1 can be told apart from 0, which is a usable index.
    EXPECT_EQ(vst2->getPluginParamIndex(), -1);
    EXPECT_EQ(vst2->getDefaultValue(), 0.0);
    EXPECT_FALSE(vst2->getIsObsolete());
    EXPECT_FALSE(vst2->isVst3Parameter());
    // The atom was read on its own, as the root of its document, so it has no contents around it
    // to find.
    EXPECT_EQ(vst2->getPluginDeviceContents(), nullptr);

    const auto vst3 = readAs<zrv::core::Vst3PluginDeviceParameterAtom>(vst3Parameter(
        ", \"param_id(10408)\" : -2147483648, \"plugin_param_index(10483)\" : 3, \"gui_value(2952)\" : 0.75"));
    ASSERT_NE(vst3, nullptr);
    // The smallest int32 comes back unchanged: a negative id is neither clamped nor mistaken for a
    // missing one.
    EXPECT_EQ(vst3->getParamId(), INT32_MIN);
    EXPECT_EQ(vst3->getPluginParamIndex(), 3);
    EXPECT_EQ(vst3->getGuiValue(), 0.75);
    EXPECT_TRUE(vst3->isVst3Parameter());
}

TEST(ParameterAtomReading, RequiredMembersAndNarrowedTargetsAreChecked)
{
    ostrel::core::ReadOptions* const strict = ostrel::core::ReadOptions::DEFAULT;
    // Used twice: as part of an accepted case in the table, and again after the loop, where the
    // selector built from it is looked at in detail.
    const std::string indexedAtom = object("zorva_core.chain_selector_indexed_value_atom(3287)", 3,
                                           "\"value_type(702)\" : " + indexedType(4) + ", \"value(457)\" : 0");
    const struct {
        const char* name;
        std::string json;
        // The beginning of the expected failure text, as much of it as the case fixes. The word
        // "none" stands for a document that reads without a failure.
        const char* failure;
        ostrel::core::ReadOptions* options;
    } cases[] = {
        {"a VST 3 parameter without its id", vst3Parameter(""), "MissingPropertyException: Required property param_id",
         strict},
        {"a VST 3 parameter with its id", vst3Parameter(", \"param_id(10408)\" : 5"), "none", strict},
        {"a VST 2 parameter, strictly", vst2Parameter(""), "none", strict},
        {"a parameter with an indexed value type",
         object("zorva_core.vst2_plugin_device_parameter_atom(1930)", 1, "\"value_type(702)\" : " + indexedType(2)),
         "UnexpectedObjectTypeException", ostrel::core::ReadOptions::ALL_PROPERTIES},
        {"a parameter without a value type", object("zorva_core.vst2_plugin_device_parameter_atom(1930)", 1, ""),
         "MissingPropertyException", strict},
        {"a selector atom with a decimal value type",
         object("zorva_core.chain_selector_indexed_value_atom(3287)", 1, "\"value_type(702)\" : " + decimalType(2)),
         "UnexpectedObjectTypeException", ostrel::core::ReadOptions::ALL_PROPERTIES},
        {"a selector with its atom",
         object("zorva_core.effect_selector(2067)", 1, "\"indexed_value_atom(7347)\" : " + indexedAtom), "none",
         ostrel::core::ReadOptions::ALL_PROPERTIES},
        {"a selector without its atom", object("zorva_core.note_effect_selector(3352)", 1, ""), "none", strict},
        {"a selector with a null atom",
         object("zorva_core.instrument_selector(2068)", 1, "\"indexed_value_atom(7347)\" : null"),
         "NullValueNotAllowedException", ostrel::core::ReadOptions::ALL_PROPERTIES},
        {"a selector with a plain indexed atom",
         object("zorva_core.chain_selector(2038)", 1,
                "\"indexed_value_atom(7347)\" : " +
                    object("zorva_core.indexed_value_atom(180)", 3,
                           "\"value_type(702)\" : " + indexedType(4) + ", \"value(457)\" : 0")),
         "UnexpectedObjectTypeException", ostrel::core::ReadOptions::ALL_PROPERTIES},
    };
    for (const auto& c : cases) {
        const std::string failure = readFailure(c.json, c.options);
        // Only the leading part is compared. "MissingPropertyException" accepts whatever property
        // the rest of the message names, while the first case also pins param_id. If the real text
        // is shorter than the expected one, substr returns it whole and the comparison fails
        // without an exception. The full text is printed with the case's name.
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.name << ": " << failure;
    }

    const auto selector = readAs<zrv::core::InstrumentSelector>(
        object("zorva_core.instrument_selector(2068)", 1, "\"indexed_value_atom(7347)\" : " + indexedAtom));
    ASSERT_NE(selector, nullptr);
    zrv::core::ChainSelectorIndexedValueAtom* atom = selector->getIndexedValueAtom();
    ASSERT_NE(atom, nullptr);
    // Nothing is inserted by hand here, so the parent must have been set by the reading itself.
    EXPECT_EQ(atom->getParent(), selector.get());
    EXPECT_EQ(atom->getClassDefinition()->getClassId(), 3287);
    EXPECT_NE(dynamic_cast<zrv::core::IndexedValueAtom*>(atom), nullptr) << "the indexed atom's engine class";
}

// ---- the engine classes --------------------------------------------------------------

TEST(ParameterAtoms, TheParameterKnowsItsContents)
{
    ZorvaCoreModule* m = core();
    const auto contents =
        modeltests::makeAs<zrv::core::Vst2PluginDeviceContents>(m->getVst2PluginDeviceContentsClass());
    const auto parameter =
        modeltests::makeAs<zrv::core::Vst2PluginDeviceParameterAtom>(m->getVst2PluginDeviceParameterAtomClass());
    // Asked before the insertion as well, so that the answer afterwards can only come from
    // insertParameter and not from the way the parameter was made.
    EXPECT_EQ(parameter->getPluginDeviceContents(), nullptr);
    contents->insertParameter(parameter.get(), 0);
    EXPECT_EQ(parameter->getPluginDeviceContents(), contents.get());
}

// A default value differs only when it is less or greater than the stored
// one: a NaN never replaces a value, nor a value a NaN.
TEST(ParameterAtoms, TheDefaultValueAppliesOnlyWhenOrderedDifferent)
{
    const auto parameter =
        modeltests::makeAs<zrv::core::Vst3PluginDeviceParameterAtom>(core()->getVst3PluginDeviceParameterAtomClass());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The definition belongs to the abstract class and is applied to a VST 3 parameter, so the
    // rule is tested where both formats inherit it.
    auto* definition = core()->getPluginDeviceParameterAtomClass()->getDefaultValueAttributeDefinition();
    definition->applyChange(parameter.get(), 0.5);
    EXPECT_EQ(parameter->getDefaultValue(), 0.5);
    // NaN < 0.5 and NaN > 0.5 are both false, so this counts as no change. A comparison with !=
    // would be true for NaN and would overwrite the 0.5.
    definition->applyChange(parameter.get(), nan);
    EXPECT_EQ(parameter->getDefaultValue(), 0.5) << "NaN over 0.5";
    parameter->applyGuiValue(0.25);
    parameter->applyGuiValue(nan);
    EXPECT_EQ(parameter->getGuiValue(), 0.25) << "gui_value compares so too";
    // The raw setter goes around the comparison. It is the way to get a NaN stored here, since
    // applyChange has just refused to put one over 0.5.
    parameter->setDefaultValueRaw(nan);
    definition->applyChange(parameter.get(), 1.0);
    // Tested with isnan because a NaN is not equal to itself, so EXPECT_EQ would fail even with
    // the right value stored.
    EXPECT_TRUE(std::isnan(parameter->getDefaultValue())) << "1.0 over NaN";
}

// ---- misuse inside the engine --------------------------------------------------------

TEST(ParameterAtomsDeathTest, TheAbstractClassAndFixedMembersRefuse)
{
    ZorvaCoreModule* m = core();
    zrv::core_test::expectNoInstances({m->getPluginDeviceParameterAtomClass()});
    const auto vst3 =
        modeltests::makeAs<zrv::core::Vst3PluginDeviceParameterAtom>(m->getVst3PluginDeviceParameterAtomClass());
    auto* paramId = m->getVst3PluginDeviceParameterAtomClass()->getParamIdAttributeDefinition();
    // The statement runs in a child process that dies in place of the test, so the same vst3
    // object can be used again for the second refusal.
    EXPECT_DEATH(paramId->setAndRecord(vst3.get(), 7),
                 "Illegal state: The value of the param_id attribute cannot be changed");
    // The recorded and the applied change are separate ways in, and both have to refuse, with the
    // same message.
    EXPECT_DEATH(paramId->applyChange(vst3.get(), 7),
                 "Illegal state: The value of the param_id attribute cannot be changed");
    const auto selector = modeltests::makeAs<zrv::core::ChainSelector>(m->getChainSelectorClass());
    // Null is not allowed for this relationship either, but the message that ends the process is
    // the one about settability.
    EXPECT_DEATH(
        m->getChainSelectorClass()->getIndexedValueAtomRelationshipDefinition()->applyChange(selector.get(), nullptr),
        "Illegal state: indexed_value_atom is not settable");
}

} // namespace
