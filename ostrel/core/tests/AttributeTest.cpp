/*
 * Checks how the attribute definitions of the test schema's track and clip classes read, limit,
 * reset, store and box values. Reads go through the readValue helper, which feeds a definition a
 * script of expected input calls and then checks that the script is used up. Refusals are caught
 * as exceptions, after which the tests look at the object again to see that the old value is still
 * there. Objects are made anew in each test, but the schema's list of recorded changes is shared,
 * so the test that counts its entries clears it first. Broken contracts end the process and
 * therefore run as death tests.
 */
#include "ostrel/core/registry/AttributeDefinition.h"

#include "RecordingOutput.h"
#include "ScriptedInput.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using io::testing::Answer;
using io::testing::RecordingOutput;
using io::testing::Script;
using io::testing::ScriptedInput;
using io::testing::Step;
namespace schema = test_schema;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads one value of the property from the steps into the object.
void readValue(PropertyDefinition* property, ModelObject* object, const io::TypeIdentifier* type,
               std::vector<Step> steps)
{
    const SmartPtr<ScriptedInput> input(new ScriptedInput(std::move(steps)));
    const SmartPtr<ReadInfo> info(new ReadInfo());
    property->readValue(input.get(), ReadOptions::ALL_PROPERTIES, info.get(), type, object);
    // A step left over means the definition took less from the input than the data holds. An
    // exception from the read skips this check, so the refusing cases do not cover it.
    EXPECT_EQ(input->remaining(), 0u);
}

// Fetches the value through its box, so int32, float and double attributes can all be compared as
// double. The cast is unchecked: pass only attributes whose box is a Number, not a string or an
// array.
double numberOf(PropertyDefinition* property, ModelObject* object)
{
    const SmartPtr<Object> box = property->getValueAsObject(object);
    return static_cast<base::core::Number*>(box.get())->doubleValue();
}

// NaN is unequal even to itself, so a plain comparison would fail the volume case that stores a
// NaN. Two NaNs count as the same here.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(Attribute, NumbersOutsideTheirRangeAreRefusedAndNotStored)
{
    schema::TrackClass* track = schema::module()->getTrackClass();
    // The call and value form the single scripted input step; read is the same number as a double,
    // to be found in the object when accepted and in the exception when refused.
    struct Case {
        PropertyDefinition* attribute;
        const io::TypeIdentifier* type;
        const char* call;
        Answer value;
        double read;
        bool accepted;
    };
    // Both limits of channel are inclusive: 1 and 24 are stored, 0 and 25 are refused. The
    // fractions are exact in binary, so 0.25f widens to precisely the double 0.25 and the checks
    // need no tolerance.
    const Case cases[] = {
        {schema::member(track, "channel"), io::Int32TypeIdentifier::instance(), "readInt32", int32_t{0}, 0, false},
        {schema::member(track, "channel"), io::Int32TypeIdentifier::instance(), "readInt32", int32_t{1}, 1, true},
        {schema::member(track, "channel"), io::Int32TypeIdentifier::instance(), "readInt32", int32_t{24}, 24, true},
        {schema::member(track, "channel"), io::Int32TypeIdentifier::instance(), "readInt32", int32_t{25}, 25, false},
        // An int16 in the data converts to the attribute's type.
        {schema::member(track, "channel"), io::Int16TypeIdentifier::instance(), "readInt16", int16_t{12}, 12, true},
        {schema::member(track, "gain"), io::FloatTypeIdentifier::instance(), "readFloat", 0.25f, 0.25, true},
        {schema::member(track, "gain"), io::FloatTypeIdentifier::instance(), "readFloat", 1.5f, 1.5, false},
        {schema::member(track, "gain"), io::FloatTypeIdentifier::instance(), "readFloat", -0.5f, -0.5, false},
        // NaN fails a minimum ...
        {schema::member(track, "gain"), io::FloatTypeIdentifier::instance(), "readFloat",
         std::numeric_limits<float>::quiet_NaN(), kNaN, false},
        // ... and passes where there is only a maximum.
        {schema::member(track, "volume"), io::DoubleTypeIdentifier::instance(), "readDouble", kNaN, kNaN, true},
        {schema::member(track, "volume"), io::DoubleTypeIdentifier::instance(), "readDouble", -100.0, -100, true},
        {schema::member(track, "volume"), io::DoubleTypeIdentifier::instance(), "readDouble", 2.5, 2.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute->getName().toStdString() + " " + std::to_string(c.read));
        // Each case starts from a fresh track holding in-range values that differ from the ones
        // read, so a field left unchanged cannot pass for one that was stored.
        const SmartPtr<schema::Track> object = schema::newTrack();
        object->setChannelRaw(7);
        object->setGainRaw(0.75f);
        object->setVolumeRaw(0.5);
        const double before = numberOf(c.attribute, object.get());
        try {
            // Acceptance is checked on both paths: a value wrongly stored fails the expectation
            // after the read, and a value wrongly refused fails the first one in the handler.
            readValue(c.attribute, object.get(), c.type, {Step{c.call, c.value}});
            EXPECT_TRUE(c.accepted);
            EXPECT_TRUE(sameNumber(numberOf(c.attribute, object.get()), c.read));
        } catch (const ValueOutOfRangeException& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.getProperty(), c.attribute);
            // The refused number travels in the exception as a box. The gain case refuses a NaN,
            // so this comparison needs sameNumber, while the old value below is an ordinary
            // number.
            EXPECT_TRUE(sameNumber(e.getValue()->doubleValue(), c.read));
            EXPECT_EQ(numberOf(c.attribute, object.get()), before) << "the field keeps its value";
        }
    }
}

TEST(Attribute, RangeErrorNamesTheValueTheAttributeAndTheLimits)
{
    const SmartPtr<schema::Track> object = schema::newTrack();
    try {
        readValue(schema::member(schema::module()->getTrackClass(), "channel"), object.get(),
                  io::Int32TypeIdentifier::instance(), {Step{"readInt32", int32_t{25}}});
        // Reached only when the read returns normally. Without it, an accepted 25 would skip the
        // handler and the test would pass without checking any message.
        ADD_FAILURE() << "accepted";
    } catch (const ValueOutOfRangeException& e) {
        EXPECT_EQ(e.getMessage(),
                  "Invalid value 25 for attribute channel in class ostrel_test.track:\nExpected a value in the range "
                  "1...24.");
    }
}

TEST(Attribute, StringsOutsideTheirLengthsAreRefusedAndNotStored)
{
    PropertyDefinition* name = schema::member(schema::module()->getTrackClass(), "name");
    // Eight letters fit and nine do not. The last value takes 2 + 3 + 4 = 9 bytes in UTF-8 but has
    // three code points, so counting bytes would refuse it against the maximum of 8.
    const struct {
        String value;
        int outcome; // 0 stored, 1 too short, 2 too long
    } cases[] = {
        {String(""), 1},
        {String(), 1},
        {String("a"), 0},
        {String("abcdefgh"), 0},
        {String("abcdefghi"), 2},
        // Lengths count code points, not bytes.
        {String("\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const SmartPtr<schema::Track> object = schema::newTrack();
        object->setNameRaw("kept");
        // Stays 0 when the read returns. Only the two length exceptions are caught, so any other
        // exception leaves the test as a failure instead of being taken for one of these outcomes.
        int outcome = 0;
        try {
            readValue(name, object.get(), io::StringTypeIdentifier::instance(), {Step{"readString", c.value}});
        } catch (const StringTooShortException& e) {
            outcome = 1;
            EXPECT_EQ(e.getValue(), c.value);
        } catch (const StringTooLongException& e) {
            outcome = 2;
            EXPECT_EQ(e.getValue(), c.value);
            // The literal text can be compared here because just one case, the nine letters, is
            // too long. A second such case would need its own expected message.
            EXPECT_EQ(e.getMessage(),
                      "Invalid string value \"abcdefghi\" for attribute name in class ostrel_test.track:\n"
                      "Expected a string with a maximum of 8 characters");
        }
        EXPECT_EQ(outcome, c.outcome);
        // The text set beforehand tells a refused read that left the field alone from one that
        // cleared it or stored part of the value.
        EXPECT_EQ(object->getName(), outcome == 0 ? c.value : String("kept"));
    }
}

TEST(Attribute, EnumerationValuesAreReadByIdAndUnknownIdsRefused)
{
    auto* colour = schema::member<EnumAttributeDefinition>(schema::module()->getTrackClass(), "colour");
    const SmartPtr<schema::Track> object = schema::newTrack();
    // An enumeration value is carried in the data as its int32 id; 2 stands for blue, and 7 below
    // belongs to no value of the enumeration.
    readValue(colour, object.get(), io::Int32TypeIdentifier::instance(), {Step{"readInt32", int32_t{2}}});
    EXPECT_EQ(object->getColour(), schema::Colour::blue());
    try {
        readValue(colour, object.get(), io::Int32TypeIdentifier::instance(), {Step{"readInt32", int32_t{7}}});
        ADD_FAILURE() << "accepted";
    } catch (const UnknownEnumValueException& e) {
        EXPECT_EQ(e.getValueId(), 7);
        EXPECT_EQ(e.getProperty(), colour);
    }
    // The earlier successful read left blue in the field, so this shows that the unknown id
    // replaced it neither with null nor with some fallback value.
    EXPECT_EQ(object->getColour(), schema::Colour::blue());

    // Writing gives back the bare id in the form it was read, so 2 read and 2 written make a round
    // trip.
    RecordingOutput out;
    colour->writeValue(object.get(), WriteOptions::DEFAULT, &out, nullptr);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"writeInt32 2"});
}

TEST(Attribute, DefaultsAndRequiredProperties)
{
    schema::TrackClass* track = schema::module()->getTrackClass();
    schema::ClipClass* clip = schema::module()->getClipClass();
    const SmartPtr<schema::Track> object = schema::newTrack();
    // The fields are first moved off their defaults. Otherwise a setToDefault that did nothing
    // would go unnoticed, since a new track already starts with channel 1.
    object->setChannelRaw(9);
    object->setMutedRaw(true);
    object->setNameRaw("x");
    object->setColourRaw(schema::Colour::blue());
    schema::member<EnumAttributeDefinition>(track, "shade")->setRaw(object.get(), schema::Colour::blue());
    schema::member<StringAttributeDefinition>(track, "comment")->setRaw(object.get(), "note");
    for (PropertyDefinition* p : track->getProperties())
        p->setToDefault(object.get());
    EXPECT_EQ(object->getChannel(), 1);
    EXPECT_FALSE(object->getMuted());
    EXPECT_EQ(object->getName(), "new");
    EXPECT_EQ(object->getColour(), schema::Colour::green());
    EXPECT_EQ(object->getShade(), schema::Colour::red()) << "without a default: the first value";
    EXPECT_TRUE(object->getComment().isEmpty());
    // After the reset, a property that has a default must report being at it. One without a
    // default, such as shade, must answer false even though it was just reset to its first value;
    // comment is the one exception.
    for (PropertyDefinition* p : track->getProperties()) {
        SCOPED_TRACE(p->getName().toStdString());
        EXPECT_FALSE(p->isRequired());
        // A String compares with its default text, set or not.
        EXPECT_EQ(p->isDefault(object.get()), p->hasDefaultValue() || p->getName() == "comment");
    }

    // UUID and arrays have no default: never at it, required, left alone.
    const SmartPtr<schema::Clip> c = schema::newClip();
    schema::Clip* clipObject = c.get();
    clipObject->setStepsRaw({1, 2});
    for (PropertyDefinition* p : clip->getProperties()) {
        if (p->getMemberId() == 14)
            continue;
        SCOPED_TRACE(p->getName().toStdString());
        EXPECT_TRUE(p->isRequired());
        EXPECT_FALSE(p->hasDefaultValue());
        EXPECT_FALSE(p->isDefault(c.get()));
        p->setToDefault(c.get());
    }
    // Checked once the loop has called setToDefault on the clip's properties: for steps the call
    // is a no-op, not a way to empty the array.
    EXPECT_EQ(clipObject->getSteps(), (std::vector<int32_t>{1, 2}));
}

// An int64 default beyond double precision: 2^53 + 1 and 2^53 are the same
// double.
TEST(Attribute, Int64DefaultsCompareExactly)
{
    auto* position = schema::member(schema::module()->getTrackClass(), "position");
    const SmartPtr<schema::Track> object = schema::newTrack();
    // The rest of the test depends on this exact starting value, so it stops here if the schema's
    // default differs.
    ASSERT_EQ(object->getPosition(), 9007199254740993);
    EXPECT_TRUE(position->isDefault(object.get()));
    EXPECT_FALSE(WriteOptions::NON_DEFAULT_VALUES->shouldWriteProperty(object.get(), position));
    // One less than the default. Compared as doubles the two would be equal, isDefault would
    // answer true, and writing only non-default values would silently lose this change.
    object->setPositionRaw(9007199254740992);
    EXPECT_FALSE(position->isDefault(object.get()));
    EXPECT_TRUE(WriteOptions::NON_DEFAULT_VALUES->shouldWriteProperty(object.get(), position));
}

TEST(Attribute, ArraysAppendWhatIsRead)
{
    // The entries are picked by position: 2 is the int32 array steps and 7 the string array
    // labels. Reordering the list breaks the type identifiers paired with them below.
    const auto arrays = schema::clipArrays();
    const SmartPtr<schema::Clip> c = schema::newClip();
    schema::Clip* clip = c.get();
    clip->setStepsRaw({1, 2});
    // Two items are present and three are read, which gives five. Reading does not clear the array
    // first, so a caller who wants only the read items must start with an empty one.
    readValue(arrays[2], clip, io::Int32ArrayTypeIdentifier::instance(),
              {Step{"readInt32Array", std::vector<int32_t>{3, 4, 5}}});
    EXPECT_EQ(clip->getSteps(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    readValue(arrays[7], clip, io::StringArrayTypeIdentifier::instance(),
              {Step{"readStringArray", std::vector<String>{"a", "b"}}});
    EXPECT_EQ(clip->getLabels(), (std::vector<String>{"a", "b"}));
    // Data of another array kind is refused before anything is stored.
    EXPECT_THROW(readValue(arrays[2], clip, io::Int16ArrayTypeIdentifier::instance(), {}),
                 io::CannotConvertTypeException);
    // The int16 read was given an empty script, so its refusal rests on the type identifier alone.
    // The size is still the five items from the first read.
    EXPECT_EQ(clip->getSteps().size(), 5u);

    const SmartPtr<Object> boxed = arrays[2]->getValueAsObject(clip);
    // The checked cast also fixes the element type of the box: an int32 array must come out as a
    // Vector of int32, not of some wider number.
    auto* vector = dynamic_cast<base::core::Vector<int32_t>*>(boxed.get());
    ASSERT_NE(vector, nullptr);
    clip->setStepsRaw({});
    EXPECT_EQ(vector->size(), 5u) << "the box holds a copy";
}

TEST(Attribute, TheThreeWaysOfStoring)
{
    // Entries from tests that ran earlier in the same process would upset the exact list compared
    // below.
    schema::recordedChanges().clear();
    const SmartPtr<schema::Track> object = schema::newTrack();
    SmartPtr<Attribute> channel = object->getAttribute("channel");
    // The typed setters belong to the int32 wrapper, while the general Attribute stores through a
    // box. Both pointers refer to the same wrapper, which stays owned by channel.
    auto* typed = dynamic_cast<Int32Attribute*>(channel.get());
    ASSERT_NE(typed, nullptr);
    typed->setAndRecord(5);
    EXPECT_EQ(object->getChannel(), 5);
    typed->applyChange(6);
    EXPECT_EQ(typed->get(), 6);
    const SmartPtr<Object> seven(new base::core::Int32(7));
    channel->setValueFromObject(seven.get());
    EXPECT_EQ(object->getChannel(), 7);
    // Three stores leave two entries: setAndRecord with 5 and setValueFromObject with the boxed 7
    // each add one, applyChange with 6 adds none.
    EXPECT_EQ(schema::recordedChanges(), (std::vector<std::string>{"channel", "channel"}))
        << "applied changes are not recorded";

    // The real wrappers unbox any number themselves.
    const SmartPtr<Attribute> gain = object->getAttribute(24);
    // A boxed double goes into a float attribute here, so the wrapper has to convert it. The value
    // 0.25 is exact in both types and can be compared directly.
    const SmartPtr<Object> quarter(new base::core::Double(0.25));
    gain->setValueFromObject(quarter.get());
    EXPECT_EQ(object->getGain(), 0.25f);
    EXPECT_EQ(schema::recordedChanges().back(), "gain");

    // Raw stores record nothing.
    schema::member<Int32AttributeDefinition>(schema::module()->getTrackClass(), "channel")->setRaw(object.get(), 3);
    // Still the two channel entries and the one for gain: the raw store changed the field to 3
    // without adding a fourth.
    EXPECT_EQ(schema::recordedChanges().size(), 3u);
    EXPECT_EQ(object->getChannel(), 3);
}

TEST(Attribute, BoxesAndText)
{
    const SmartPtr<schema::Track> object = schema::newTrack();
    object->setMutedRaw(true);
    auto* muted = schema::member(schema::module()->getTrackClass(), "muted");
    // Compares addresses, not values: a newly allocated box that also holds true would fail.
    EXPECT_EQ(muted->getValueAsObject(object.get()).get(), base::core::BoolObject::trueObject())
        << "the shared box, no allocation";
    const SmartPtr<Attribute> channel = object->getAttribute("channel");
    const std::string text = channel->toString().toStdString();
    EXPECT_NE(text.find("Attribute"), std::string::npos) << text;
    // The expected ending is nine characters long, and its 1 is the channel of a new track. A text
    // shorter than nine would make the unsigned subtraction wrap, and substr would throw instead
    // of reporting a mismatch.
    EXPECT_EQ(text.substr(text.size() - 9), "[value=1]") << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << "the class name only";

    // Every attribute of a kind shares one value type.
    schema::TrackClass* track = schema::module()->getTrackClass();
    EXPECT_EQ(schema::member(track, "channel")->getType()->toString(), "value<int32>");
    // The pointers themselves must match: channel and the id attribute are both int32 and share
    // one type object, so equal text alone would not be enough.
    EXPECT_EQ(schema::member(track, "channel")->getType().get(), track->getIdAttributeDefinition()->getType().get());
    EXPECT_EQ(schema::member(track, "channel")->getTypeIdentifier(), io::Int32TypeIdentifier::instance());
    // Colour answers the int32 identifier as well, since its values are written and read as ids.
    EXPECT_EQ(schema::member(track, "colour")->getTypeIdentifier(), io::Int32TypeIdentifier::instance());
    EXPECT_EQ(schema::clipArrays()[6]->getType()->toString(), "value<bool[]>");

    // Another wrapper of the same attribute is the same property and member.
    const SmartPtr<Attribute> again = object->getAttribute(22);
    // Both wrappers are alive at this point, so different addresses prove two separate objects.
    // Code that compares wrappers must therefore use isSameProperty or equals, not the pointers.
    EXPECT_NE(again.get(), channel.get());
    EXPECT_TRUE(channel->isSameProperty(again.get()));
    EXPECT_TRUE(channel->equals(again.get()));
    EXPECT_FALSE(channel->isSameProperty(object->getAttribute("gain").get()));
}

// Each statement runs in a child process that has to end with a matching message on its error
// output, so nothing it does reaches the objects made here.
TEST(AttributeDeathTest, BrokenContracts)
{
    const SmartPtr<schema::Track> object = schema::newTrack();
    schema::TrackClass* track = schema::module()->getTrackClass();
    const SmartPtr<Object> box(new base::core::Int32(1));
    const SmartPtr<Object> text(new base::core::Value<String>("x"));
    // Colour, shade and position each refuse a different way of storing: through a box, as an
    // applied change and as a recorded change. An attribute that can be read need not support
    // every store, so callers must know which ones it has.
    EXPECT_DEATH(schema::member<AttributeDefinition>(track, "colour")->setValueFromObject(object.get(), box.get()),
                 "Illegal state: The value of the colour attribute cannot be changed");
    EXPECT_DEATH(
        schema::member<EnumAttributeDefinition>(track, "shade")->applyChange(object.get(), schema::Colour::blue()),
        "Illegal state: The value of the shade attribute cannot be changed");
    EXPECT_DEATH(schema::member<Int64AttributeDefinition>(track, "position")->setAndRecord(object.get(), 1),
                 "Illegal state: The value of the position attribute cannot be changed");
    EXPECT_DEATH(object->getAttribute("channel")->addObserver(nullptr),
                 "Illegal state: attribute channel is not observable");
    // Channel does accept boxed numbers, as the boxed 7 in an earlier test shows. What ends the
    // process here is the kind of box, a string given to an int32 attribute.
    EXPECT_DEATH(schema::member<AttributeDefinition>(track, "channel")->setValueFromObject(object.get(), text.get()),
                 "Illegal state: Wrong value type for the channel attribute");
}

} // namespace
} // namespace ostrel::core
