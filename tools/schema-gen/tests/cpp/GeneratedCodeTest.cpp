// The generated code of the fixture module against the runtime: the kinds'
// settings and defaults, narrow fields, unique objects, the three reference
// kinds, applied and fixed relationships, and a compact round trip.

#include "Fixture.h"
#include "emit_fixture/EmitFixtureModule.h"
#include "emit_fixture/Holder.h"
#include "emit_fixture/Mode.h"
#include "emit_fixture/PartClass.h"
#include "emit_fixture/Plain.h"
#include "emit_fixture/Roster.h"
#include "emit_fixture/Sample.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/ItemIndexException.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/EnumValue.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using emit::fixture::EmitFixtureModule;
using emit::fixture::Holder;
using emit::fixture::Sample;
using emit::fixture::test::fixture;
using emit::fixture::test::instanceOf;
using ostrel::core::ModelObject;

// A sample with each listed property put to its default, the inherited label included. The
// returned pointer holds the one reference to it, and the reference counts expected further down
// rely on that.
SmartPtr<Sample> defaultSample()
{
    auto* cls = fixture()->getSampleClass();
    SmartPtr<Sample> sample = instanceOf<Sample>(cls);
    for (ostrel::core::PropertyDefinition* p : cls->getProperties())
        p->setToDefault(sample.get());
    return sample;
}

// Checks the defaults on an object first, then the limits and flags on the definitions, which
// belong to the class and need no object.
TEST(GeneratedCode, DefaultsAndLimitsOfEveryKind)
{
    const SmartPtr<Sample> s = defaultSample();
    EXPECT_EQ(s->getLabel(), String("p\u00e4rt \"one\""));
    EXPECT_TRUE(s->getFlag());
    EXPECT_EQ(s->getCount(), 3);
    EXPECT_EQ(s->getSmall(), -300);
    // The lowest int64 is an edge case for a generated constant: in C++ 9223372036854775808 does
    // not fit the type, so the value cannot be written as that literal with a minus sign before
    // it.
    EXPECT_EQ(s->getBig(), std::numeric_limits<int64_t>::min());
    // 0.5 is exact in binary, so comparing floats with == is sound here.
    EXPECT_EQ(s->getGain(), 0.5f);
    EXPECT_EQ(s->getLevel(), 0.0) << "no default: zero";
    EXPECT_EQ(s->getMode(), emit::fixture::Mode::slow()) << "no default: the first value";
    EXPECT_TRUE(s->getNote().isEmpty());

    auto* cls = fixture()->getSampleClass();
    auto* count = cls->getCountAttributeDefinition();
    // Limits come back as boxed values behind a pointer, so a limit of zero, as here, differs from
    // no limit, which is a null pointer as for the minimum of level below.
    EXPECT_EQ(count->getMinimum()->longValue(), 0);
    EXPECT_EQ(count->getMaximum()->longValue(), 10);
    EXPECT_FALSE(count->isRequired());
    auto* level = cls->getLevelAttributeDefinition();
    EXPECT_EQ(level->getMinimum(), nullptr);
    EXPECT_EQ(level->getMaximum()->doubleValue(), 2.5);
    EXPECT_TRUE(level->isRequired()) << "no default, not optional";
    EXPECT_TRUE(cls->getNoteAttributeDefinition()->isOptional());
    EXPECT_FALSE(cls->getFlagAttributeDefinition()->isSettable());
    EXPECT_FALSE(cls->getFlagAttributeDefinition()->isGeneric());
    // The inherited member keeps the nested definition of the declaring class.
    EXPECT_NE(dynamic_cast<emit::fixture::PartClass::LabelAttributeDefinition*>(cls->findMember("label")), nullptr);
    // For an inherited member the two answers differ: the owner is the class that declares it,
    // while the class definition is the one it was looked up through.
    EXPECT_EQ(cls->findMember("label")->getOwnerClass(), fixture()->getPartClass());
    EXPECT_EQ(cls->findMember("label")->getClassDefinition(), cls);
}

// Fetches members by their numeric id, 18 for count, 32 for names and 23 for mode, and checks that
// each wrapper has the type of its kind and reads the object's own field.
TEST(GeneratedCode, MemberWrappersReachTheFields)
{
    const SmartPtr<Sample> s = defaultSample();
    // 7 differs from the default of 3, so a wrapper that answered the default instead of the field
    // would fail.
    s->setCountRaw(7);
    s->setNamesRaw({String("a")});
    // The smart pointer has to stay in scope while the wrapper is used, because the typed pointer
    // taken from it below owns nothing.
    const SmartPtr<ostrel::core::Attribute> count = s->getAttribute(18);
    ASSERT_NE(count.get(), nullptr);
    auto* typed = dynamic_cast<ostrel::core::Int32Attribute*>(count.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->get(), 7);
    const SmartPtr<ostrel::core::Attribute> namesMember = s->getAttribute(32);
    auto* names = dynamic_cast<ostrel::core::StringArrayAttribute*>(namesMember.get());
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->get().size(), 1u);
    const SmartPtr<ostrel::core::Attribute> modeMember = s->getAttribute(23);
    auto* mode = dynamic_cast<ostrel::core::EnumAttribute*>(modeMember.get());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->get(), emit::fixture::Mode::slow());
}

// The raw setter takes a wider integer than the field stores. The default of -300 already needs
// more than 8 bits, and the values here show that 16 are kept.
TEST(GeneratedCode, ANarrowFieldKeepsItsLowBits)
{
    auto* small = fixture()->getSampleClass()->getSmallAttributeDefinition();
    const SmartPtr<Sample> s = defaultSample();
    // 0x10005 is 65541. Its low 16 bits are 0x0005, so the bit above them is lost and 5 is read
    // back.
    small->setRaw(s.get(), 0x10005);
    EXPECT_EQ(small->getRaw(s.get()), 5);
    // In 16 bits -2 is 0xFFFE. It must come back as -2 and not as 65534, so the field has to be
    // signed.
    small->setRaw(s.get(), -2);
    EXPECT_EQ(s->getSmall(), -2);
}

TEST(GeneratedCode, UniqueObjectsKeepTheirUUID)
{
    const SmartPtr<Holder> h = instanceOf<Holder>(fixture()->getHolderClass());
    // The braces zero the whole array, so the id differs from an all-zero one in its first byte
    // alone.
    std::array<uint8_t, 16> bytes{};
    bytes[0] = 0xAB;
    h->setUUID(base::core::UUID(bytes));
    base::core::UUID out;
    h->getUUID(out);
    EXPECT_EQ(out, base::core::UUID(bytes));
    EXPECT_EQ(fixture()->getHolderClass()->getSuperclass(),
              fixture()->getModel()->getCoreModule()->getUniqueObjectClass());
    // Pins the order of the property list as well as its content: the member with id 15 has to be
    // the second entry.
    EXPECT_EQ(fixture()->getHolderClass()->getProperties().at(1)->getMemberId(), 15);
}

// Follows parent and reference count through the kinds of reference. The locals a and b each hold
// one reference, so a count of 1 means that nothing else holds the object, and 2 means that the
// holder does too.
TEST(GeneratedCode, ReferenceKindsAndAppliedRelationships)
{
    auto* cls = fixture()->getHolderClass();
    const SmartPtr<Holder> h = instanceOf<Holder>(cls);
    const SmartPtr<Sample> a = defaultSample(), b = defaultSample();

    // The change goes through the relationship definition and not through the holder's own method,
    // yet it must have the same effect on the holder, the sample and its parent.
    cls->getSamplesRelationshipDefinition()->insertItem(h.get(), a.get(), 0);
    EXPECT_EQ(h->getSampleCount(), 1u);
    EXPECT_EQ(a->getParent(), h.get()) << "strong: contained";
    // One reference is the local pointer a, the other is the holder's list.
    EXPECT_EQ(a->getRefCount(), 2);

    cls->getMainRelationshipDefinition()->applyChange(h.get(), b.get());
    EXPECT_EQ(h->getMain(), b.get());
    EXPECT_EQ(b->getParent(), h.get());
    // Applying null empties the relationship. The old target loses its parent, and its count falls
    // from 2 to 1, the local b.
    cls->getMainRelationshipDefinition()->applyChange(h.get(), nullptr);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getRefCount(), 1);

    // b has no parent at this point, since it was just taken out of main, so a parent seen below
    // could come from this call alone.
    h->setAnyRaw(b.get());
    EXPECT_EQ(b->getRefCount(), 2) << "shared: a reference, no owner";
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(cls->getAnyRelationshipDefinition()->getTargetClass(),
              fixture()->getModel()->getCoreModule()->getObjectClass());
    EXPECT_EQ(cls->getMainRelationshipDefinition()->getSingularName(), base::core::String("main"));
    EXPECT_EQ(cls->getAnyRelationshipDefinition()->getSingularName(), base::core::String("any_one"))
        << "a one-to-one naming its own singular key";
    h->setAnyRaw(nullptr);

    // A target of the wrong class is refused before anything changes.
    const SmartPtr<ModelObject> plain = instanceOf<ModelObject>(fixture()->getPlainClass());
    EXPECT_THROW(cls->getMainRelationshipDefinition()->applyChange(h.get(), plain.get()),
                 ostrel::core::UnexpectedObjectTypeException);
    // The list holds one sample, so even appending would use index 1, and 5 is out of range.
    EXPECT_THROW(h->insertSample(a.get(), 5), ostrel::core::ItemIndexOutOfRangeException);
    // The local pointer keeps a alive after the list lets go of it, so its parent can still be
    // read below.
    h->removeAllSamples();
    EXPECT_EQ(a->getParent(), nullptr);
}

// GoogleTest runs suites whose names end in DeathTest before the others. Each death statement runs
// in a child process, so the model in this process is left as it was.
TEST(GeneratedCodeDeathTest, FixedListsAndAbstractClassesRefuse)
{
    auto* cls = fixture()->getHolderClass();
    const SmartPtr<Holder> h = instanceOf<Holder>(cls);
    const SmartPtr<Sample> a = defaultSample();
    // The text is matched against what the dying process writes to its error stream, so a crash
    // for some other reason does not pass. Index 0 is the insert position for an empty list, which
    // leaves the fixed list itself as the ground for refusal.
    EXPECT_DEATH(cls->getMarkedRelationshipDefinition()->insertItem(h.get(), a.get(), 0), "Cannot edit items");
    EXPECT_DEATH(fixture()->getPartClass()->createInstance(),
                 "Cannot allocate an instance of a class that is abstract");
    EXPECT_TRUE(fixture()->getPartClass()->isAbstract());
    EXPECT_FALSE(fixture()->getSampleClass()->isAbstract());
}

// Fills a holder with values that mostly differ from the defaults, writes it, reads it into a new
// object and compares the two, first field by field and then as bytes.
TEST(GeneratedCode, CompactRoundTrip)
{
    auto* cls = fixture()->getHolderClass();
    const SmartPtr<Holder> h = instanceOf<Holder>(cls);
    std::array<uint8_t, 16> id{};
    id[15] = 1;
    h->setUUID(base::core::UUID(id));
    const SmartPtr<Sample> a = defaultSample();
    a->setLabelRaw("x");
    a->setModeRaw(emit::fixture::Mode::fast());
    a->setFlagsRaw({true, false, true});
    // Both values are exact in binary, so they can be compared with == after reading.
    a->setWeightsRaw({0.25, -1.0});
    // The negative entry shows that the bytes stay signed: -1 must not return as 255.
    a->setDataRaw({-1, 2});
    a->setSampleIdRaw(base::core::UUID(id));
    h->insertSample(a.get(), 0);
    // The temporary pointer is gone at the end of this statement, and from then on the holder's
    // reference is what keeps the main sample alive.
    h->setMainRaw(defaultSample().get());

    std::vector<uint8_t> bytes;
    h->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    SmartPtr<ModelObject> read;
    cls->readObjectFromBytes(read, bytes, ostrel::core::ReadOptions::DEFAULT);
    auto* copy = dynamic_cast<Holder*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getSampleCount(), 1u);
    Sample* s = copy->getSample(0);
    EXPECT_EQ(s->getLabel(), String("x"));
    EXPECT_EQ(s->getMode(), emit::fixture::Mode::fast());
    EXPECT_EQ(s->getFlags(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(s->getWeights(), (std::vector<double>{0.25, -1.0}));
    EXPECT_EQ(s->getData(), (std::vector<int8_t>{-1, 2}));
    EXPECT_EQ(s->getSampleId(), base::core::UUID(id));
    // Reading must link the sample to the new holder, not to h, which is still alive here.
    EXPECT_EQ(s->getParent(), copy);
    ASSERT_NE(copy->getMain(), nullptr);
    // The main sample was left at its defaults, so a count of 3 shows that its content came across
    // and not just its presence.
    EXPECT_EQ(copy->getMain()->getCount(), 3);
    // Writing the copy again covers what was not compared one by one: a written value that was
    // lost or changed in reading would alter the bytes.
    std::vector<uint8_t> again;
    copy->writeToBytes(again, ostrel::core::WriteOptions::DEFAULT);
    EXPECT_EQ(again, bytes);
}

// The limit applies on reading. The raw setter and the writer both let 11 through, one above the
// maximum of 10, and the reader is what throws.
TEST(GeneratedCode, ReadingEnforcesRanges)
{
    const SmartPtr<Sample> s = defaultSample();
    s->setCountRaw(11);
    std::vector<uint8_t> bytes;
    s->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    SmartPtr<ModelObject> read;
    EXPECT_THROW(fixture()->getSampleClass()->readObjectFromBytes(read, bytes, ostrel::core::ReadOptions::DEFAULT),
                 ostrel::core::ValueOutOfRangeException);
}

// Checks the limits as the definitions state them, then as the reader applies them, with a text of
// 1 to 4 characters and 1 to 2 entries.
TEST(GeneratedCode, ReadingEnforcesLengthsAndCounts)
{
    auto* cls = fixture()->getRosterClass();
    auto* code = cls->getCodeAttributeDefinition();
    EXPECT_EQ(code->getMinimumLength(), 1u);
    EXPECT_EQ(code->getMaximumLength(), 4u);
    auto* entries = cls->getEntriesRelationshipDefinition();
    EXPECT_EQ(entries->getMinimumCount(), 1u);
    EXPECT_TRUE(entries->hasMaximumCount());
    EXPECT_EQ(entries->getMaximumCount(), 2u);
    EXPECT_TRUE(entries->isRequired());

    // Builds the bytes of a roster with the given code and number of entries. Neither the setter,
    // the insertion nor the writer stops at the limits, which is what lets the cases below produce
    // input that the reader must refuse.
    auto bytesOf = [&](const char* text, int count) {
        const SmartPtr<emit::fixture::Roster> r = instanceOf<emit::fixture::Roster>(cls);
        r->setCodeRaw(text);
        for (int i = 0; i < count; ++i)
            r->insertEntry(instanceOf<emit::fixture::Plain>(fixture()->getPlainClass()).get(), 0);
        std::vector<uint8_t> bytes;
        r->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
        return bytes;
    };
    SmartPtr<ModelObject> read;
    // Four characters and two entries sit exactly on both upper limits, so this also shows that
    // the limits are inclusive.
    cls->readObjectFromBytes(read, bytesOf("abcd", 2), ostrel::core::ReadOptions::DEFAULT);
    ASSERT_NE(dynamic_cast<emit::fixture::Roster*>(read.get()), nullptr);
    EXPECT_EQ(static_cast<emit::fixture::Roster*>(read.get())->getEntryCount(), 2u);
    // From here on each case breaks one limit and keeps the other value valid, so the exception
    // can be traced to a single cause: 5 characters, then 0, then 0 entries, then 3.
    EXPECT_THROW(cls->readObjectFromBytes(read, bytesOf("abcde", 1), ostrel::core::ReadOptions::DEFAULT),
                 ostrel::core::StringTooLongException);
    EXPECT_THROW(cls->readObjectFromBytes(read, bytesOf("", 1), ostrel::core::ReadOptions::DEFAULT),
                 ostrel::core::StringTooShortException);
    EXPECT_THROW(cls->readObjectFromBytes(read, bytesOf("ab", 0), ostrel::core::ReadOptions::DEFAULT),
                 ostrel::core::InvalidNumberOfObjectsInOneToManyRelationshipException);
    EXPECT_THROW(cls->readObjectFromBytes(read, bytesOf("ab", 3), ostrel::core::ReadOptions::DEFAULT),
                 ostrel::core::InvalidNumberOfObjectsInOneToManyRelationshipException);
}

// The fields that the definitions name for the compact writer are the ones
// their getters answer, in every concrete class (narrow, inherited and
// redefined members included): a value set through setRaw (which stores
// without checks) reads back the same through the field, an enumeration's
// unboxed value is its box, and a holder field is the holder itself.
template <typename Definition, typename T>
void expectFieldAnswers(Definition* definition, ModelObject* object, T value, int& named)
{
    definition->setRaw(object, value);
    // A definition may name no field. Nothing is compared then, and the counter is left alone so
    // that the caller can tell how many were.
    if (const auto field = definition->getRawField()) {
        ++named;
        // The field is a pointer to member applied through the base type, so the object must
        // really contain that member. Comparing with the getter alone would miss a setter that
        // stores nothing, hence the second check against the value.
        EXPECT_EQ(object->*field, definition->getRaw(object)) << definition->getName().toStdString();
        EXPECT_EQ(object->*field, value) << definition->getName().toStdString();
    }
}

TEST(GeneratedCode, FieldsNamedForTheWriterAreTheGettersOwn)
{
    using namespace ostrel::core;
    // These count the comparisons made. Without them the test would also pass if no definition
    // named a field at all.
    int named = 0;
    int holders = 0;
    for (const SmartPtr<ClassDefinition>& cls : fixture()->getClasses()) {
        // An abstract class has to be passed over before an object is made, since trying to
        // allocate one ends the process.
        if (cls->isAbstract())
            continue;
        const SmartPtr<ModelObject> object = cls->makeInstance();
        // A class that makes its superclass's object has none of its own
        // members' fields.
        if (object->getClassDefinition() != cls.get())
            continue;
        for (PropertyDefinition* p : cls->getProperties()) {
            // Gives the enumerations a value to compare, and leaves kinds without a branch below,
            // such as arrays, at their defaults.
            p->setToDefault(object.get());
            // The values suit the kinds: 7 fits a narrow integer field, 0x123456789 needs more
            // than 32 bits and would return as 0x23456789 if cut to them, and 0.25 and 0.75 are
            // exact in binary.
            if (auto* d = dynamic_cast<Int32AttributeDefinition*>(p))
                expectFieldAnswers(d, object.get(), int32_t{7}, named);
            else if (auto* d64 = dynamic_cast<Int64AttributeDefinition*>(p))
                expectFieldAnswers(d64, object.get(), int64_t{0x123456789}, named);
            else if (auto* f = dynamic_cast<FloatAttributeDefinition*>(p))
                expectFieldAnswers(f, object.get(), 0.25f, named);
            else if (auto* r = dynamic_cast<DoubleAttributeDefinition*>(p))
                expectFieldAnswers(r, object.get(), 0.75, named);
            else if (auto* b = dynamic_cast<BoolAttributeDefinition*>(p))
                expectFieldAnswers(b, object.get(), true, named);
            else if (auto* t = dynamic_cast<StringAttributeDefinition*>(p))
                expectFieldAnswers(t, object.get(), String("x"), named);
            else if (auto* e = dynamic_cast<EnumAttributeDefinition*>(p))
                EXPECT_EQ(e->getRawValue(object.get()), e->getValueAsObject(object.get()).get());
            else if (auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(p)) {
                // This has to stop the test, because the next line applies the member pointer and
                // a null one must not be applied.
                ASSERT_TRUE(one->getHolderField()) << p->getName().toStdString();
                // Compares addresses, not contents: two separate holders with the same target
                // would look equal but would not be the same field.
                EXPECT_EQ(&(object.get()->*one->getHolderField()), one->getHolder(object.get()));
                ++holders;
            } else if (auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(p)) {
                ASSERT_TRUE(many->getHolderField()) << p->getName().toStdString();
                EXPECT_EQ(&(object.get()->*many->getHolderField()), many->getHolder(object.get()));
                ++holders;
            }
        }
    }
    EXPECT_GT(named, 0);
    EXPECT_GT(holders, 0);
}

} // namespace
