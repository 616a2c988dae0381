// The spine of the engine graph and the small value classes: a component's
// lists and settings, the abstract classes, the concrete classes whose
// engine classes are not written yet, the atom's applies through its
// hand-written engine class, and time values stored as received.

#include "engine/model/core/Atom.h"
#include "engine/model/core/Component.h"
#include "engine/model/core/ports/AudioPort.h"
#include "engine/model/core/tests/model/TestAtom.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/peer/Documents.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "zorva_core/AtomClass.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ComponentClass.h"
#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/ComponentWithChannelCountClass.h"
#include "zorva_core/DecimalValueAtomClass.h"
#include "zorva_core/EngineObjectClass.h"
#include "zorva_core/Fraction.h"
#include "zorva_core/Oversampling.h"
#include "zorva_core/PerUserEngineSettingsClass.h"
#include "zorva_core/Time.h"
#include "zorva_core/TimeClass.h"
#include "zorva_core/TimeRange.h"
#include "zorva_core/TimeRangeClass.h"
#include "zorva_core/TriggerAtomClass.h"
#include "zorva_core_test/TestAtomClass.h"
#include "zorva_core_test/TestPlainAtomClass.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/objects/ItemIndexException.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ClassDefinition;
using ostrel::core::Model;
using ostrel::core::ModelObject;
using zrv::core_test::TestAtom;

using modeltests::makeAs;
using zrv::core_test::testModel;

using zrv::core_test::core;

// Goes through the class definition rather than a constructor, and calls testModel first so that
// the model is set up before the test module's class is fetched. The atom starts without settings
// and with empty port lists.
SmartPtr<TestAtom> newAtom()
{
    testModel();
    return makeAs<TestAtom>(zrv::core_test::ZorvaCoreTestModule::instance()->getTestAtomClass());
}

// Parses against the same test model that newAtom uses, so class names in the text resolve to the
// classes the tests compare with.
SmartPtr<ModelObject> readJSON(const std::string& text) { return standin::readJSON(text, testModel()); }

// The text leaves out both port lists and gives the settings as an explicit null. The missing
// lists are read as empty ones, unlike a missing member of a time value, which is refused in the
// last test below.
TEST(Component, ReadWithoutItsListsHasTwoEmptyOnesAndMayHaveNoSettings)
{
    const SmartPtr<ModelObject> object = readJSON(R"json({
	class : "zorva_core_test.test_atom(9001)",
	object_id : 5,
	data :
	{
		"settings(6194)" : null
	}
})json");
    // The reader returns the base type, so the cast also checks which class was made. The
    // assertion has to stop the test on null because the lines after it dereference the pointer.
    auto* atom = dynamic_cast<TestAtom*>(object.get());
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->getInPortCount(), 0u);
    EXPECT_EQ(atom->getOutPortCount(), 0u);
    EXPECT_EQ(atom->getSettings(), nullptr);
    // The enumerations take their defaults.
    EXPECT_EQ(atom->getChannelCount(), zrv::core::ChannelCount::parent());
    // Neither enumeration appears in the text, so both values come from the class and not from the
    // document.
    EXPECT_EQ(atom->getOversampling(), zrv::core::Oversampling::OS1X());
}

// The listener's count separates real changes from repeated ones. It goes 0, 1, 1, 2 as the
// settings are null again, set, set to the same object, and cleared.
TEST(Component, SettingsAndListsNotifyOnlyWhatChanges)
{
    const SmartPtr<TestAtom> atom = newAtom();
    modeltests::CountingListener listener;
    atom->addChangeListener(&listener);

    atom->setSettings(nullptr);
    atom->removeAllOutPorts();
    EXPECT_EQ(listener.count, 0) << "the current target again, and an empty list";

    // The test's own smart pointer keeps the settings object alive after the atom lets go of it,
    // which is what allows its parent to be asked for at the end.
    const auto settings = makeAs<zrv::core::ComponentSettings>(core()->getComponentSettingsClass());
    atom->setSettings(settings.get());
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(settings->getParent(), atom.get());
    atom->setSettings(settings.get());
    EXPECT_EQ(listener.count, 1);
    atom->setSettings(nullptr);
    EXPECT_EQ(listener.count, 2);
    EXPECT_EQ(settings->getParent(), nullptr) << "detached from the component";
    // The listener is declared after the atom and so is destroyed first. Left registered, it would
    // leave the atom with a pointer to a dead object.
    atom->removeChangeListener(&listener);
}

TEST(Component, ListIndicesAreCheckedAndAbsentPortsAnswerTheCount)
{
    const SmartPtr<TestAtom> atom = newAtom();
    const auto port = makeAs<zrv::core::AudioPort>(core()->getAudioPortClass());
    const auto other = makeAs<zrv::core::AudioPort>(core()->getAudioPortClass());
    // In an empty list the answer for an absent port is 0, the same number as the first valid
    // index. A caller therefore has to compare the result with the count before using it.
    EXPECT_EQ(atom->indexOfInPort(port.get()), 0u);
    atom->insertInPort(port.get(), 0);
    // An index equal to the count is allowed and appends. With one entry, index 1 puts the port at
    // the end.
    atom->insertInPort(port.get(), 1);
    ASSERT_EQ(atom->getInPortCount(), 2u) << "the same port twice is two entries";
    // With the port at both 0 and 1, the search answers the first of them.
    EXPECT_EQ(atom->indexOfInPort(port.get()), 0u);
    EXPECT_EQ(atom->indexOfInPort(other.get()), 2u);
    EXPECT_EQ(atom->getInPort(1), port.get());
    // Reading accepts 0 to count - 1 and inserting accepts 0 to count. With two entries, reading
    // at 2 and inserting at 3 are each the first index refused.
    EXPECT_THROW(atom->getInPort(2), ostrel::core::ItemIndexOutOfRangeException);
    EXPECT_THROW(atom->insertInPort(other.get(), 3), ostrel::core::ItemIndexOutOfRangeException);
    // The out list is still empty, so even index 0 is out of range. The check happens although the
    // port passed in was never in the list.
    EXPECT_THROW(atom->removeOutPort(other.get(), 0, false), ostrel::core::ItemIndexOutOfRangeException);
    // A refused insertion leaves the list as it was.
    EXPECT_EQ(atom->getInPortCount(), 2u);
    atom->removeAllInPorts();
    EXPECT_EQ(atom->getInPortCount(), 0u);
}

TEST(SpineDeathTest, TheFourAbstractClassesMakeNoInstances)
{
    // The four classes have different static types, so they are cast to their common base to fit
    // in one list. Each death check runs in a child process, which lets the loop reach the next
    // class.
    for (ClassDefinition* cls : {static_cast<ClassDefinition*>(core()->getEngineObjectClass()),
                                 static_cast<ClassDefinition*>(core()->getComponentClass()),
                                 static_cast<ClassDefinition*>(core()->getComponentWithChannelCountClass()),
                                 static_cast<ClassDefinition*>(core()->getAtomClass())}) {
        SCOPED_TRACE(cls->getQualifiedName().toStdString());
        EXPECT_TRUE(cls->isAbstract());
        EXPECT_DEATH(cls->createInstance(), "Cannot allocate an instance of a class that is abstract");
    }
}

// A concrete atom whose engine class is still the generated empty one
// exists but names no processor creator: it wants no processor and builds
// none. Other concrete classes below the hand-written spine create theirs.
TEST(Spine, ConcreteAtomsWithoutAnEngineClassBuildNoProcessor)
{
    testModel();
    ClassDefinition* cls = zrv::core_test::ZorvaCoreTestModule::instance()->getTestPlainAtomClass();
    EXPECT_FALSE(cls->isAbstract());
    const SmartPtr<ModelObject> read =
        readJSON("{ class : \"zorva_core_test.test_plain_atom(9022)\", object_id : 3, data : { } }");
    auto* atom = dynamic_cast<zrv::core::Atom*>(read.get());
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->getProcessorCreator(), nullptr);
    EXPECT_FALSE(atom->wantsProcessor());
    // The result is a pointer that is dereferenced here: building no processors means an empty
    // collection, not a null one.
    EXPECT_TRUE(atom->createProcessors()->empty());
    // A component that is no atom is checked as well: it has one voice of polyphony and no node
    // right after creation.
    const auto settings = makeAs<zrv::core::Component>(core()->getPerUserEngineSettingsClass());
    EXPECT_EQ(settings->getPolyphony(), 1);
    EXPECT_EQ(settings->getNode(), nullptr);
    const auto port = makeAs<ModelObject>(core()->getAudioPortClass());
    EXPECT_EQ(port->getClassDefinition(), core()->getAudioPortClass());
}

// Changes go in through the attribute definitions, the way applied changes arrive, and not through
// the atom's setters. After each one both the stored value and the number of hook calls are
// checked.
TEST(Atom, AppliedSettingsAreStoredThenReachTheHook)
{
    const SmartPtr<TestAtom> atom = newAtom();
    // Each definition is fetched from the class that declares the attribute, yet it is applied to
    // an instance of a class derived from it.
    auto* channelCount = core()->getComponentWithChannelCountClass()->getChannelCountAttributeDefinition();
    auto* oversampling = core()->getAtomClass()->getOversamplingAttributeDefinition();
    EXPECT_TRUE(channelCount->acceptsChanges());
    channelCount->applyChange(atom.get(), zrv::core::ChannelCount::stereo());
    EXPECT_EQ(atom->getChannelCount(), zrv::core::ChannelCount::stereo());
    EXPECT_EQ(atom->settingsChanges(), 1);
    oversampling->applyChange(atom.get(), zrv::core::Oversampling::OS4X());
    EXPECT_EQ(atom->getOversampling(), zrv::core::Oversampling::OS4X());
    EXPECT_EQ(atom->settingsChanges(), 2);
    // The value it already holds still reaches the hook.
    oversampling->applyChange(atom.get(), zrv::core::Oversampling::OS4X());
    // The count goes from 2 to 3 although the value stays at four times oversampling. The hook
    // therefore counts applies, not differences, and code behind it has to cope with being told
    // the same value twice.
    EXPECT_EQ(atom->settingsChanges(), 3);
    EXPECT_EQ(atom->getProcessorCreator(), nullptr);
}

TEST(TimeValues, AreStoredAsReceived)
{
    // The lowest int32 has no positive counterpart, so code that normalised the sign would
    // overflow on it. Together with a denominator of 0, which rules out any division, it shows
    // that the fraction is kept unreduced.
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    const SmartPtr<ModelObject> fraction = readJSON(R"json({
	class : "zorva_core.fraction(137)",
	object_id : 7,
	data :
	{
		"numerator(322)" : -2147483648,
		"denominator(323)" : 0
	}
})json");
    auto* f = dynamic_cast<zrv::core::Fraction*>(fraction.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getNumerator(), lowest);
    EXPECT_EQ(f->getDenominator(), 0);

    const auto time = makeAs<zrv::core::Time>(core()->getTimeClass());
    // The two parts are applied one after the other and stay independent: a negative fractional
    // part borrows nothing from the integral part.
    core()->getTimeClass()->getFractionalPartAttributeDefinition()->applyChange(time.get(), -5);
    core()->getTimeClass()->getIntegralPartAttributeDefinition()->applyChange(time.get(), lowest);
    EXPECT_EQ(time->getFractionalPart(), -5);
    EXPECT_EQ(time->getIntegralPart(), lowest);

    const auto range = makeAs<zrv::core::TimeRange>(core()->getTimeRangeClass());
    // A negative duration is not clamped. The value -1.5 has an exact binary form, so comparing
    // for equality is sound here.
    core()->getTimeRangeClass()->getDurationAttributeDefinition()->applyChange(range.get(), -1.5);
    EXPECT_EQ(range->getDuration(), -1.5);
}

TEST(TimeValues, ReadingOneWithoutAMemberIsRefused)
{
    // FAIL returns from the test rather than throwing, so the handler cannot swallow it. An
    // exception of another type is not caught here and fails the test through the framework.
    try {
        readJSON("{ class : \"zorva_core.time(24)\", object_id : 4, data : { \"fractional_part(37)\" : 1 } }");
        FAIL() << "read without integral_part";
    } catch (const ostrel::core::MissingPropertyException& e) {
        // Looks for a part of the message, so text around it may vary, but it must name both the
        // missing property and the class. The whole message is printed when the search fails.
        EXPECT_NE(
            e.getMessage().toStdString().find("Required property integral_part in class zorva_core.time not found"),
            std::string::npos)
            << e.getMessage().toStdString();
    }
}

} // namespace
