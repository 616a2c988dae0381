// Generated operations: senders hand boxed arguments to the recorder of the
// serving client, handlers receive unboxed ones, and wrong arguments from a
// peer are refused.

#include "Fixture.h"
#include "RecordingStandIn.h"
#include "emit_fixture/DeepMixer.h"
#include "emit_fixture/DeepMixerClass.h"
#include "emit_fixture/MixerClass.h"
#include "emit_fixture/Mode.h"
#include "emit_fixture/Sample.h"
#include "tools/schema-gen/tests/cpp/fixture/Mixer.h"

#include "ostrel/core/objects/OperationArguments.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using emit::fixture::Mixer;
using emit::fixture::MixerClass;
using emit::fixture::Mode;
using emit::fixture::Sample;
using emit::fixture::test::fixture;
using emit::fixture::test::instanceOf;
using emit::fixture::test::RecordingStandIn;
using ostrel::core::OperationArguments;

TEST(Operations, SendersBoxTheirArgumentsInParameterOrder)
{
    // While it lives, the recorder is what the change recorder lookup consults, so it has to exist
    // before a sender runs, and m must be served or announce records nothing.
    RecordingStandIn recorder;
    const SmartPtr<Mixer> m = instanceOf<Mixer>(fixture()->getMixerClass());
    const SmartPtr<Sample> s = instanceOf<Sample>(fixture()->getSampleClass());
    recorder.serve(m.get());

    // One argument of each kind: double, string, object, enum value, int32 array and double array.
    // The entry's text is the argument count, "6", without the "sync " prefix because announce is
    // recorded as not synchronous.
    m->announce(0.5, "kick", s.get(), Mode::fast(), {1, 2}, {0.25});
    ASSERT_EQ(recorder.mEntries.size(), 1u);
    EXPECT_EQ(recorder.mEntries[0].value, "6");
    // This refers to the recorder's own vector, which the next recorded invocation overwrites, so
    // the checks through it must come before the second announce.
    const OperationArguments& a = recorder.mArguments;
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(dynamic_cast<base::core::Double*>(a[0].get())->getValue(), 0.5);
    EXPECT_EQ(dynamic_cast<base::core::Value<String>*>(a[1].get())->getValue(), String("kick"));
    // Objects and enum values are passed as themselves, not in a box, so the pointers are
    // compared.
    EXPECT_EQ(a[2].get(), s.get());
    EXPECT_EQ(a[3].get(), Mode::fast());
    EXPECT_EQ(dynamic_cast<base::core::Vector<int32_t>*>(a[4].get())->getValues(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(dynamic_cast<base::core::Vector<double>*>(a[5].get())->getValues(), std::vector<double>{0.25});

    m->announce(1.0, "", nullptr, Mode::slow(), {}, {});
    EXPECT_EQ(recorder.mArguments[2].get(), nullptr) << "a nullable object goes as null";
    m->flush();
    // flush has no arguments and is recorded as synchronous, which gives "sync " followed by the
    // count 0.
    EXPECT_EQ(recorder.mEntries.back().value, "sync 0");

    MixerClass* cls = fixture()->getMixerClass();
    EXPECT_TRUE(cls->getAnnounceOperationDefinition()->isReducible());
    EXPECT_FALSE(cls->getFlushOperationDefinition()->isReducible());
    EXPECT_EQ(cls->getAnnounceOperationDefinition()->getReturnType(), ostrel::core::VoidType::instance());
    // Parameter indexes start at 0: index 4 is the argument that was {1, 2} above.
    EXPECT_EQ(cls->getAnnounceOperationDefinition()->getParameter(4)->getType().get(),
              ostrel::core::Int32ArrayType::instance());
    EXPECT_EQ(cls->getTriggerOperationDefinition()->getParameter(1)->getType().get(),
              fixture()->getSampleClass()->getType().get());
}

// The recorder is installed but serve() is not called, so the lookup yields null for this mixer
// and both senders return without an entry.
TEST(Operations, ASenderOnAnObjectNoClientServesDoesNothing)
{
    RecordingStandIn recorder;
    const SmartPtr<Mixer> m = instanceOf<Mixer>(fixture()->getMixerClass());
    m->announce(0.5, "kick", nullptr, Mode::fast(), {}, {});
    m->flush();
    EXPECT_TRUE(recorder.mEntries.empty());
}

TEST(Operations, InvokeUnboxesIntoTheHandler)
{
    const SmartPtr<Mixer> m = instanceOf<Mixer>(fixture()->getMixerClass());
    const SmartPtr<Sample> s = instanceOf<Sample>(fixture()->getSampleClass());
    MixerClass* cls = fixture()->getMixerClass();
    SmartPtr<Object> result;
    // The handler notes what it received in mCalls: the number, whether a sample came, and the
    // length of the array. Here 100, a sample and {1.0, 2.0} become "trigger 100 sample 2".
    cls->getTriggerOperationDefinition()->invoke(
        result, m.get(),
        {SmartPtr<Object>(new base::core::Int32(100)), SmartPtr<Object>(s.get()),
         SmartPtr<Object>(new base::core::Vector<double>(std::vector<double>{1.0, 2.0}))});
    // A null object and an empty array are valid arguments and reach the handler, giving "trigger
    // -1 null 0".
    cls->getTriggerOperationDefinition()->invoke(result, m.get(),
                                                 {SmartPtr<Object>(new base::core::Int32(-1)), SmartPtr<Object>(),
                                                  SmartPtr<Object>(new base::core::Vector<double>())});
    cls->getResetOperationDefinition()->invoke(result, m.get(), {});
    EXPECT_EQ(result.get(), nullptr);
    EXPECT_EQ(m->mCalls, (std::vector<std::string>{"trigger 100 sample 2", "trigger -1 null 0", "reset"}));
}

TEST(Operations, AGeneratedLevelBelowAHandWrittenEngineClassKeepsItsHandlers)
{
    auto* cls = fixture()->getDeepMixerClass();
    const SmartPtr<emit::fixture::DeepMixer> m = instanceOf<emit::fixture::DeepMixer>(cls);
    // The calls are read through the Mixer base, so the entry shows that the reset handler of that
    // level ran for an object of the deeper class.
    Mixer* asMixer = m.get();
    SmartPtr<Object> result;
    // The incoming path: the operation found by class and id.
    auto* reset = dynamic_cast<ostrel::core::OperationDefinition*>(cls->findMemberById(63));
    // The cast gives null both for an unknown id and for a member that is not an operation; the
    // test stops here before using it.
    ASSERT_NE(reset, nullptr);
    reset->invoke(result, m.get(), {});
    EXPECT_EQ(asMixer->mCalls, std::vector<std::string>{"reset"});
    cls->getDepthAttributeDefinition()->applyChange(m.get(), 5);
    EXPECT_EQ(m->getDepth(), 5);
    EXPECT_EQ(cls->getSuperclass(), fixture()->getMixerClass());
}

TEST(Operations, WrongArgumentsFromAPeerAreRefused)
{
    const SmartPtr<Mixer> m = instanceOf<Mixer>(fixture()->getMixerClass());
    const SmartPtr<Mixer> other = instanceOf<Mixer>(fixture()->getMixerClass());
    auto* trigger = fixture()->getMixerClass()->getTriggerOperationDefinition();
    // These two are valid for their positions. The accepted form is an Int32, a Sample or null,
    // and a double array, and each case below departs from it in one way.
    const SmartPtr<Object> values(new base::core::Vector<double>());
    const SmartPtr<Object> velocity(new base::core::Int32(1));
    const struct {
        const char* what;
        OperationArguments arguments;
    } cases[] = {
        {"too few", {velocity}},
        {"too many", {velocity, SmartPtr<Object>(), values, values}},
        {"a number of the wrong kind", {SmartPtr<Object>(new base::core::Int64(1)), SmartPtr<Object>(), values}},
        {"a null number", {SmartPtr<Object>(), SmartPtr<Object>(), values}},
        {"an object of another class", {velocity, SmartPtr<Object>(other.get()), values}},
        {"a null array", {velocity, SmartPtr<Object>(), SmartPtr<Object>()}},
    };
    // Each refusal has to be this exception type; the case's text is printed when it is not.
    for (const auto& c : cases) {
        SmartPtr<Object> result;
        EXPECT_THROW(trigger->invoke(result, m.get(), c.arguments), ostrel::core::InvalidOperationArgumentsException)
            << c.what;
    }
    // The arguments are checked before the handler is entered, so not even the cases whose first
    // argument is valid leave a call behind.
    EXPECT_TRUE(m->mCalls.empty());
}

} // namespace
