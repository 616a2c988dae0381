// The analysis probes, their shared-memory helpers, the ports and the port
// observers of the core model: what reading gives and refuses (defaults, the
// narrow fields and their ranges, the narrowed helpers and value types,
// required members), the members that end the process when changed, the node
// messages of the oscilloscope and the VU meter through the real node
// manager with a fake audio thread, the value type's change notification,
// and the engine port type code of every concrete port class.
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"
#include "engine/model/core/analysis/OscilloscopeAtom.h"
#include "engine/model/core/analysis/PolyphonicObserverAtom.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/ports/AudioPort.h"
#include "engine/model/core/ports/BooleanPort.h"
#include "engine/model/core/ports/ContinuousParameterPort.h"
#include "engine/model/core/ports/PortObserver.h"
#include "engine/model/core/ports/SoundPort.h"
#include "engine/model/core/ports/TreskEventPort.h"
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/model/TestAtom.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "zorva_core/AnalysisAtomClass.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BiquadPortClass.h"
#include "zorva_core/BooleanPerDisplayPort.h"
#include "zorva_core/BooleanPerDisplayPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/BooleanValueType.h"
#include "zorva_core/BooleanValueTypeClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ContinuousParameterPortClass.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/CyclicBufferAnalysisComponentClass.h"
#include "zorva_core/DecimalPortClass.h"
#include "zorva_core/DecimalValueTypeClass.h"
#include "zorva_core/DoubleAudioPortClass.h"
#include "zorva_core/EngineAnalysisHelperClass.h"
#include "zorva_core/EngineSharedMemoryHelperClass.h"
#include "zorva_core/EventPortClass.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/FloatArrayPortClass.h"
#include "zorva_core/IndexedPortClass.h"
#include "zorva_core/IntObserverAtom.h"
#include "zorva_core/IntegerPerDisplayPort.h"
#include "zorva_core/IntegerPerDisplayPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/LedAtomClass.h"
#include "zorva_core/MediaPortClass.h"
#include "zorva_core/MidiPortClass.h"
#include "zorva_core/NoteLedAtom.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/NoteTriggerPortClass.h"
#include "zorva_core/NumericDomain.h"
#include "zorva_core/NumericPortClass.h"
#include "zorva_core/PerDisplayPortClass.h"
#include "zorva_core/PortClass.h"
#include "zorva_core/PortObserverClass.h"
#include "zorva_core/SharedMemoryAnalysisAtomClass.h"
#include "zorva_core/SignalPortClass.h"
#include "zorva_core/SoundPortClass.h"
#include "zorva_core/SoundValueTypeClass.h"
#include "zorva_core/TreskEventPortClass.h"
#include "zorva_core/TriggerLedAtom.h"
#include "zorva_core/TriggerPortClass.h"
#include "zorva_core/ValuePortClass.h"
#include "zorva_core/ValueType.h"
#include "zorva_core/VuMeterAtomClass.h"
#include "zorva_core/WindowFunction.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ClassDefinition;
using ostrel::core::ModelObject;
using zrv::core_test::core;
using namespace zrv::core_test::documents;

const char* const kHelper = "zorva_core.engine_shared_memory_helper(757)";

// The members are pasted in as JSON text; with none given, the helper has nothing but its
// defaults.
std::string helper(int id, const std::string& members = "") { return object(kHelper, id, members); }

// --- the probes -----------------------------------------------------------------

TEST(Probes, DefaultsOnRead)
{
    // The objects in this test are written without members, so what the getters return was filled
    // in by reading.
    const auto scope = readAs<zrv::core::OscilloscopeAtom>(object("zorva_core.oscilloscope_atom(1654)", 1, ""));
    ASSERT_NE(scope, nullptr);
    EXPECT_FALSE(scope->getIsFrozen());
    EXPECT_EQ(scope->getADomain(), zrv::core::NumericDomain::linear());
    EXPECT_EQ(scope->getBDomain(), zrv::core::NumericDomain::linear());
    EXPECT_EQ(scope->getEngineAnalysisHelper(), nullptr) << "optional";
    EXPECT_EQ(scope->getAbsoluteDelayRelativeToInput(), 0);

    const auto analyser =
        readAs<zrv::core::SpectrumAnalyserComponent>(object("zorva_core.spectrum_analyser_component(1851)", 1, ""));
    ASSERT_NE(analyser, nullptr);
    EXPECT_EQ(analyser->getOverlap(), 0.0);
    EXPECT_EQ(analyser->getWindowFunction(), zrv::core::WindowFunction::Rectangular());
    EXPECT_EQ(analyser->getFftOrder(), zrv::core::FftOrder::parent());

    const auto memory = readAs<zrv::core::EngineSharedMemoryHelper>(helper(1));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->getSharedMemoryId(), -1);
    EXPECT_FALSE(memory->getShouldBeUpdatedByEngine());

    // Both optional without a default, also under the link's strict options.
    for (ostrel::core::ReadOptions* options :
         {ostrel::core::ReadOptions::ALL_PROPERTIES, ostrel::core::ReadOptions::DEFAULT}) {
        SmartPtr<ModelObject> loaded;
        // The assignment stands inside the macro, so an exception for a member without a value
        // fails the test at this line, and loaded can still be examined afterwards.
        ASSERT_NO_THROW(loaded = read(object("zorva_core.cyclic_buffer_analysis_component(1245)", 1, ""), options));
        EXPECT_NE(dynamic_cast<zrv::core::CyclicBufferAnalysisComponent*>(loaded.get()), nullptr);
    }
    // A read that succeeds does not tell whether a default was filled in, so the definition of
    // member 4866 is asked directly.
    auto* bufferType = dynamic_cast<ostrel::core::EnumAttributeDefinition*>(
        core()->getCyclicBufferAnalysisComponentClass()->findPropertyById(4866));
    ASSERT_NE(bufferType, nullptr);
    EXPECT_EQ(bufferType->getDefaultValue(), nullptr);

    // The defaults of the narrow fields lie inside the ranges that the next test checks:
    // signals_count 1 in 1 to 4, value_count 16 in 2 to 64, dimensions 2 in 1 to 3.
    const auto lightweight =
        readAs<zrv::core::LightweightOscilloscopeAtom>(object("zorva_core.lightweight_oscilloscope_atom(2072)", 1, ""));
    ASSERT_NE(lightweight, nullptr);
    EXPECT_EQ(lightweight->getSignalsCount(), 1);
    const auto counter = readAs<zrv::core::IntObserverAtom>(object("zorva_core.int_observer_atom(1234)", 1, ""));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->getValue(), 0);
    EXPECT_EQ(counter->getValueCount(), 16);
    const auto voices =
        readAs<zrv::core::PolyphonicObserverAtom>(object("zorva_core.polyphonic_observer_atom(1815)", 1, ""));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->getDimensions(), 2);
    const auto trigger = readAs<zrv::core::TriggerLedAtom>(object("zorva_core.trigger_led_atom(70)", 1, ""));
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->getHoldMilliseconds(), 100.0f);
    const auto note = readAs<zrv::core::NoteLedAtom>(object("zorva_core.note_led_atom(558)", 1, ""));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->getHoldMilliseconds(), 100.0f);
    EXPECT_NE(readOrFail(object("zorva_core.vu_meter_data(293)", 1, "")), nullptr);
}

// A getter of T as a number.
template <typename T, auto Get>
double field(ModelObject* o)
{
    // The cast to a reference throws std::bad_cast for an object of another class, so a wrong row
    // in a table does not go on with a null pointer. The conversion to double gives integer and
    // floating-point getters one signature, which lets them share a table.
    return static_cast<double>((dynamic_cast<T&>(*o).*Get)());
}

// The narrow fields hold every value of their ranges; values outside are
// refused on reading.
TEST(Probes, NarrowFieldsKeepTheirRangeAndReadingRefusesWhatLiesOutside)
{
    // failure is the text expected from readFailure, with "none" for a document that reads well.
    // get stays empty in the refused rows, because no object comes out of them that could be asked
    // for its value.
    struct Case {
        const char* cls;
        const char* member;
        const char* value;
        const char* failure;
        std::function<double(ModelObject*)> get;
    };
    // Each of these names holds a plain function pointer, with the getter fixed as a template
    // argument. It converts to the std::function of the case.
    const auto valueCount = field<zrv::core::IntObserverAtom, &zrv::core::IntObserverAtom::getValueCount>;
    const auto signalsCount =
        field<zrv::core::LightweightOscilloscopeAtom, &zrv::core::LightweightOscilloscopeAtom::getSignalsCount>;
    const auto dimensions = field<zrv::core::PolyphonicObserverAtom, &zrv::core::PolyphonicObserverAtom::getDimensions>;
    const auto overlap = field<zrv::core::SpectrumAnalyserComponent, &zrv::core::SpectrumAnalyserComponent::getOverlap>;
    const char* const intObserver = "zorva_core.int_observer_atom(1234)";
    const char* const lightweight = "zorva_core.lightweight_oscilloscope_atom(2072)";
    const char* const polyphonic = "zorva_core.polyphonic_observer_atom(1815)";
    const char* const analyser = "zorva_core.spectrum_analyser_component(1851)";
    // The rows take both ends of each range and the nearest values beyond them. 320 is there for
    // another reason: it is 256 + 64, so if it were cut to eight bits before the range check it
    // would turn into 64 and be accepted. The check has to see the full number.
    const std::vector<Case> cases = {
        {intObserver, "value_count(4826)", "2", "none", valueCount},
        {intObserver, "value_count(4826)", "64", "none", valueCount},
        {intObserver, "value_count(4826)", "65", "ValueOutOfRangeException", nullptr},
        {intObserver, "value_count(4826)", "1", "ValueOutOfRangeException", nullptr},
        {intObserver, "value_count(4826)", "320", "ValueOutOfRangeException", nullptr},
        {lightweight, "signals_count(10466)", "1", "none", signalsCount},
        {lightweight, "signals_count(10466)", "4", "none", signalsCount},
        {lightweight, "signals_count(10466)", "0", "ValueOutOfRangeException", nullptr},
        {lightweight, "signals_count(10466)", "5", "ValueOutOfRangeException", nullptr},
        {polyphonic, "dimensions(6533)", "1", "none", dimensions},
        {polyphonic, "dimensions(6533)", "3", "none", dimensions},
        {polyphonic, "dimensions(6533)", "0", "ValueOutOfRangeException", nullptr},
        {polyphonic, "dimensions(6533)", "4", "ValueOutOfRangeException", nullptr},
        {analyser, "overlap(6571)", "0.9", "none", overlap},
        {analyser, "overlap(6571)", "1.0", "ValueOutOfRangeException", nullptr},
        {analyser, "overlap(6571)", "-0.1", "ValueOutOfRangeException", nullptr},
    };
    for (const Case& c : cases) {
        const std::string json = object(c.cls, 1, std::string("\"") + c.member + "\" : " + c.value);
        SCOPED_TRACE(json);
        EXPECT_EQ(readFailure(json), c.failure);
        // readFailure returns only a text, so an accepted document is read a second time to get at
        // the object.
        if (c.get) {
            const SmartPtr<ModelObject> loaded = readOrFail(json);
            ASSERT_NE(loaded, nullptr);
            // Both sides come from the same text, and the comparison is exact. For 0.9 this also
            // requires the member to keep double precision: the float nearest to 0.9, widened to
            // double, is a different number.
            EXPECT_EQ(c.get(loaded.get()), std::stod(c.value));
        }
    }
}

// Below shared_memory_analysis_atom the helper must name a record; only the
// abstract analysis atom itself names the plain analysis helper.
TEST(Probes, EverySharedMemoryProbeHoldsASharedMemoryHelper)
{
    ClassDefinition* const sharedMemoryProbe = core()->getSharedMemoryAnalysisAtomClass();
    ClassDefinition* const sharedMemoryHelper = core()->getEngineSharedMemoryHelperClass();
    // Gives null when the class lacks the member or the member is not a relationship. The
    // comparison with the expected class then fails, and no null pointer is followed.
    auto targetOf = [](ClassDefinition* cls, int32_t id) {
        auto* relationship = dynamic_cast<ostrel::core::RelationshipDefinition*>(cls->findPropertyById(id));
        return relationship ? relationship->getTargetClass() : nullptr;
    };
    EXPECT_EQ(targetOf(core()->getAnalysisAtomClass(), 3595), core()->getEngineAnalysisHelperClass());

    std::vector<std::string> concrete;
    // Walks the classes of the module instead of a written list, so a probe class added later is
    // checked here by itself; only the count after the loop has to be raised for it.
    for (const SmartPtr<ClassDefinition>& cls : core()->getClasses()) {
        if (!cls->isSubclassOf(sharedMemoryProbe))
            continue;
        SCOPED_TRACE(cls->getQualifiedName().toStdString());
        EXPECT_EQ(targetOf(cls.get(), 3595), sharedMemoryHelper);
        // An abstract class has its definition checked and goes no further, since the reads below
        // need a class that can have instances.
        if (cls->isAbstract())
            continue;
        concrete.push_back(cls->getQualifiedName().toStdString());
        // Puts together the form that documents use for a class, its qualified name followed by
        // its id in brackets, as in zorva_core.vu_meter_atom(40).
        const std::string key = concrete.back() + "(" + std::to_string(cls->getClassId()) + ")";
        auto withHelper = [&](const std::string& value) {
            return object(key, 1, "\"engine_analysis_helper(3595)\" : " + value);
        };
        // 3595 occurs twice in this document: on the probe it is engine_analysis_helper, on the
        // helper it is shared_memory_id. A member id is looked up in the class of its object, so
        // the two do not collide.
        EXPECT_EQ(readFailure(withHelper(helper(2, "\"shared_memory_id(3595)\" : 16777224"))), "none");
        EXPECT_EQ(readFailure(withHelper(object("zorva_core.engine_analysis_helper(758)", 2, ""))),
                  "UnexpectedObjectTypeException");
        // An explicit null is refused although the member may be left out: the meter and the
        // oscilloscopes are read without a helper elsewhere in these tests. Being optional and
        // accepting null are separate properties of a member.
        EXPECT_EQ(readFailure(withHelper("null")), "NullValueNotAllowedException");
    }
    // The analysis model's thirteen and the track feedback.
    EXPECT_EQ(concrete.size(), 14u);

    // The two classes with a helper of their own.
    EXPECT_EQ(targetOf(core()->getPolyphonicObserverAtomClass(), 6534), sharedMemoryHelper);
    for (const std::string& json :
         {object("zorva_core.polyphonic_observer_atom(1815)", 1,
                 "\"engine_analysis_helper(6534)\" : " + object("zorva_core.engine_analysis_helper(758)", 2, "")),
          object("zorva_core.scope_observer_component(1996)", 1,
                 "\"engine_analysis_helper(7098)\" : " + object("zorva_core.engine_analysis_helper(758)", 2, ""))})
        EXPECT_EQ(readFailure(json), "UnexpectedObjectTypeException") << json;
    // Shows that the refusal just above is due to the helper's class: the same component with a
    // shared memory helper in that place is read.
    const auto scope = readAs<ModelObject>(
        object("zorva_core.scope_observer_component(1996)", 1, "\"engine_analysis_helper(7098)\" : " + helper(2)));
    EXPECT_NE(scope, nullptr);
}

// Googletest runs suites whose names end in DeathTest ahead of the others, so their child
// processes are started before other tests of this program have created threads.
TEST(ProbesDeathTest, TheAbstractProbeAndPortClassesMakeNoInstances)
{
    for (ClassDefinition* cls : std::initializer_list<ClassDefinition*>{
             core()->getAnalysisAtomClass(), core()->getSharedMemoryAnalysisAtomClass(), core()->getLedAtomClass(),
             core()->getPortClass(), core()->getSignalPortClass(), core()->getEventPortClass(),
             core()->getPerDisplayPortClass(), core()->getValuePortClass(), core()->getNumericPortClass(),
             core()->getMediaPortClass(), core()->getPortObserverClass()}) {
        SCOPED_TRACE(cls->getQualifiedName().toStdString());
        EXPECT_TRUE(cls->isAbstract());
        // EXPECT_DEATH runs the statement in a child process and matches the text against what the
        // child writes to stderr. The test process itself lives on, so the loop can go through all
        // the classes.
        EXPECT_DEATH(cls->createInstance(), "Cannot allocate an instance of a class that is abstract");
    }
}

// The members that are given at creation end the process when either side
// changes them (the link refuses such changes from the peer before they get
// here).
TEST(ProbesDeathTest, FixedAndUnsettableMembersEndTheProcessWhenChanged)
{
    // The objects are read once and shared by the checks below. This works because every forbidden
    // change happens in a child process and leaves the objects here as they were.
    const auto meter = readAs<ModelObject>(object("zorva_core.vu_meter_atom(40)", 1, ""));
    const auto buffer = readAs<ModelObject>(
        object("zorva_core.cyclic_buffer_analysis_component(1245)", 1, "\"buffer_size(4865)\" : 1024"));
    const auto observer =
        readAs<ModelObject>(object("zorva_core.event_port_observer(1790)", 1,
                                   "\"engine_shared_memory_helper(6461)\" : " + helper(2) +
                                       ", \"engine_object(6459)\" : { object_ref : 2 }, \"port_index(6460)\" : 0"));
    const auto port = readAs<ModelObject>(object("zorva_core.boolean_port(98)", 1, "\"is_inport(500)\" : true"));
    // A helper apart from the observer's own, so setting it would be a real change. It is also of
    // the class that the helper members take, so a wrong type cannot be what ends the process.
    const auto target = readAs<ModelObject>(helper(3));
    ASSERT_NE(observer, nullptr);

    // Both lambdas look a member up through the object's class and cast it to its kind of
    // definition, because the generic calls under test, setAndRecord and applyChange, belong to
    // the definition and not to the object.
    auto relationship = [](const SmartPtr<ModelObject>& o, int32_t id) {
        return dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(
            o->getClassDefinition()->findPropertyById(id));
    };
    auto int32 = [](const SmartPtr<ModelObject>& o, int32_t id) {
        return dynamic_cast<ostrel::core::Int32AttributeDefinition*>(o->getClassDefinition()->findPropertyById(id));
    };
    // Relationships and attributes stop with different messages. Each pattern begins with the
    // member's name, so an end caused by some other member does not match and the check fails.
    const std::string notSettable = "is not settable", fixed = "attribute cannot be changed";
    EXPECT_DEATH(relationship(meter, 3595)->setAndRecord(meter.get(), target.get()),
                 "engine_analysis_helper " + notSettable);
    EXPECT_DEATH(relationship(meter, 3595)->applyChange(meter.get(), target.get()),
                 "engine_analysis_helper " + notSettable);
    EXPECT_DEATH(relationship(observer, 6459)->applyChange(observer.get(), target.get()),
                 "engine_object " + notSettable);
    EXPECT_DEATH(relationship(observer, 6461)->setAndRecord(observer.get(), target.get()),
                 "engine_shared_memory_helper " + notSettable);
    // The port was read without a value type, and even a null is rejected here: what counts is the
    // member, not the value. The restriction lies in the generic call through the definition; the
    // port's own setValueType does change the member, as a later test shows.
    EXPECT_DEATH(relationship(port, 426)->setAndRecord(port.get(), nullptr), "value_type " + notSettable);
    EXPECT_DEATH(int32(observer, 6460)->applyChange(observer.get(), 1), "port_index " + fixed);
    EXPECT_DEATH(int32(observer, 6460)->setAndRecord(observer.get(), 1), "port_index " + fixed);
    EXPECT_DEATH(int32(buffer, 4865)->applyChange(buffer.get(), 1), "buffer_size " + fixed);
    EXPECT_DEATH(int32(buffer, 4865)->setAndRecord(buffer.get(), 1), "buffer_size " + fixed);
    auto* bufferType =
        dynamic_cast<ostrel::core::EnumAttributeDefinition*>(buffer->getClassDefinition()->findPropertyById(4866));
    ASSERT_NE(bufferType, nullptr);
    // buffer_type is checked by asking its definition, without a death test, as this is a question
    // of who may change the member and not of a call that ends the process.
    EXPECT_FALSE(bufferType->acceptsChanges()) << "the user interface cannot change buffer_type";
}

// --- node messages ------------------------------------------------------------

using ProbeNodes = NodeFixture;

TEST_F(ProbeNodes, EverySignalsCountChangeReachesTheNode)
{
    // readObject hands back the recording node through its last argument. The node sees what the
    // model object posts, and take() returns it for the checks.
    RecordingNode* node = nullptr;
    auto* scope = readObject<zrv::core::LightweightOscilloscopeAtom>(
        object("zorva_core.lightweight_oscilloscope_atom(2072)", 1, "\"signals_count(10466)\" : 2"), &node);
    onModel([&] {
        scope->applySignalsCount(3);
        // Starting from 2, the calls set 3, 3 and 4. A setter that skipped equal values would post
        // two messages; three are expected, so a shortcut for an unchanged count must not be added
        // to applySignalsCount.
        scope->applySignalsCount(3); // unchanged: posted again
        scope->applySignalsCount(4);
        EXPECT_EQ(scope->getSignalsCount(), 4);
    });
    // The block has to come between posting and take(), as it gives the messages the pass in which
    // they reach the node.
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 3u);
    // The count of 2 from the document is not in the list: reading it posts no message of this
    // kind that the node would see here, only the three calls do.
    const int64_t counts[] = {3, 3, 4};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, zrv::core::lightweight_oscilloscope_messages::kSignalsCountMessage);
        // Each message carries a single argument, the new count as an integer, so the node needs
        // no earlier message to make sense of it.
        EXPECT_EQ(seen[i].count, 1);
        EXPECT_EQ(seen[i].types[0], engine::Arguments::INT);
        EXPECT_EQ(seen[i].values[0], counts[i]) << i;
    }
}

TEST_F(ProbeNodes, ThePeakHoldResetReachesTheNodeAsAnEmptyPack)
{
    RecordingNode* node = nullptr;
    auto* meter = readObject<zrv::core::VuMeterAtom>(object("zorva_core.vu_meter_atom(40)", 1, ""), &node);
    onModel([&] {
        // Two calls have to give two messages. Resets are not merged, even when they are posted
        // one right after the other.
        meter->tellEngineToResetPeakHoldValue();
        meter->tellEngineToResetPeakHoldValue();
    });
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.id, zrv::core::vu_meter_messages::kResetPeakHoldMessage);
        // With no arguments in the message, its id alone tells the node what to do, and neither
        // types nor values are looked at.
        EXPECT_EQ(s.count, 0);
    }
}

TEST_F(ProbeNodes, WithoutANodeTheCountIsStoredAndNothingIsPosted)
{
    // Passing nullptr in place of the address of a node pointer asks for the object alone. The two
    // objects have different ids, as both live in this test at the same time.
    auto* scope = readObject<zrv::core::LightweightOscilloscopeAtom>(
        object("zorva_core.lightweight_oscilloscope_atom(2072)", 1, ""), nullptr);
    auto* meter = readObject<zrv::core::VuMeterAtom>(object("zorva_core.vu_meter_atom(40)", 2, ""), nullptr);
    onModel([&] {
        // The transaction stays open to the end of the lambda, so the number of queued operations
        // is read before its destructor runs. Taken after that, a zero would say less, since
        // closing the transaction could have emptied the queue.
        const engine::NodeManager::Transaction transaction(*mNodes);
        scope->applySignalsCount(3);
        meter->tellEngineToResetPeakHoldValue();
        EXPECT_EQ(scope->getSignalsCount(), 3);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
    });
}

// --- ports ----------------------------------------------------------------------

TEST(Ports, ReadingGivesTheDefaultsAndNeedsTheRequiredMembers)
{
    // channel_count is written as the id of its value. Counting from parent as 0, scalar is 1 and
    // mono 2, so 3 reads as stereo.
    const auto audio = readAs<zrv::core::AudioPort>(
        object("zorva_core.audio_port(242)", 1, "\"is_inport(500)\" : false, \"channel_count(372)\" : 3"));
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->getName().isEmpty());
    EXPECT_TRUE(audio->getDescription().isEmpty());
    EXPECT_TRUE(audio->getDecoratedName().isEmpty());
    EXPECT_FALSE(audio->getIsOptional());
    EXPECT_EQ(audio->getChannelCount(), zrv::core::ChannelCount::stereo());

    const auto integer = readAs<zrv::core::IntegerPerDisplayPort>(
        object("zorva_core.integer_per_display_port(1179)", 1, "\"is_inport(500)\" : true"));
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->getValue(), 0);
    const auto boolean = readAs<zrv::core::BooleanPerDisplayPort>(
        object("zorva_core.boolean_per_display_port(1178)", 1, "\"is_inport(500)\" : true"));
    ASSERT_NE(boolean, nullptr);
    EXPECT_FALSE(boolean->getValue());

    // The fragments below are joined into the documents of the table. Each nested object has id 2,
    // so a document can hold only one of them, and the object_ref in observed has its target only
    // where helperOf stands in the same document.
    const std::string soundType = object("zorva_core.sound_value_type(272)", 2, "");
    const std::string integerType =
        object("zorva_core.integer_value_type(143)", 2, "\"min(345)\" : 0, \"max(346)\" : 1");
    const std::string observed = ", \"engine_object(6459)\" : { object_ref : 2 }";
    const std::string helperOf = "\"engine_shared_memory_helper(6461)\" : " + helper(2);
    struct Case {
        const char* name;
        std::string json;
        const char* failure;
    };
    // Leaving a member out and giving it as null are separate failures: an absent engine_object is
    // a MissingPropertyException, a null one a NullValueNotAllowedException. The observer's helper
    // may be absent but not null, while the value type of a sound port may be either. The observer
    // without a helper writes its engine_object out in full, because there is no object 2 to refer
    // to.
    const std::vector<Case> cases = {
        {"audio port without is_inport", object("zorva_core.audio_port(242)", 1, "\"channel_count(372)\" : 3"),
         "MissingPropertyException"},
        {"audio port without channel_count", object("zorva_core.audio_port(242)", 1, "\"is_inport(500)\" : true"),
         "MissingPropertyException"},
        {"double audio port",
         object("zorva_core.double_audio_port(1840)", 1, "\"is_inport(500)\" : true, \"channel_count(372)\" : 2"),
         "none"},
        {"sound port with a sound value type",
         object("zorva_core.sound_port(80)", 1, "\"is_inport(500)\" : true, \"value_type(426)\" : " + soundType),
         "none"},
        {"sound port with a null value type",
         object("zorva_core.sound_port(80)", 1, "\"is_inport(500)\" : true, \"value_type(426)\" : null"), "none"},
        {"sound port with an integer value type",
         object("zorva_core.sound_port(80)", 1, "\"is_inport(500)\" : true, \"value_type(426)\" : " + integerType),
         "UnexpectedObjectTypeException"},
        {"observer",
         object("zorva_core.audio_port_observer(1789)", 1, helperOf + observed + ", \"port_index(6460)\" : 3"), "none"},
        {"observer without a helper",
         object("zorva_core.discrete_parameter_port_observer(1788)", 1,
                "\"engine_object(6459)\" : " + helper(2) + ", \"port_index(6460)\" : 3"),
         "none"},
        {"observer without port_index", object("zorva_core.event_port_observer(1790)", 1, helperOf + observed),
         "MissingPropertyException"},
        {"observer without engine_object",
         object("zorva_core.event_port_observer(1790)", 1, helperOf + ", \"port_index(6460)\" : 3"),
         "MissingPropertyException"},
        {"observer with a null engine_object",
         object("zorva_core.event_port_observer(1790)", 1,
                helperOf + ", \"engine_object(6459)\" : null, \"port_index(6460)\" : 3"),
         "NullValueNotAllowedException"},
        {"observer with a null helper",
         object("zorva_core.event_port_observer(1790)", 1,
                "\"engine_shared_memory_helper(6461)\" : null, \"engine_object(6459)\" : " + helper(2) +
                    ", \"port_index(6460)\" : 3"),
         "NullValueNotAllowedException"},
    };
    for (const Case& c : cases) {
        const std::string failure = readFailure(c.json);
        // Compares only as many characters as the expected name has, so a failure may go on with
        // details after the exception's name. The whole text is still printed when the check
        // fails.
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.name << ": " << failure;
    }

    // The accepted observer from the table is read once more, this time for the object and the
    // values it holds.
    const auto observer = readAs<zrv::core::PortObserver>(
        object("zorva_core.audio_port_observer(1789)", 1, helperOf + observed + ", \"port_index(6460)\" : 3"));
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(observer->getPortIndex(), 3);
    // The two pointers are equal because object_ref leads to the very object written under member
    // 6461, not to a second helper with the same content.
    EXPECT_EQ(observer->getEngineObject(), observer->getEngineSharedMemoryHelper());
}

// The value ports narrow member 426; the continuous parameter port has a
// value_type of its own, 216, and no member 426.
TEST(Ports, ValueTypesAreNarrowedInTheirPlace)
{
    // Collects the ids in the order in which getProperties lists them. The vectors are compared
    // element by element, so a changed order fails as well as a changed set.
    auto idsOf = [](ClassDefinition* cls) {
        std::vector<int32_t> ids;
        for (const ostrel::core::PropertyDefinition* property : cls->getProperties())
            ids.push_back(property->getMemberId());
        return ids;
    };
    // 426 appears once, at the end. A narrowed member replaces the one it narrows; had it been
    // added next to it, the id would be listed twice.
    EXPECT_EQ(idsOf(core()->getDecimalPortClass()), (std::vector<int32_t>{14, 498, 4741, 499, 500, 1384, 426}));
    EXPECT_EQ(idsOf(core()->getContinuousParameterPortClass()),
              (std::vector<int32_t>{14, 498, 4741, 499, 500, 1384, 372, 216}));
    // This is why a change of 426 sent to such a port by the peer is reported as an unknown member
    // and not as a wrong value.
    EXPECT_EQ(core()->getContinuousParameterPortClass()->findPropertyById(426), nullptr);

    auto targetOf = [](ClassDefinition* cls, int32_t id) {
        auto* relationship = dynamic_cast<ostrel::core::RelationshipDefinition*>(cls->findPropertyById(id));
        return relationship ? relationship->getTargetClass() : nullptr;
    };
    // Three ports, three value type classes: the continuous parameter port reaches its own through
    // 216, the boolean and the sound port through 426, each with the class narrowed to what that
    // port can use.
    EXPECT_EQ(targetOf(core()->getContinuousParameterPortClass(), 216), core()->getDecimalValueTypeClass());
    EXPECT_EQ(targetOf(core()->getBooleanPortClass(), 426), core()->getBooleanValueTypeClass());
    EXPECT_EQ(targetOf(core()->getSoundPortClass(), 426), core()->getSoundValueTypeClass());
}

TEST(Ports, SettingTheValueTypeNotifiesOnlyAChange)
{
    const auto port = readAs<zrv::core::BooleanPort>(object("zorva_core.boolean_port(98)", 1,
                                                            "\"is_inport(500)\" : true, \"value_type(426)\" : " +
                                                                object("zorva_core.boolean_value_type(198)", 2, "")));
    ASSERT_NE(port, nullptr);
    // Holds a reference of its own to the old value type. Without it the object could be gone once
    // the port lets go of it, and its count could not be read further down.
    const SmartPtr<ostrel::core::ModelObject> first(port->getValueType());
    const auto second = modeltests::makeAs<ModelObject>(core()->getBooleanValueTypeClass());
    modeltests::CountingListener listener;
    port->addChangeListener(&listener);
    // Sets the target that is already there. The listener must stay at 0, so the setter has to
    // compare before it notifies.
    port->setValueType(static_cast<zrv::core::ValueType*>(first.get()));
    EXPECT_EQ(listener.count, 0) << "the current target";
    port->setValueType(static_cast<zrv::core::ValueType*>(second.get()));
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(port->getValueType(), second.get());
    // The one reference left is the one held by first, so the port has given up its own. A count
    // of 2 would mean that the port leaks the old target on every change.
    EXPECT_EQ(first->getRefCount(), 1) << "the old target is released";
    // Clearing the member is a change like any other and takes the count from 1 to 2.
    port->setValueType(nullptr);
    EXPECT_EQ(listener.count, 2);
    EXPECT_EQ(port->getValueType(), nullptr);
    // The listener is declared after the port and so is destroyed before it. Taking it off here
    // keeps the port from holding a pointer to an object that no longer exists.
    port->removeChangeListener(&listener);
}

// Every concrete port class against every channel_count value of the
// component that holds it, and with the setting unset.
TEST(Ports, EachConcretePortAnswersItsEnginePortTypeCode)
{
    // A one-letter name for "no engine port type", to keep the rows of the table short.
    constexpr uint32_t x = engine::kNoPortType;
    struct Row {
        ClassDefinition* cls;
        // The index is the value id of the component's channel count, so the order of the columns
        // may not be changed on its own; the loop below asserts that ids and positions agree.
        std::array<uint32_t, 7> byChannelCountId; // parent, scalar, mono, stereo, quad, 5.1, octa
    };
    // For ports whose code does not depend on the component: the same code goes into all seven
    // columns, and the test still goes through every setting to show that nothing changes it.
    auto fixed = [](uint32_t code) { return std::array<uint32_t, 7>{code, code, code, code, code, code, code}; };
    // Scalar and mono share code 0, and parent gives 1, the same as stereo. 5.1 has no code, so a
    // port under that setting answers kNoPortType and not the code of a neighbouring layout.
    const std::array<uint32_t, 7> audio = {1, 0, 0, 1, 2, x, 3};
    // Codes need not be unique: the indexed and the integer port both answer 24. The float array
    // port and the two per-display ports have no code under any setting. The last row is a newly
    // made port with no payload size or kind set, which answers the bare flag.
    const std::vector<Row> rows = {
        {core()->getAudioPortClass(), audio},
        {core()->getContinuousParameterPortClass(), audio},
        {core()->getDoubleAudioPortClass(), fixed(4)},
        {core()->getTriggerPortClass(), fixed(8)},
        {core()->getDecimalPortClass(), fixed(9)},
        {core()->getMidiPortClass(), fixed(11)},
        {core()->getNotePortClass(), fixed(12)},
        {core()->getNoteTriggerPortClass(), fixed(14)},
        {core()->getIndexedPortClass(), fixed(24)},
        {core()->getIntegerPortClass(), fixed(24)},
        {core()->getBooleanPortClass(), fixed(25)},
        {core()->getBiquadPortClass(), fixed(26)},
        {core()->getSoundPortClass(), fixed(27)},
        {core()->getFloatArrayPortClass(), fixed(x)},
        {core()->getIntegerPerDisplayPortClass(), fixed(x)},
        {core()->getBooleanPerDisplayPortClass(), fixed(x)},
        {core()->getTreskEventPortClass(), fixed(engine::kCustomEventPortFlag)},
    };
    // Called for its effect, before the test module is asked for a class to make the component
    // from.
    zrv::core_test::testModel();
    const auto component = modeltests::makeAs<zrv::core_test::TestAtom>(
        zrv::core_test::ZorvaCoreTestModule::instance()->getTestAtomClass());
    // Runs parallel to rows: ports[i] is made from rows[i].cls, and the loops below rely on that.
    // The vector also keeps a reference to every port for the length of the test.
    std::vector<SmartPtr<zrv::core::Port>> ports;
    for (const Row& row : rows) {
        ports.push_back(modeltests::makeAs<zrv::core::Port>(row.cls));
        // The port is already in the vector at this point, so size minus one is its own index, 0
        // for the first. Each port is appended behind those inserted before it.
        component->insertInPort(ports.back().get(), static_cast<uint32_t>(ports.size() - 1));
    }
    zrv::core::ChannelCount* const settings[] = {
        zrv::core::ChannelCount::parent(), zrv::core::ChannelCount::scalar(), zrv::core::ChannelCount::mono(),
        zrv::core::ChannelCount::stereo(), zrv::core::ChannelCount::quad(),   zrv::core::ChannelCount::surround_5_1(),
        zrv::core::ChannelCount::octa()};
    for (size_t s = 0; s < std::size(settings); ++s) {
        // Stops the test if a value's id is not its position, because every comparison that
        // follows would then look in the wrong column.
        ASSERT_EQ(settings[s]->getValueId(), static_cast<int32_t>(s));
        // The ports were inserted before any of these settings, so the answer has to follow the
        // component's present channel count. A code worked out once at insertion would fail from
        // the first setting with a different result.
        component->setChannelCountRaw(settings[s]);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(ports[i]->getEnginePortType(), rows[i].byChannelCountId[s])
                << rows[i].cls->getQualifiedName().toStdString() << ", channel_count " << s;
    }
    // An unset channel count is a null pointer, which the ports have to cope with. It is compared
    // with column 0, so unset behaves as parent does: the audio ports answer 1 and the others
    // their usual code.
    component->setChannelCountRaw(nullptr);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(ports[i]->getEnginePortType(), rows[i].byChannelCountId[0])
            << rows[i].cls->getQualifiedName().toStdString() << ", channel_count unset";

    // Outside a component the audio port follows its parent, as unset does.
    const auto alone = modeltests::makeAs<zrv::core::Port>(core()->getAudioPortClass());
    EXPECT_EQ(alone->getEnginePortType(), 1u);
}

TEST(Ports, TheDspLanguagePortCarriesItsPayloadSizeAndKind)
{
    struct Case {
        int32_t size;
        bool value;
        uint32_t code;
    };
    // The code is 0x8000, plus the low 15 bits of the size, plus 0x10000 for a value port. Size 8
    // gives 0x8008 as an event and 0x18008 as a value. 0x7fff is the largest size that is kept
    // whole. 0x12345 loses its upper bits: 0x2345 remains, and the code is 0xa345. A size of -1
    // has all 15 bits set, which with the value bit makes 0x1ffff. Cutting the size first keeps it
    // from spilling into the two flag bits.
    const Case cases[] = {
        {0, false, 0x8000},      {8, false, 0x8008},       {8, true, 0x18008},
        {0x7fff, false, 0xffff}, {0x12345, false, 0xa345}, {-1, true, 0x1ffff},
    };
    const auto port = modeltests::makeAs<zrv::core::TreskEventPort>(core()->getTreskEventPortClass());
    for (const Case& c : cases) {
        // One port serves all the cases, so both members are set in every round. Leaving one out
        // would carry the value of the previous row into the next code.
        port->setEventDataSizeRaw(c.size);
        port->setIsValuePortRaw(c.value);
        EXPECT_EQ(port->getEnginePortType(), c.code) << c.size << (c.value ? " value" : " event");
    }
}

} // namespace
