// Refined definitions of inherited members, and an abstract and a concrete
// class that make and report their superclass.

#include "Fixture.h"
#include "emit_fixture/LongRack.h"
#include "emit_fixture/LongRackClass.h"
#include "emit_fixture/LongSample.h"
#include "emit_fixture/LongSampleClass.h"
#include "emit_fixture/LongerSample.h"
#include "emit_fixture/LongerSampleClass.h"
#include "emit_fixture/LoopSampleClass.h"
#include "emit_fixture/PlainSample.h"
#include "emit_fixture/PlainSampleClass.h"
#include "emit_fixture/Sample.h"
#include "emit_fixture/SampleClass.h"

#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

namespace {

using base::core::SmartPtr;
using emit::fixture::test::fixture;
using emit::fixture::test::instanceOf;

TEST(Redefinitions, ASubclassRefinesTheInheritedMemberInItsPlace)
{
    // Three levels take part: Sample declares note as optional, LongSample makes it required, and
    // LongerSample makes it optional again.
    auto* sample = fixture()->getSampleClass();
    auto* longer = fixture()->getLongerSampleClass();
    auto* base = sample->getNoteAttributeDefinition();
    auto* refined = fixture()->getLongSampleClass()->getNoteAttributeDefinition();
    auto* again = longer->getNoteAttributeDefinition();
    EXPECT_TRUE(base->isOptional());
    EXPECT_FALSE(refined->isOptional());
    EXPECT_TRUE(again->isOptional()) << "refines the inherited refinement";
    // Compared as PropertyDefinition pointers: the refinement is a definition object of its own,
    // not the inherited one changed.
    EXPECT_NE(refined, static_cast<ostrel::core::PropertyDefinition*>(base));
    // A refinement still reports Sample as owner and keeps the member id 33, so it stands for the
    // same member.
    EXPECT_EQ(refined->getOwnerClass(), sample) << "the class that declares the member";
    EXPECT_EQ(again->getOwnerClass(), sample);
    EXPECT_EQ(refined->getMemberId(), 33);
    EXPECT_EQ(sample->getProperties().size(), fixture()->getLongSampleClass()->getProperties().size())
        << "same place, no new member";
    // Equal sizes alone would not show which definition is listed; the last place holds the
    // refined one.
    EXPECT_EQ(fixture()->getLongSampleClass()->getProperties().back(), refined);

    // The data stays in the inherited field.
    const SmartPtr<emit::fixture::LongSample> s =
        instanceOf<emit::fixture::LongSample>(fixture()->getLongSampleClass());
    // Written through the refined definition and read through the getter, so both reach one field.
    refined->setRaw(s.get(), "refined");
    EXPECT_EQ(s->getNote(), base::core::String("refined"));
}

TEST(Redefinitions, ANarrowerTargetIsChecked)
{
    // The refined lead accepts LongSample where the inherited one accepts any Sample.
    auto* lead = fixture()->getLongRackClass()->getLeadRelationshipDefinition();
    EXPECT_EQ(lead->getTargetClass(), fixture()->getLongSampleClass());
    EXPECT_EQ(fixture()->getRackClass()->getLeadRelationshipDefinition()->getTargetClass(),
              fixture()->getSampleClass());
    const SmartPtr<emit::fixture::LongRack> rack = instanceOf<emit::fixture::LongRack>(fixture()->getLongRackClass());
    const SmartPtr<emit::fixture::LongSample> fits =
        instanceOf<emit::fixture::LongSample>(fixture()->getLongSampleClass());
    const SmartPtr<emit::fixture::Sample> wider = instanceOf<emit::fixture::Sample>(fixture()->getSampleClass());
    // The target is checked before it is stored: a plain Sample is refused and lead remains null,
    // while a LongSample is then accepted.
    EXPECT_THROW(lead->applyChange(rack.get(), wider.get()), ostrel::core::UnexpectedObjectTypeException);
    EXPECT_EQ(rack->getLead(), nullptr);
    lead->applyChange(rack.get(), fits.get());
    EXPECT_EQ(rack->getLead(), fits.get());
}

TEST(Redefinitions, AnAbstractClassMakesAndReportsItsSuperclass)
{
    // Although the class is abstract, createInstance() does not fail: it returns a Sample, and
    // that object names Sample's class as its own, not the class that was asked.
    auto* loop = fixture()->getLoopSampleClass();
    EXPECT_TRUE(loop->isAbstract());
    const SmartPtr<ostrel::core::ModelObject> made(loop->createInstance());
    EXPECT_NE(dynamic_cast<emit::fixture::Sample*>(made.get()), nullptr);
    EXPECT_EQ(made->getClassDefinition(), fixture()->getSampleClass());
}

// create=inherit on a concrete class: instances can be asked for and read,
// and each is the superclass's object.
TEST(Redefinitions, AConcreteClassCanMakeAndReportItsSuperclass)
{
    auto* plain = fixture()->getPlainSampleClass();
    EXPECT_FALSE(plain->isAbstract());
    EXPECT_EQ(plain->getSuperclass(), fixture()->getSampleClass());
    // The result is held as a ModelObject because its real type is the superclass's: the cast to
    // Sample succeeds and the one to PlainSample gives null.
    const SmartPtr<ostrel::core::ModelObject> made(plain->createInstance());
    EXPECT_NE(dynamic_cast<emit::fixture::Sample*>(made.get()), nullptr);
    EXPECT_EQ(dynamic_cast<emit::fixture::PlainSample*>(made.get()), nullptr) << "not the class's own engine class";
    EXPECT_EQ(made->getClassDefinition(), fixture()->getSampleClass());
}

} // namespace
