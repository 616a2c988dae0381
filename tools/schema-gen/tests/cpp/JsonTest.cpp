// The fixture module through the JSON writer and back, and the reading
// errors that the generated definitions give rise to.

#include "Fixture.h"
#include "emit_fixture/Frame.h"
#include "emit_fixture/Holder.h"
#include "emit_fixture/Mode.h"
#include "emit_fixture/Sample.h"
#include "emit_fixture/Track.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using emit::fixture::test::fixture;
using emit::fixture::test::instanceOf;
using ostrel::core::ModelObject;

// The format argument is what selects JSON here; the compact tests call the same method without
// it. The string is built from the byte range, so its length comes from the vector and not from a
// terminator.
std::string jsonOf(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                         ostrel::core::WriteOptions::DEFAULT);
    return std::string(bytes.begin(), bytes.end());
}

// Exceptions from the reader pass straight through, which the error tests below depend on.
SmartPtr<ModelObject> readJson(ostrel::core::ClassDefinition* cls, const std::string& text)
{
    SmartPtr<ModelObject> out;
    cls->readObjectFromBytes(out, std::vector<uint8_t>(text.begin(), text.end()),
                             &ostrel::json_io::JSONSerializationFormat::getInstance(),
                             ostrel::core::ReadOptions::DEFAULT);
    return out;
}

SmartPtr<emit::fixture::Sample> defaultSample()
{
    auto* cls = fixture()->getSampleClass();
    SmartPtr<emit::fixture::Sample> sample = instanceOf<emit::fixture::Sample>(cls);
    for (ostrel::core::PropertyDefinition* p : cls->getProperties())
        p->setToDefault(sample.get());
    return sample;
}

// Replaces the first match and no later one. If nothing matches, the test is marked as failed and
// the text returned unchanged, so an edit that no longer fits the writer's spacing is noticed.
// ASSERT_NE cannot be used, as it needs a function that returns void.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(Json, RoundTripsOfTheFixtureModule)
{
    const SmartPtr<emit::fixture::Holder> h = instanceOf<emit::fixture::Holder>(fixture()->getHolderClass());
    const SmartPtr<emit::fixture::Sample> a = defaultSample();
    // A tab may not stand unescaped in a JSON string, so this label makes the writer escape it and
    // the reader undo that.
    a->setLabelRaw("x\ty");
    a->setModeRaw(emit::fixture::Mode::fast());
    a->setWeightsRaw({0.25, -1.0});
    a->setNamesRaw({String("one"), String("two")});
    h->insertSample(a.get(), 0);
    h->setMainRaw(defaultSample().get());
    const std::string text = jsonOf(h.get());
    const SmartPtr<ModelObject> read = readJson(fixture()->getHolderClass(), text);
    auto* copy = dynamic_cast<emit::fixture::Holder*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getSampleCount(), 1u);
    EXPECT_EQ(copy->getSample(0)->getLabel(), String("x\ty"));
    EXPECT_EQ(copy->getSample(0)->getMode(), emit::fixture::Mode::fast());
    EXPECT_EQ(copy->getSample(0)->getNames(), (std::vector<String>{String("one"), String("two")}));
    // Writing the copy again must give the same text, which also covers the properties not
    // compared above.
    EXPECT_EQ(jsonOf(copy), text);

    auto* trackClass = fixture()->getTrackClass();
    const SmartPtr<emit::fixture::Track> t = instanceOf<emit::fixture::Track>(trackClass);
    // Defaults go in first, so that the setters below change a fully filled object and are not
    // themselves overwritten.
    for (ostrel::core::PropertyDefinition* p : trackClass->getProperties())
        p->setToDefault(t.get());
    t->setArmRaw(true);
    t->setDepthRaw(-1000);
    t->setBlocksRaw({1, -2});
    t->setSpeedRaw(emit::fixture::Mode::slow());
    const std::string trackText = jsonOf(t.get());
    const SmartPtr<ModelObject> trackRead = readJson(trackClass, trackText);
    auto* trackCopy = dynamic_cast<emit::fixture::Track*>(trackRead.get());
    ASSERT_NE(trackCopy, nullptr);
    EXPECT_TRUE(trackCopy->getArm());
    EXPECT_EQ(trackCopy->getDepth(), -1000);
    EXPECT_EQ(trackCopy->getBlocks(), (std::vector<int32_t>{1, -2}));
    EXPECT_EQ(jsonOf(trackCopy), trackText);
}

TEST(Json, AMissingPropertyWithADefaultTakesIt)
{
    const SmartPtr<emit::fixture::Sample> s = defaultSample();
    // 7 is not the default, so the 3 expected below cannot be the written value coming back.
    s->setCountRaw(7);
    const SmartPtr<ModelObject> read =
        readJson(fixture()->getSampleClass(), replaced(jsonOf(s.get()), "\"count(18)\" : 7,", ""));
    EXPECT_EQ(dynamic_cast<emit::fixture::Sample*>(read.get())->getCount(), 3);
}

// An object of a concrete class with create=inherit reads as its
// superclass's object, which reports the superclass; the members of the
// class's own are read past (a required one must still be there) and
// dropped, and what follows them is read.
TEST(Json, AnInheritingConcreteClassReadsAsItsSuperclass)
{
    const std::string sample = jsonOf(defaultSample().get());
    // The js delimiter is needed: the text contains a closing parenthesis followed by a quote,
    // after 35 and after 19, which would end a plain raw string early.
    const std::string owned = R"js("owned(35)" : { class : "emit_fixture.plain(19)", data : { } }, )js";
    // The first match is the class name of the outer object, so the sample's text now claims to be
    // of the inheriting class.
    std::string text = replaced(sample, "emit_fixture.sample(17)", "emit_fixture.plain_sample(30)");
    // The label's key is put back after the two added members, so it is the property that must
    // still be read correctly once they are passed over.
    text = replaced(text, "\"label(16)\"", std::string(R"js("extra(34)" : 9, )js") + owned + "\"label(16)\"");
    const SmartPtr<ModelObject> read = readJson(fixture()->getSampleClass(), text);
    ASSERT_NE(dynamic_cast<emit::fixture::Sample*>(read.get()), nullptr);
    EXPECT_EQ(read->getClassDefinition(), fixture()->getSampleClass());
    // Equal text shows that neither extra nor owned left a trace in the object.
    EXPECT_EQ(jsonOf(read.get()), sample);
    EXPECT_THROW(readJson(fixture()->getSampleClass(), replaced(text, owned, "")),
                 ostrel::core::MissingPropertyException);
}

// Each case makes one edit to a valid text, or reads it through the wrong class, so each exception
// has one cause.
TEST(Json, ReadingErrorsOfTheGeneratedDefinitions)
{
    const std::string text = jsonOf(defaultSample().get());
    auto* cls = fixture()->getSampleClass();
    // Unlike count, level has no default to fall back on, so leaving it out is an error.
    EXPECT_THROW(readJson(cls, replaced(text, "\"level(22)\" : 0.0,", "")), ostrel::core::MissingPropertyException);
    // 5 is the written value of the default mode, and no value of the enumeration has the number
    // 6.
    EXPECT_THROW(readJson(cls, replaced(text, "\"mode(23)\" : 5", "\"mode(23)\" : 6")),
                 ostrel::core::UnknownEnumValueException);
    EXPECT_THROW(readJson(cls, replaced(text, "\"count(18)\" : 3", "\"count(18)\" : 11")),
                 ostrel::core::ValueOutOfRangeException);
    // The default of -300 is itself the lowest value allowed, so one less is already out of range.
    EXPECT_THROW(readJson(cls, replaced(text, "\"small(19)\" : -300", "\"small(19)\" : -301")),
                 ostrel::core::ValueOutOfRangeException);
    EXPECT_THROW(readJson(fixture()->getHolderClass(), text), ostrel::core::UnexpectedObjectTypeException);
}

TEST(Json, ARequiredTargetMustNotBeNull)
{
    const SmartPtr<emit::fixture::Frame> f = instanceOf<emit::fixture::Frame>(fixture()->getFrameClass());
    f->setBodyRaw(defaultSample().get());
    const std::string text = jsonOf(f.get());
    const size_t at = text.find("\"body(80)\" : ");
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + std::string("\"body(80)\" : ").size();
    // The target's object text runs to the matching brace.
    size_t end = from;
    // Counts nesting from the target's opening brace, so braces of inner objects do not end the
    // search. Braces inside strings would be counted too, so the sample's texts must not contain
    // unbalanced ones.
    int depth = 0;
    for (; end < text.size(); ++end) {
        if (text[end] == '{')
            ++depth;
        else if (text[end] == '}' && --depth == 0)
            break;
    }
    ASSERT_LT(end, text.size());
    std::string nulled = text;
    // The index end is that of the closing brace, so one is added to take the brace along: from 10
    // to 14 is 5 characters.
    nulled.replace(from, end + 1 - from, "null");
    EXPECT_THROW(readJson(fixture()->getFrameClass(), nulled), ostrel::core::NullValueNotAllowedException);
    // The unedited text must read, which ties the exception above to the null and not to something
    // else in the frame.
    EXPECT_NE(readJson(fixture()->getFrameClass(), text).get(), nullptr);
}

} // namespace
