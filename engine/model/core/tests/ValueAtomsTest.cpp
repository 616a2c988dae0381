// The value types and the value and control atoms of the core model: what
// reading gives and refuses (defaults, narrowed value types, the 8-bit MIDI
// channel), the weak modulation-mapping list, the item lookup of indexed
// value types, and the node messages of the engine classes through the real
// node manager with a fake audio thread.
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/IndexedValueType.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/TriggerAtom.h"
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/graph/NodeManager.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/IndexedValueAtom.h"
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "zorva_core/BooleanValueAtomClass.h"
#include "zorva_core/BooleanValueTypeClass.h"
#include "zorva_core/DecimalValueAtomClass.h"
#include "zorva_core/DecimalValueTypeClass.h"
#include "zorva_core/DeviceModulationMappingClass.h"
#include "zorva_core/IntegerValue.h"
#include "zorva_core/MidiParameterType.h"
#include "zorva_core/NumericDomain.h"
#include "zorva_core/NumericUnit.h"
#include "zorva_core/TempoValueType.h"
#include "zorva_core/TempoValueTypeClass.h"
#include "zorva_core/ValueOriginMode.h"
#include "zorva_core_test/TestSpecialDecimalValueAtom.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using namespace zrv::core_test::documents;

// --- documents ----------------------------------------------------------------

std::string decimalType(int id)
{
    // The value origin, parameter smoothing and pixel step size are left out on purpose of the
    // text, and DefaultsOnRead depends on the missing value origin to see a default filled in. The
    // range 0 to 1 with default 0.5 is what later tests start from, so changing it here changes
    // their expected messages too.
    return object("zorva_core.decimal_value_type(123)", id,
                  "\"min(292)\" : 0.0, \"max(293)\" : 1.0, \"default_value(891)\" : 0.5, \"domain(294)\" : 0, "
                  "\"engine_domain(295)\" : 0, \"unit(296)\" : 0");
}

// A value atom with its shared-memory helper (optional, never null).
std::string valueAtom(const std::string& cls, int id, const std::string& members)
{
    // The helper is appended after a comma, so members must hold at least one member; an empty
    // string would leave a stray comma at the front. The helper takes id 90, which keeps it apart
    // from the ids 1 and 2 that the callers give to the atom and its value type.
    return object(cls, id,
                  members + ", \"engine_shared_memory_helper(3605)\" : " +
                      object("zorva_core.engine_shared_memory_helper(757)", 90, ""));
}

// The default value is not written. The range 0 to 10 does not bind the atoms that use this type:
// a later test applies -7 and reads -7 back.
std::string integerType(int id)
{
    return object("zorva_core.integer_value_type(143)", id, "\"min(345)\" : 0, \"max(346)\" : 10");
}

// --- reading ------------------------------------------------------------------

TEST(ValueAtoms, DefaultsOnRead)
{
    // The value 0.25 differs from the type's default of 0.5, so the check on getValue() shows that
    // the number came from the atom's own member and not from its value type.
    const auto atom = readAs<zrv::core::DecimalValueAtom>(
        valueAtom("zorva_core.decimal_value_atom(289)", 1,
                  "\"value_type(702)\" : " + decimalType(2) + ", \"value(712)\" : 0.25"));
    ASSERT_NE(atom, nullptr);
    EXPECT_FALSE(atom->getIsManualOverride());
    EXPECT_FALSE(atom->getHasAutomation());
    EXPECT_FALSE(atom->getHasTrackAutomation());
    EXPECT_FALSE(atom->getIsPlayingClipAutomation());
    EXPECT_FALSE(atom->getIsPlayingRelativeClipAutomation());
    EXPECT_TRUE(atom->getAllowAutomation());
    EXPECT_EQ(atom->getAutomationPlaybackTimeAlignmentDelay(), 0);
    EXPECT_EQ(atom->getModulationMappingCount(), 0u);
    EXPECT_EQ(atom->getValue(), 0.25);

    // The value type is reached through the atom and is a plain pointer here, so it may be used
    // only while the atom is held. The cast also tells whether the reader built the engine's class
    // for it.
    auto* read = dynamic_cast<zrv::core::DecimalValueType*>(atom->getValueType());
    ASSERT_NE(read, nullptr) << "the engine class of the value type";
    EXPECT_EQ(read->getParent(), atom.get());
    EXPECT_EQ(read->getValueOrigin(), zrv::core::ValueOriginMode::min()) << "omitted, so set to its default";

    // Every member set to its default, as a reader does for one it did not read.
    const SmartPtr<zrv::core::DecimalValueType> type =
        modeltests::makeAs<zrv::core::DecimalValueType>(zrv::core_test::core()->getDecimalValueTypeClass());
    ASSERT_NE(type, nullptr);
    // This goes through the property definitions directly, without a reader, and so covers
    // settings that the text above supplies, such as domain and unit. Min, max and default value
    // are reset as well but not compared below.
    for (ostrel::core::PropertyDefinition* property : type->getClassDefinition()->getProperties())
        property->setToDefault(type.get());
    EXPECT_EQ(type->getValueOrigin(), zrv::core::ValueOriginMode::min());
    EXPECT_TRUE(type->getParameterSmoothing());
    EXPECT_EQ(type->getPixelStepSize(), -1.0);
    EXPECT_EQ(type->getDomain(), zrv::core::NumericDomain::linear());
    EXPECT_EQ(type->getEngineDomain(), zrv::core::NumericDomain::linear());
    EXPECT_EQ(type->getUnit(), zrv::core::NumericUnit::none());

    // The channel, the interpolated flag and the value itself are omitted. The first two must come
    // back as 0 and true, while midi_value_type 2 is given and must map to channel_controller.
    const auto midi = readAs<zrv::core::MidiParameterAtom>(valueAtom(
        "zorva_core.midi_parameter_atom(676)", 1,
        "\"value_type(702)\" : " + decimalType(2) + ", \"midi_value_type(3064)\" : 2, \"type_parameter(3065)\" : 7"));
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->getMidiChannel(), 0);
    EXPECT_TRUE(midi->getInterpolated());
    EXPECT_EQ(midi->getMidiValueType(), zrv::core::MidiParameterType::channel_controller());

    // A trigger atom reads from an empty member list: it needs neither a value type nor a
    // shared-memory helper.
    const auto trigger = readAs<zrv::core::TriggerAtom>(object("zorva_core.trigger_atom(239)", 1, ""));
    ASSERT_NE(trigger, nullptr);
    EXPECT_FALSE(trigger->getTriggerToggle());

    // The integer atom's value is omitted and becomes 0, whereas the decimal atom above had its
    // value written out.
    const auto integer = readAs<zrv::core::IntegerValueAtom>(
        valueAtom("zorva_core.integer_value_atom(394)", 1, "\"value_type(702)\" : " + integerType(2)));
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->getValue(), 0);
}

// Two things are fixed here: the order in which the tempo class lists its members, and that a
// tempo type can stand in for a decimal one inside a decimal value atom.
TEST(ValueAtoms, TheTempoValueTypeCarriesTheNineDecimalMembersInOrder)
{
    auto* tempo = zrv::core_test::core()->getTempoValueTypeClass();
    std::vector<int32_t> ids;
    // Members with ids below 16 are skipped. The vectors are compared element by element, so a
    // swap of two neighbours such as 3014 and 1988 fails just as a missing id does; the expected
    // order is not ascending.
    for (const ostrel::core::PropertyDefinition* property : tempo->getProperties())
        if (property->getMemberId() >= 16)
            ids.push_back(property->getMemberId());
    EXPECT_EQ(ids, (std::vector<int32_t>{292, 293, 891, 294, 295, 3014, 1988, 296, 4433}));

    // Accepted where a decimal value type is expected, and forwarding as one.
    const auto atom = readAs<zrv::core::DecimalValueAtom>(
        valueAtom("zorva_core.decimal_value_atom(289)", 1,
                  "\"value_type(702)\" : " +
                      object("zorva_core.tempo_value_type(904)", 2,
                             "\"min(292)\" : 20.0, \"max(293)\" : 666.0, \"default_value(891)\" : 120.0, "
                             "\"domain(294)\" : 0, \"engine_domain(295)\" : 0, \"unit(296)\" : 7") +
                      ", \"value(712)\" : 120.0"));
    ASSERT_NE(atom, nullptr);
    // Both casts start from the same object, so the type read is a TempoValueType and a
    // DecimalValueType at once. Code that handles decimal types can therefore take it without a
    // special case.
    EXPECT_NE(dynamic_cast<zrv::core::TempoValueType*>(atom->getValueType()), nullptr);
    EXPECT_NE(dynamic_cast<zrv::core::DecimalValueType*>(atom->getValueType()), nullptr);
}

TEST(ValueAtoms, RedefinedValueTypesNarrowTheTarget)
{
    // The json text is held by value because it is built from temporaries, while name and failure
    // point at string literals. The failure is the start of the expected result, with "none" for a
    // successful read. A row that gives no options is read with ALL_PROPERTIES.
    struct Case {
        const char* name;
        std::string json;
        const char* failure;
        ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES;
    };
    ostrel::core::ReadOptions* const strict = ostrel::core::ReadOptions::DEFAULT;
    const std::string boolType = object("zorva_core.boolean_value_type(198)", 2, "");
    // Refused rows stand near accepted ones that differ in one point, so a failure can be traced
    // to that point. Absent and null are kept apart: a special decimal atom may lack its type, yet
    // an explicit null is refused, and the shared-memory helper follows the same rule. A plain
    // decimal atom without a type is refused under both read options.
    const std::vector<Case> cases = {
        {"boolean atom with an integer type",
         valueAtom("zorva_core.boolean_value_atom(87)", 1,
                   "\"value_type(702)\" : " + integerType(2) + ", \"value(210)\" : true"),
         "UnexpectedObjectTypeException"},
        {"boolean atom with a boolean type",
         valueAtom("zorva_core.boolean_value_atom(87)", 1,
                   "\"value_type(702)\" : " + boolType + ", \"value(210)\" : true"),
         "none"},
        {"integer value with a decimal type",
         object("zorva_core.integer_value(77)", 1, "\"value_type(619)\" : " + decimalType(2) + ", \"value(194)\" : 3"),
         "UnexpectedObjectTypeException"},
        {"integer value with an integer type",
         object("zorva_core.integer_value(77)", 1, "\"value_type(619)\" : " + integerType(2) + ", \"value(194)\" : 3"),
         "none"},
        {"integer value with a null type",
         object("zorva_core.integer_value(77)", 1, "\"value_type(619)\" : null, \"value(194)\" : 3"),
         "NullValueNotAllowedException"},
        {"special decimal atom without a type",
         valueAtom("zorva_core_test.test_special_decimal_value_atom(9021)", 1, "\"value(712)\" : 1.0"), "none", strict},
        {"special decimal atom with a null type",
         valueAtom("zorva_core_test.test_special_decimal_value_atom(9021)", 1,
                   "\"value_type(702)\" : null, \"value(712)\" : 1.0"),
         "NullValueNotAllowedException"},
        {"MIDI parameter atom without a type",
         valueAtom("zorva_core.midi_parameter_atom(676)", 1,
                   "\"midi_value_type(3064)\" : 0, \"type_parameter(3065)\" : 0"),
         "none", strict},
        {"decimal atom without a type", valueAtom("zorva_core.decimal_value_atom(289)", 1, "\"value(712)\" : 1.0"),
         "MissingPropertyException", strict},
        {"decimal atom without a type, every property read",
         valueAtom("zorva_core.decimal_value_atom(289)", 1, "\"value(712)\" : 1.0"), "MissingPropertyException"},
        {"special decimal atom without a type, every property read",
         valueAtom("zorva_core_test.test_special_decimal_value_atom(9021)", 1, "\"value(712)\" : 1.0"), "none"},
        {"decimal atom without a shared-memory helper",
         object("zorva_core.decimal_value_atom(289)", 1,
                "\"value_type(702)\" : " + decimalType(2) + ", \"value(712)\" : 1.0"),
         "none"},
        {"decimal atom with a null type",
         valueAtom("zorva_core.decimal_value_atom(289)", 1, "\"value_type(702)\" : null, \"value(712)\" : 1.0"),
         "NullValueNotAllowedException"},
        {"decimal atom with a null shared-memory helper",
         object("zorva_core.decimal_value_atom(289)", 1,
                "\"value_type(702)\" : " + decimalType(2) +
                    ", \"value(712)\" : 1.0, \"engine_shared_memory_helper(3605)\" : null"),
         "NullValueNotAllowedException"},
        {"special decimal atom class itself",
         object("zorva_core.special_decimal_value_atom(1216)", 1, "\"value(712)\" : 1.0"), "other"},
    };
    for (const Case& c : cases) {
        const std::string failure = readFailure(c.json, c.options);
        // The result is cut to the length of the expected text, so details after the exception
        // name do not matter. A shorter result is compared whole and fails, as substr from
        // position 0 accepts a length past the end.
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.name << ": " << failure;
    }

    // Member 702 of any value atom is the most derived definition.
    auto* boolean = zrv::core_test::core()->getBooleanValueAtomClass();
    // The lookup uses the same id 702 that the decimal and integer atoms use in their documents,
    // but starts from the boolean atom's class. It must yield the relationship narrowed to boolean
    // value types, in line with the first row above, where an integer type is refused.
    auto* member = dynamic_cast<ostrel::core::RelationshipDefinition*>(boolean->findPropertyById(702));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->getTargetClass(),
              static_cast<ostrel::core::ClassDefinition*>(zrv::core_test::core()->getBooleanValueTypeClass()));
}

TEST(ValueAtoms, TheMidiChannelIsHeldInEightBitsWithinZeroToFifteen)
{
    // The channel is passed as text so that "-1" goes into the document exactly as written.
    auto midi = [](const std::string& channel) {
        return valueAtom("zorva_core.midi_parameter_atom(676)", 1,
                         "\"value_type(702)\" : " + decimalType(2) +
                             ", \"midi_value_type(3064)\" : 0, \"midi_channel(9989)\" : " + channel +
                             ", \"type_parameter(3065)\" : 0");
    };
    const auto fifteen = readAs<zrv::core::MidiParameterAtom>(midi("15"));
    ASSERT_NE(fifteen, nullptr);
    EXPECT_EQ(fifteen->getMidiChannel(), 15);
    // 16 would fit in eight bits, so its refusal comes from the range and not from the storage
    // width. With 15 accepted, the upper limit is tested on both sides.
    EXPECT_EQ(readFailure(midi("16"), ostrel::core::ReadOptions::ALL_PROPERTIES), "ValueOutOfRangeException");
    EXPECT_EQ(readFailure(midi("-1"), ostrel::core::ReadOptions::ALL_PROPERTIES), "ValueOutOfRangeException");
}

TEST(ValueAtoms, IndexOfValueAnswersTheFirstItemWithTheId)
{
    // The first argument is the object's id in the document, the second the item's own id member.
    // The lookup goes by the second: items 2, 3 and 4 carry 5, 7 and 5, so 5 is found at position
    // 0 and 7 at position 1.
    auto item = [](int id, int value) {
        return object("zorva_core.indexed_value_item(258)", id, "\"id(650)\" : " + std::to_string(value));
    };
    const auto type = readAs<zrv::core::IndexedValueType>(
        object("zorva_core.indexed_value_type(155)", 1,
               "\"items(393)\" : [" + item(2, 5) + ", " + item(3, 7) + ", " + item(4, 5) + "]"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getDefaultValue(), 0);
    EXPECT_EQ(type->indexOfValue(5), 0) << "an id two items share";
    EXPECT_EQ(type->indexOfValue(7), 1);
    EXPECT_EQ(type->indexOfValue(6), -1);
    // The smallest int32 gets the same -1 as any other id that is not listed.
    EXPECT_EQ(type->indexOfValue(std::numeric_limits<int32_t>::min()), -1);
}

// --- the weak modulation-mapping list --------------------------------------

SmartPtr<zrv::core::DeviceModulationMapping> newMapping()
{
    // The returned pointer holds the sole reference, which is why setting it to null in the tests
    // below destroys the mapping at once.
    return modeltests::makeAs<zrv::core::DeviceModulationMapping>(
        zrv::core_test::core()->getDeviceModulationMappingClass());
}

SmartPtr<zrv::core::DecimalValueAtom> newDecimalAtom()
{
    return readAs<zrv::core::DecimalValueAtom>(valueAtom(
        "zorva_core.decimal_value_atom(289)", 1, "\"value_type(702)\" : " + decimalType(2) + ", \"value(712)\" : 0.0"));
}

// The list is built as a, b, a, so one mapping may stand in it more than once. The steps then
// shrink it from three entries to one and to none, first by destroying a mapping and then by
// removing one.
TEST(ValueAtoms, AModulationMappingDestroyedWhileListedLeavesTheList)
{
    const auto atom = newDecimalAtom();
    SmartPtr<zrv::core::DeviceModulationMapping> a = newMapping();
    SmartPtr<zrv::core::DeviceModulationMapping> b = newMapping();
    atom->insertModulationMapping(a.get(), 0);
    atom->insertModulationMapping(b.get(), 1);
    atom->insertModulationMapping(a.get(), 2); // an index equal to the count appends
    ASSERT_EQ(atom->getModulationMappingCount(), 3u);
    EXPECT_EQ(atom->indexOfModulationMapping(b.get()), 1u);
    // The count stays 1 although the mapping is listed twice, so the list cannot keep it alive.
    // Were a reference taken, the assignment to null below would leave the mapping and its entries
    // in place.
    EXPECT_EQ(a->getRefCount(), 1) << "the list takes no reference";

    a = nullptr; // destroyed elsewhere: both of its entries go
    ASSERT_EQ(atom->getModulationMappingCount(), 1u);
    // With both entries of a gone, b has moved from index 1 to index 0; an index remembered from
    // before the destruction is no longer valid.
    EXPECT_EQ(atom->getModulationMapping(0), b.get());

    const SmartPtr<zrv::core::DeviceModulationMapping> absent = newMapping();
    // The list holds b alone, so the answer for an absent mapping is 1. Callers have to compare
    // the result with the count, unlike indexOfValue(), which answers -1.
    EXPECT_EQ(atom->indexOfModulationMapping(absent.get()), 1u) << "the count for a mapping not listed";
    atom->removeModulationMapping(b.get(), 0, false);
    EXPECT_EQ(atom->getModulationMappingCount(), 0u);
    // Clearing a list that is already empty is allowed and leaves the count at 0.
    atom->removeAllModulationMappings();
    EXPECT_EQ(atom->getModulationMappingCount(), 0u);
}

// The reverse order of the test before: the atom dies first, while the mapping is still in its
// list.
TEST(ValueAtoms, AMappingThatOutlivesItsValueAtomIsDestroyedSafely)
{
    // The mapping is declared outside the inner scope so that it survives the atom. No expectation
    // follows; the test passes by reaching its end without a crash.
    SmartPtr<zrv::core::DeviceModulationMapping> mapping = newMapping();
    {
        const auto atom = newDecimalAtom();
        atom->insertModulationMapping(mapping.get(), 0);
    }
    mapping = nullptr; // must not reach the holder of the atom that is gone
}

// --- node messages ------------------------------------------------------------

int64_t doubleBits(double v) { return std::bit_cast<int64_t>(v); }

// The assigning-preset flag is static and outlives the atoms of a test, so it is reset after each
// one. TearDown also runs when an ASSERT leaves a test early. Without the reset, the flag set by
// the integer test would still be true for the tests that follow in the same process.
class ValueNodes : public NodeFixture {
protected:
    void TearDown() override
    {
        NodeFixture::TearDown();
        zrv::core::ValueAtom::setAssigningPreset(false);
    }
};

TEST_F(ValueNodes, TheIntegerAtomPostsItsValueAndTheAssigningPresetFlagOnEveryChange)
{
    RecordingNode* node = nullptr;
    // The document gives the value 3, so the first applyValue(5) is a real change and the second a
    // repeat. Reading also fills in the recording node whose messages are taken below.
    auto* atom = readObject<zrv::core::IntegerValueAtom>(
        valueAtom("zorva_core.integer_value_atom(394)", 1,
                  "\"value_type(702)\" : " + integerType(2) + ", \"value(828)\" : 3"),
        &node);
    onModel([&] {
        atom->applyValue(5);
        atom->applyValue(5); // unchanged: posted again
        zrv::core::ValueAtom::setAssigningPreset(true);
        atom->applyValue(-7);
    });
    block();
    // The changes are made first, then a block is run, and only then are the recorded messages
    // taken. The sizes are asserted before the loop because it indexes the vector without a check.
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 3u);
    // -7 lies below the type's minimum of 0, yet it is posted and stored as given: applyValue()
    // does not clamp.
    const int64_t values[] = {5, 5, -7};
    // The block runs after the flag was set to true, but the first two messages still carry 0. The
    // flag is thus captured when a change is posted, not when the node receives it.
    const int64_t flags[] = {0, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].id, 2);
        EXPECT_EQ(seen[i].count, 2);
        EXPECT_EQ(seen[i].types[0], engine::Arguments::INT);
        // The slot is 64 bits wide and the argument an int32, so the slot is narrowed before
        // comparing. This makes the check for -7 independent of what the upper half holds.
        EXPECT_EQ(static_cast<int32_t>(seen[i].values[0]), values[i]);
        EXPECT_EQ(seen[i].types[1], engine::Arguments::BOOL);
        EXPECT_EQ(seen[i].values[1], flags[i]) << i;
    }
    onModel([&] { EXPECT_EQ(atom->getValue(), -7); });
}

// Both atoms are read with a null node pointer. The setters must still store, so the stored values
// are checked next to the operation count.
TEST_F(ValueNodes, WithoutANodeChangesAreStoredAndNothingIsPosted)
{
    auto* integer = readObject<zrv::core::IntegerValueAtom>(
        valueAtom("zorva_core.integer_value_atom(394)", 1, "\"value_type(702)\" : " + integerType(2)), nullptr);
    auto* decimal = readObject<zrv::core::DecimalValueAtom>(
        valueAtom("zorva_core.decimal_value_atom(289)", 1,
                  "\"value_type(702)\" : " + decimalType(2) + ", \"value(712)\" : 0.0"),
        nullptr);
    onModel([&] {
        // The transaction stays open to the end of the lambda, so both readings of the queued
        // operation count are taken inside it.
        const engine::NodeManager::Transaction transaction(*mNodes);
        integer->applyValue(9);
        auto* type = static_cast<zrv::core::DecimalValueType*>(decimal->getValueType());
        type->applyMin(-1.0);
        type->applyDomain(zrv::core::NumericDomain::pitch());
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        EXPECT_EQ(integer->getValue(), 9);
        EXPECT_EQ(type->getMin(), -1.0);
        EXPECT_EQ(type->getDomain(), zrv::core::NumericDomain::pitch());

        // A value type of no engine object: stored, nothing posted.
        const auto alone = readAs<zrv::core::DecimalValueType>(decimalType(3));
        // This type was read on its own, not as the member of an atom, so it has no atom to
        // forward through. Its max goes from 1 to 4 just the same.
        alone->applyMax(4.0);
        EXPECT_EQ(alone->getMax(), 4.0);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
    });
}

// Ten setters are called and seven messages expected: two for min and one for each of the other
// five engine settings. The three display setters must add none, which the size check below would
// reveal.
TEST_F(ValueNodes, TheDecimalValueTypeForwardsItsSixEngineSettings)
{
    RecordingNode* node = nullptr;
    auto* atom = readObject<zrv::core::DecimalValueAtom>(
        valueAtom("zorva_core.decimal_value_atom(289)", 1,
                  "\"value_type(702)\" : " + decimalType(2) + ", \"value(712)\" : 0.0"),
        &node);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    onModel([&] {
        auto* type = static_cast<zrv::core::DecimalValueType*>(atom->getValueType());
        type->applyMin(0.0); // its current value: posted again
        // The repeated min and the NaN each post 0.0, which accounts for the first two expected
        // rows being equal. getMin() below confirms that NaN was not stored.
        type->applyMin(nan); // never replaces a number: the held value goes
        type->applyMax(2.0);
        type->applyDefaultValue(1.5);
        type->applyDomain(zrv::core::NumericDomain::decibel());
        type->applyEngineDomain(zrv::core::NumericDomain::damp_coefficient_60());
        type->applyValueOrigin(zrv::core::ValueOriginMode::center());
        // Display settings only store.
        type->applyUnit(zrv::core::NumericUnit::hertz());
        type->applyPixelStepSize(0.5);
        type->applyParameterSmoothing(false);
        EXPECT_EQ(type->getMin(), 0.0);
        EXPECT_EQ(type->getUnit(), zrv::core::NumericUnit::hertz());
        EXPECT_EQ(type->getPixelStepSize(), 0.5);
        EXPECT_FALSE(type->getParameterSmoothing());
    });
    block();
    const std::vector<Seen> seen = node->take();
    // The value holds the raw 64 bits of the slot: a double's bit pattern for DOUBLE, a plain
    // number for INT. Doubles are therefore compared exactly, and 0.0 would not match -0.0.
    struct Expected {
        int32_t id;
        int16_t type;
        int64_t value;
    };
    // The rows follow the order of the calls, not of the message ids: default value is 8 but comes
    // before domain at 5. The INT rows carry decibel as 1, damp_coefficient_60 as 8 and center as
    // 2.
    const Expected expected[] = {
        {3, engine::Arguments::DOUBLE, doubleBits(0.0)},
        {3, engine::Arguments::DOUBLE, doubleBits(0.0)},
        {4, engine::Arguments::DOUBLE, doubleBits(2.0)},
        {8, engine::Arguments::DOUBLE, doubleBits(1.5)},
        {5, engine::Arguments::INT, 1},
        {6, engine::Arguments::INT, 8},
        {7, engine::Arguments::INT, 2},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, expected[i].id) << i;
        EXPECT_EQ(seen[i].count, 1) << i;
        EXPECT_EQ(seen[i].types[0], expected[i].type) << i;
        EXPECT_EQ(seen[i].values[0], expected[i].value) << i;
    }
}

// The toggle starts as false and receives true, true, false. That is two changes of state but
// three calls, and each call must fire; the second would be lost if equal values were filtered
// out.
TEST_F(ValueNodes, EveryIncomingTriggerChangeFiresTheNodeWithoutAPack)
{
    RecordingNode* node = nullptr;
    auto* trigger = readObject<zrv::core::TriggerAtom>(object("zorva_core.trigger_atom(239)", 1, ""), &node);
    onModel([&] {
        trigger->applyTriggerToggle(true);
        trigger->applyTriggerToggle(true);
        trigger->applyTriggerToggle(false);
        EXPECT_FALSE(trigger->getTriggerToggle());
    });
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.id, 0);
        // A count of -1 marks a message that came with no argument pack at all. The three messages
        // are identical, so the test can tell how many arrived but not their order.
        EXPECT_EQ(s.count, -1);
    }
}

} // namespace
