// The common-atoms model in the engine: testing/data/common-atoms-model.json
// read into the engine classes with the defaults filled, what reading
// refuses (abstract classes, bounded integers out of range, unknown
// enumeration values), the forwarded applies through the node manager to a
// recording node, and the float array's ordered apply.

#include "engine/model/common_atoms/tests/CommonAtomsDocuments.h"
#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/model/common_atoms/LookupTableAtom.h"
#include "engine/model/common_atoms/PolyphonicVoiceAtom.h"
#include "engine/model/common_atoms/filter/AllpassFilterAtom.h"
#include "engine/model/common_atoms/filter/BiquadCoefficientAtom.h"
#include "engine/model/common_atoms/filter/SvfFilterAtom.h"
#include "engine/model/common_atoms/math/TreskAtom.h"
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtom.h"
#include "engine/model/core/Component.h"

#include "engine/model/common_atoms/SamplerResourceComponent.h"
#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/buffers/BufferWriterAtom.h"
#include "engine/model/common_atoms/conversion/IntToAudioAtom.h"
#include "engine/model/common_atoms/data/DataArrayComponent.h"
#include "engine/model/common_atoms/dynamics/DynamicsGainComputerAtom.h"
#include "engine/model/common_atoms/events/DecimalEventFilterAtom.h"
#include "engine/model/common_atoms/events/IntCounterAtom.h"
#include "engine/model/common_atoms/latency/FixedDelayAtom.h"
#include "engine/model/common_atoms/lookup/DiscreteLookupTableAtom.h"
#include "engine/model/common_atoms/lookup/IndexedLookupTableAtom.h"
#include "engine/model/common_atoms/math/CompareAtom.h"
#include "engine/model/common_atoms/math/DomainConverterAtom.h"
#include "engine/model/common_atoms/sequencing/LfoAtom.h"
#include "engine/model/common_atoms/sequencing/TransportComponent.h"
#include "engine/model/common_atoms/shaping/MixAtom.h"
#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "zorva_common_atoms/AbstractFftAtomClass.h"
#include "zorva_common_atoms/BiquadFilterType.h"
#include "zorva_common_atoms/BufferReaderMode.h"
#include "zorva_common_atoms/BufferWriterMode.h"
#include "zorva_common_atoms/Comparison.h"
#include "zorva_common_atoms/InterpolationMode.h"
#include "zorva_common_atoms/LookupTableCell.h"
#include "zorva_common_atoms/LookupTableRow.h"
#include "zorva_common_atoms/MixMode.h"
#include "zorva_common_atoms/MonoMode.h"
#include "zorva_common_atoms/OutOfBoundsMode.h"
#include "zorva_common_atoms/PlaceholderDelayUnit.h"
#include "zorva_common_atoms/SamplerResourcePreviewSession.h"
#include "zorva_common_atoms/SvfFilterNonlinearity.h"
#include "zorva_common_atoms/SvfFilterResonanceMode.h"
#include "zorva_common_atoms/UserConfigurableProcessingDelayPlaceholderComponent.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/IntegerValue.h"
#include "zorva_core/NumericDomain.h"
#include "zorva_core/VoicePriority.h"
#include "zorva_core/VoiceRetriggerMode.h"
#include "zorva_core/WindowFunction.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::common_atoms_test::atoms;
using zrv::common_atoms_test::atomsDocument;
using zrv::common_atoms_test::heldOf;
using zrv::core_test::TestHolder;
using zrv::core_test::documents::object;
using zrv::core_test::documents::readFailure;
namespace ca = zrv::common_atoms;

// Reads the shared document into a TestHolder after atomsModel() has run. The result is null both
// when readAs gives nothing and when the object count is off, so a caller must assert it before
// use.
SmartPtr<TestHolder> readDocument()
{
    zrv::common_atoms_test::atomsModel();
    auto holder = zrv::core_test::documents::readAs<TestHolder>(atomsDocument());
    // A wrong count is reported here with the number found; the null then stops the calling test
    // at its ASSERT_NE, before it looks up atoms that may not be there. A null holder skips the
    // comparison and is passed on as it is.
    if (holder && holder->getObjectCount() != zrv::common_atoms_test::kHeldCount) {
        ADD_FAILURE() << "common-atoms-model.json holds " << holder->getObjectCount() << " objects";
        return nullptr;
    }
    return holder;
}

// "zorva_common_atoms.key(id)" of a class of the module.
std::string classText(ostrel::core::ClassDefinition* cls)
{
    return cls->getQualifiedName().toStdString() + "(" + std::to_string(cls->getClassId()) + ")";
}

// --- reading ----------------------------------------------------------------------

TEST(CommonAtoms, TheDocumentHoldsEveryConcreteClassInItsEngineClass)
{
    const auto holder = readDocument();
    ASSERT_NE(holder, nullptr);
    // Class ids met so far: first those of the objects held directly, then those of three nested
    // objects. At the end the set has to equal the ids of the module's concrete classes.
    std::set<int32_t> found;
    for (uint64_t i = 0; i < holder->getObjectCount(); ++i) {
        ModelObject* object = holder->getObject(i);
        ostrel::core::ClassDefinition* cls = object->getClassDefinition();
        if (cls->getModule() != atoms())
            continue;
        SCOPED_TRACE(cls->getName().toStdString());
        // insert().second is false when the id is already in the set, so a second direct object of
        // one class fails here. Without this check a duplicate would pass unnoticed, because the
        // set comparison at the end sees each id once.
        EXPECT_TRUE(found.insert(cls->getClassId()).second) << "held twice";
        // Every class of the module but the table's row and cell and the
        // preview session is a component with an engine node of its own.
        EXPECT_NE(dynamic_cast<zrv::core::Component*>(object), nullptr);
    }
    // The row, its cell and the preview session are not components, so the loop above would have
    // failed on them; they are reached through their owners instead. The asserts on the counts
    // come before the indexed access to row 0 and cell 0.
    auto* table = heldOf<ca::IndexedLookupTableAtom>(holder.get(), "indexed_lookup_table_atom");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->getRowDataCount(), 1u);
    auto* row = table->getRowData(0);
    ASSERT_EQ(row->getCellCount(), 1u);
    found.insert(row->getClassDefinition()->getClassId());
    found.insert(row->getCell(0)->getClassDefinition()->getClassId());
    auto* sampler = heldOf<ca::SamplerResourceComponent>(holder.get(), "sampler_resource_component");
    ASSERT_NE(sampler, nullptr);
    ASSERT_NE(sampler->getPreviewSession(), nullptr);
    found.insert(sampler->getPreviewSession()->getClassDefinition()->getClassId());

    // The expected side comes from the module's own class list, leaving out the abstract classes,
    // which have no instances to hold.
    std::set<int32_t> concrete;
    for (const auto& cls : atoms()->getClasses())
        if (!cls->isAbstract())
            concrete.insert(cls->getClassId());
    // The number is pinned beside the comparison, so adding or removing a concrete class fails
    // here even if the document was changed along with it.
    EXPECT_EQ(concrete.size(), 133u);
    // Equal sets mean both directions hold: a concrete class without an object fails, and so does
    // an id in found that is not a concrete class.
    EXPECT_EQ(found, concrete);
}

TEST(CommonAtoms, ObjectsReadWithoutTheirMembersTakeTheDefaults)
{
    const auto holder = readDocument();
    ASSERT_NE(holder, nullptr);
    ModelObject* root = holder.get();

    auto* writer = heldOf<ca::BufferWriterAtom>(root, "buffer_writer_atom");
    auto* reader = heldOf<ca::BufferReaderAtom>(root, "buffer_reader_atom");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(writer->getName().toStdString(), "Unnamed Buffer");
    EXPECT_EQ(writer->getBufferLength(), 1.0);
    EXPECT_EQ(writer->getMode(), ca::BufferWriterMode::circular_buffer());
    EXPECT_FALSE(writer->getOversample());
    EXPECT_EQ(reader->getMode(), ca::BufferReaderMode::circular_buffer_delay());
    EXPECT_EQ(reader->getBuffer(), writer) << "a weak reference to the held writer";
    EXPECT_TRUE(reader->getTimeIsScalar());
    EXPECT_EQ(reader->getInterpolationMode(), ca::InterpolationMode::fir());

    auto* svf = heldOf<ca::SvfFilterAtom>(root, "svf_filter_atom");
    ASSERT_NE(svf, nullptr);
    EXPECT_EQ(svf->getInternalOversampling(), 1);
    EXPECT_EQ(svf->getNonlinearity(), ca::SvfFilterNonlinearity::soft_limit());
    EXPECT_EQ(svf->getClipLevel(), 0.0);
    EXPECT_EQ(svf->getResonanceMode(), ca::SvfFilterResonanceMode::Q());
    EXPECT_EQ(heldOf<ca::BiquadCoefficientAtom>(root, "biquad_coefficient_atom")->getFilterType(),
              ca::BiquadFilterType::peak());
    // EXPECT_EQ on floating point is exact. It holds for 0.2 only while the value is kept as the
    // same double as the literal; a trip through float would give a slightly different number and
    // fail. The same goes for 0.05 further down.
    EXPECT_EQ(heldOf<ca::AllpassFilterAtom>(root, "allpass_filter_atom")->getMaxDelayTime(), 0.2);
    EXPECT_EQ(heldOf<ca::MixAtom>(root, "mix_atom")->getMixMode(), ca::MixMode::equal_gain());
    EXPECT_EQ(heldOf<ca::FixedDelayAtom>(root, "fixed_delay_atom")->getLengthInSamplesAt44khz(), 32);
    EXPECT_TRUE(heldOf<ca::LfoAtom>(root, "lfo_atom")->getBipolar());
    EXPECT_EQ(heldOf<ca::LfoAtom>(root, "lfo_atom")->getTransportTimeAlignmentDelay(), 0);

    auto* data = heldOf<ca::DataArrayComponent>(root, "data_array_component");
    ASSERT_NE(data, nullptr);
    // The extra parentheses are needed because the preprocessor would otherwise take the commas in
    // the braced list as separators between macro arguments.
    EXPECT_EQ(data->getData(), (std::vector<float>{0.5f, -1.0f, 2.25f}));
    // The size is 256 while the vector holds three floats, so this member is not the length of the
    // data and one must not be used for the other.
    EXPECT_EQ(data->getDataSize(), 256);

    auto* voice = heldOf<ca::PolyphonicNoteVoiceAtom>(root, "polyphonic_note_voice_atom");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getUserRequestedVoices(), 8);
    EXPECT_EQ(voice->getSoftVoiceLimit(), 1);
    EXPECT_EQ(voice->getVoiceStacking(), 1);
    EXPECT_EQ(voice->getMonoMode(), ca::MonoMode::true_mono());
    EXPECT_FALSE(voice->getLegatoGlide());
    EXPECT_TRUE(voice->getStealSameKey());
    EXPECT_EQ(voice->getStealFadeTime(), 10);
    EXPECT_EQ(voice->getRetriggerMode(), zrv::core::VoiceRetriggerMode::always());
    EXPECT_EQ(voice->getVoicePriority(), zrv::core::VoicePriority::last());
    EXPECT_NE(voice->getGlideTime(), nullptr);
    EXPECT_NE(voice->getVoiceStackSpread(), nullptr);
    EXPECT_NE(voice->getEngineSharedMemoryHelper(), nullptr);
    // Holds with eight requested voices, so the voice count alone does not make this atom report
    // itself as polyphonic.
    EXPECT_FALSE(voice->isPolyphonic()) << "one processor for all voices";
    EXPECT_TRUE(heldOf<ca::MonophonicNoteVoiceAtom>(root, "monophonic_note_voice_atom")->getKeytrack());
    auto* combiner = heldOf<ca::AudioVoiceCombinerAtom>(root, "audio_voice_combiner_atom");
    EXPECT_FALSE(combiner->getGateIsAudio());
    EXPECT_EQ(combiner->getFadeOutTime(), 10);

    auto* placeholder = heldOf<ca::UserConfigurableProcessingDelayPlaceholderComponent>(
        root, "user_configurable_processing_delay_placeholder_component");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->getDelayInSamples(), 0);
    EXPECT_EQ(placeholder->getPlaceholderDelayUnit(), ca::PlaceholderDelayUnit::samples());
    EXPECT_FALSE(placeholder->getIncludeInputLatency());
    EXPECT_FALSE(placeholder->getIncludeOutputLatency());
    EXPECT_FALSE(placeholder->getIncludeBlockSize());
    EXPECT_EQ(placeholder->getMinDelayInSamples(), 0);
    EXPECT_EQ(placeholder->getMaxDelayInSamples(), 1024);
    EXPECT_EQ(placeholder->getDelayLabel().toStdString(), "Round-trip latency");

    auto* filter = heldOf<ca::DecimalEventFilterAtom>(root, "decimal_event_filter_atom");
    EXPECT_EQ(filter->getComparison(), ca::Comparison::greater_than());
    EXPECT_EQ(filter->getComparisonValue(), 0.5);
    EXPECT_EQ(heldOf<ca::CompareAtom>(root, "compare_atom")->getComparison(), ca::Comparison::greater_than_or_equal());
    auto* toAudio = heldOf<ca::IntToAudioAtom>(root, "int_to_audio_atom");
    EXPECT_EQ(toAudio->getMultiplier(), 1.0);
    EXPECT_EQ(toAudio->getOffset(), 0.0);
    EXPECT_TRUE(toAudio->getSmoothing());
    auto* fft = heldOf<ca::FftAtom>(root, "fft_atom");
    // The qualified name selects the base class's getter: a function of the same name in FftAtom
    // would neither hide nor override it in this call.
    EXPECT_EQ(fft->AbstractFftAtomBase::getFftOrder(), zrv::core::FftOrder::parent());
    EXPECT_EQ(fft->getWindowFunction(), zrv::core::WindowFunction::Rectangular());
    EXPECT_EQ(fft->getOverlap(), 0.0);
    auto* converter = heldOf<ca::DomainConverterAtom>(root, "domain_converter_atom");
    EXPECT_EQ(converter->getSourceDomain(), zrv::core::NumericDomain::linear());
    EXPECT_EQ(converter->getDestinationDomain(), zrv::core::NumericDomain::linear());
    EXPECT_EQ(
        heldOf<ca::VibratoDelaytimeModulationAtom>(root, "vibrato_delaytime_modulation_atom")->getTimeRangeInSeconds(),
        0.05);
    EXPECT_EQ(heldOf<ca::TreskAtom>(root, "tresk_atom")->getCompilerCacheEntryPath().length(), 0);
    EXPECT_EQ(heldOf<ca::TransportComponent>(root, "transport_component")->getAbsoluteDelay(), 0);

    auto* gain = heldOf<ca::DynamicsGainComputerAtom>(root, "dynamics_gain_computer_atom");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getDisplayInputMin(), -1.0);
    EXPECT_EQ(gain->getDisplayInputMax(), 1.0);
    EXPECT_EQ(gain->getDisplayOutputMin(), -1.0);
    EXPECT_EQ(gain->getDisplayOutputMax(), 1.0);
    // Both engine levels read 0 here, so minimum and maximum coincide, whereas the display ranges
    // span -1 to 1. Code that divides by the level range has to allow for a width of zero.
    EXPECT_EQ(gain->getEngineLevelMin(), 0.0);
    EXPECT_EQ(gain->getEngineLevelMax(), 0.0);
    EXPECT_NE(gain->getEngineAnalysisHelper(), nullptr);

    auto* sampler = heldOf<ca::SamplerResourceComponent>(root, "sampler_resource_component");
    EXPECT_TRUE(sampler->getKeepInMemory());
    EXPECT_EQ(sampler->getPlaybackResource(), sampler->getResource()) << "shared: the resource held above";
    EXPECT_NE(sampler->getPreviewSession()->getPreviewResource(), nullptr);

    auto* table = heldOf<ca::IndexedLookupTableAtom>(root, "indexed_lookup_table_atom");
    EXPECT_EQ(table->getColumnCount(), 3);
    EXPECT_EQ(table->getRowCount(), 3);
    EXPECT_EQ(table->getMinValue(), 0.0);
    EXPECT_EQ(table->getMaxValue(), 1.0);
    EXPECT_EQ(table->getWrapMode(), ca::OutOfBoundsMode::clip());
    EXPECT_TRUE(table->getOutputSmoothing());
    EXPECT_EQ(table->getRowData(0)->getCell(0)->getValue(), 0.75);
    EXPECT_EQ(table->getRowData(0)->getParent(), table);

    auto* counter = heldOf<ca::IntCounterAtom>(root, "int_counter_atom");
    // The assert guards the dynamic_cast below, which needs an object to work on; the cast reaches
    // IntegerValue's own getValue, which gives the number 3.
    ASSERT_NE(counter->getValue(), nullptr);
    EXPECT_EQ(dynamic_cast<zrv::core::IntegerValue*>(counter->getValue())->getValue(), 3);
}

// An abstract class named in the data is refused as reading goes, never
// by ending the process; creating one directly is the broken contract.
TEST(CommonAtoms, AbstractClassesAreRefusedOnRead)
{
    zrv::common_atoms_test::atomsModel();
    std::vector<ostrel::core::ClassDefinition*> abstract;
    for (const auto& cls : atoms()->getClasses())
        if (cls->isAbstract())
            abstract.push_back(cls.get());
    // Pinning the count keeps the loop from passing without a single class to try, and makes a
    // change in the number of abstract classes show up here.
    ASSERT_EQ(abstract.size(), 14u);
    for (ostrel::core::ClassDefinition* cls : abstract) {
        // The object has id 1 and no members. As an empty object can also be refused for an absent
        // property, as compare_atom is further down, the text of the failure is searched for the
        // word abstract and not just compared with none.
        const std::string failure = readFailure(object(classText(cls), 1, ""));
        EXPECT_NE(failure, "none") << classText(cls);
        EXPECT_NE(failure.find("abstract"), std::string::npos) << failure;
    }
}

// GoogleTest runs suites whose names end in DeathTest before the other suites, so this test keeps
// a suite name of its own; moving it into CommonAtoms would lose that order.
TEST(CommonAtomsDeathTest, AbstractClassesRefuseInstances)
{
    zrv::common_atoms_test::atomsModel();
    std::vector<ostrel::core::ClassDefinition*> classes;
    for (const char* key : {"voice_atom", "polyphonic_voice_atom", "monophonic_voice_atom", "last_voice_atom",
                            "lookup_table_atom", "abstract_fft_atom"})
        classes.push_back(atoms()->findClassByName(key));
    zrv::core_test::expectNoInstances(classes);
}

// Out-of-range bounded integers are refused before they reach a narrow
// field (300 would be held as 44 in the voices' 8 bits), and so are unknown
// enumeration value ids.
TEST(CommonAtoms, ValuesOutsideTheDefinitionsAreRefusedOnRead)
{
    zrv::common_atoms_test::atomsModel();
    struct Case {
        const char* cls;
        const char* members;
        const char* failure;
    };
    // Several limits are tried on both sides: a soft voice limit of 513 is refused and 512
    // accepted, a data size of 65537 refused and 65536 accepted, a buffer length of 600.5 refused
    // and 600.0 accepted, a source domain of 9 unknown and 8 known. The last case has no members
    // at all and is refused for an absent property.
    const std::vector<Case> cases = {
        {"polyphonic_note_voice_atom(350)", R"js("user_requested_voices(10479)" : 300)js", "ValueOutOfRangeException"},
        {"polyphonic_note_voice_atom(350)", R"js("user_requested_voices(10479)" : 0)js", "ValueOutOfRangeException"},
        {"polyphonic_note_voice_atom(350)", R"js("soft_voice_limit(10509)" : 513)js", "ValueOutOfRangeException"},
        {"polyphonic_note_voice_atom(350)",
         R"js("user_requested_voices(10479)" : 64, "soft_voice_limit(10509)" : 512)js", "none"},
        {"multiplexer_atom(1188)", R"js("inputs(4763)" : 100)js", "ValueOutOfRangeException"},
        {"data_array_component(1870)",
         R"js("data(6609)" : { "type" : "float[]", "data" : [] }, "data_size(6613)" : 65537)js",
         "ValueOutOfRangeException"},
        {"data_array_component(1870)",
         R"js("data(6609)" : { "type" : "float[]", "data" : [] }, "data_size(6613)" : 65536)js", "none"},
        {"int_event_atom(359)", R"js("event_value(749)" : -101)js", "ValueOutOfRangeException"},
        {"fft_atom(1847)", R"js("overlap(6570)" : 0.95)js", "ValueOutOfRangeException"},
        {"buffer_writer_atom(364)", R"js("buffer_length(753)" : 600.5)js", "ValueOutOfRangeException"},
        {"buffer_writer_atom(364)", R"js("buffer_length(753)" : 600.0)js", "none"},
        {"discrete_lookup_table_atom(360)", R"js("wrap_mode(747)" : 3)js", "UnknownEnumValueException"},
        {"polyphonic_note_voice_atom(350)", R"js("mono_mode(10481)" : 2)js", "UnknownEnumValueException"},
        {"domain_converter_atom(320)", R"js("source_domain(727)" : 9)js", "UnknownEnumValueException"},
        {"domain_converter_atom(320)", R"js("source_domain(727)" : 8)js", "none"},
        {"compare_atom(340)", "", "MissingPropertyException: "},
    };
    for (const Case& c : cases) {
        const std::string failure = readFailure(object(std::string("zorva_common_atoms.") + c.cls, 1, c.members));
        // Compares just as many characters as the expectation has, so the details after the
        // exception name are free to vary. For ValueOutOfRangeException that is the first 24;
        // substr stops at the end of a shorter text, which then counts as a mismatch.
        EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << c.cls << " " << c.members;
    }
}

// applyData keeps the stored vector when the new one holds the same values
// in order, NaN where both hold NaN and -0 against 0 included; any
// difference replaces it whole.
TEST(CommonAtoms, TheDataArrayAppliesOnlyAChangedArray)
{
    zrv::common_atoms_test::atomsModel();
    const auto data = modeltests::makeAs<ca::DataArrayComponent>(atoms()->getDataArrayComponentClass());
    ASSERT_NE(data, nullptr);
    // Two NaNs with different payload bits. Comparing a NaN with == is false even against itself,
    // so the checks below look at the bits, and the payload tells which of the two arrays is
    // stored.
    const float nanA = std::bit_cast<float>(0x7fc00001u), nanB = std::bit_cast<float>(0x7fc00002u);
    data->applyData({1.0f, nanA, 0.0f});
    // Position by position this array counts as equal to the stored one: 1 and 1, NaN and NaN, -0
    // and 0. The first vector therefore stays, with payload 0x7fc00001 and a positive zero.
    data->applyData({1.0f, nanB, -0.0f});
    ASSERT_EQ(data->getData().size(), 3u);
    EXPECT_EQ(std::bit_cast<uint32_t>(data->getData()[1]), 0x7fc00001u) << "kept";
    EXPECT_FALSE(std::signbit(data->getData()[2])) << "kept";
    // The first three values match the stored ones again, so the fourth is the whole difference.
    // Finding nanB afterwards shows that the vector was replaced and not just extended.
    data->applyData({1.0f, nanB, -0.0f, 4.0f});
    EXPECT_EQ(data->getData().size(), 4u);
    EXPECT_EQ(std::bit_cast<uint32_t>(data->getData()[1]), 0x7fc00002u) << "a longer array replaces it";
    // The length stays at four and only the first value differs. A per-element update would skip
    // the NaN, since two NaNs count as the same; finding nanA in place of nanB shows that all of
    // the new array went in.
    data->applyData({2.0f, nanA, 0.0f, 4.0f});
    EXPECT_EQ(data->getData()[0], 2.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(data->getData()[1]), 0x7fc00001u) << "replaced whole";
}

// --- node messages ----------------------------------------------------------------

class CommonAtomsNodes : public zrv::core_test::documents::NodeFixture {
protected:
    // atomsModel() runs ahead of the base set-up, in the order the other tests use: model first,
    // then anything that reads or makes objects.
    void SetUp() override
    {
        zrv::common_atoms_test::atomsModel();
        NodeFixture::SetUp();
    }

    // Reads one object with id 1 of the given class and hands node on to readObject, which fills
    // it with the recording node; a null node gives an atom without one. The class text is passed
    // without the module name, which is put in front here.
    template <typename T>
    T* atomWithNode(const char* cls, zrv::core_test::documents::RecordingNode** node, const char* members = "")
    {
        return readObject<T>(object(std::string("zorva_common_atoms.") + cls, 1, members), node);
    }
};

using zrv::core_test::documents::RecordingNode;
using zrv::core_test::documents::Seen;

// Type codes as they appear in Seen::types. Enumeration values travel under kInt64, so they have
// no code of their own here.
constexpr int16_t kInt64 = 2, kBool = 3, kDouble = 5;

// Doubles are compared by bit pattern, because Case::value is an int64_t for all message types;
// -2.5, for example, becomes 0xC004000000000000.
int64_t bitsOf(double value) { return std::bit_cast<int64_t>(value); }

// Every forwarded apply posts 0x40000000 + the member id with the new
// value, once per change: a bool, the enumeration value's id as int64, or
// a double.
TEST_F(CommonAtomsNodes, ForwardedAppliesPostTheNewValueOncePerChange)
{
    // One forwarded attribute: the object to read, the apply call to make, and the message
    // expected from it. apply takes an EngineObject so that one table can serve atoms of different
    // classes.
    struct Case {
        const char* cls;
        const char* members;
        std::function<void(zrv::core::EngineObject*)> apply;
        int32_t id;
        int16_t type;
        int64_t value;
    };
    // The message ids can be worked out from the member ids: wrap_mode is 747, which is 0x2EB, so
    // its message is 0x40000000 + 0x2EB = 0x400002EB. Each value must differ from what the object
    // holds after reading, or nothing would be posted; smoothing, for instance, starts as true and
    // is set to false.
    const std::vector<Case> cases = {
        {"buffer_reader_atom(331)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::BufferReaderAtom*>(o)->applyOversample(true); }, 0x4000293D,
         kBool, 1},
        {"buffer_writer_atom(364)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::BufferWriterAtom*>(o)->applyOversample(true); }, 0x4000293E,
         kBool, 1},
        {"buffer_reader_atom(331)", "",
         [](zrv::core::EngineObject* o) {
             dynamic_cast<ca::BufferReaderAtom*>(o)->applyInterpolationMode(ca::InterpolationMode::linear());
         },
         0x40000354, kInt64, 1},
        {"discrete_lookup_table_atom(360)", "",
         [](zrv::core::EngineObject* o) {
             dynamic_cast<ca::LookupTableAtom*>(o)->applyWrapMode(ca::OutOfBoundsMode::wrap());
         },
         0x400002EB, kInt64, 1},
        {"decimal_event_filter_atom(400)", "",
         [](zrv::core::EngineObject* o) {
             dynamic_cast<ca::DecimalEventFilterAtom*>(o)->applyComparison(ca::Comparison::not_less_than_or_equal());
         },
         0x4000034A, kInt64, 9},
        {"decimal_event_filter_atom(400)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::DecimalEventFilterAtom*>(o)->applyComparisonValue(-2.5); },
         0x4000034B, kDouble, bitsOf(-2.5)},
        {"int_to_audio_atom(404)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::IntToAudioAtom*>(o)->applyMultiplier(0.25); }, 0x4000034C,
         kDouble, bitsOf(0.25)},
        {"int_to_audio_atom(404)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::IntToAudioAtom*>(o)->applyOffset(3.0); }, 0x4000034D,
         kDouble, bitsOf(3.0)},
        {"int_to_audio_atom(404)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::IntToAudioAtom*>(o)->applySmoothing(false); }, 0x4000034E,
         kBool, 0},
        {"vibrato_delaytime_modulation_atom(412)", "",
         [](zrv::core::EngineObject* o) {
             dynamic_cast<ca::VibratoDelaytimeModulationAtom*>(o)->applyTimeRangeInSeconds(0.125);
         },
         0x4000035A, kDouble, bitsOf(0.125)},
        {"monophonic_note_voice_atom(402)", "",
         [](zrv::core::EngineObject* o) { dynamic_cast<ca::MonophonicNoteVoiceAtom*>(o)->applyKeytrack(false); },
         0x400003C4, kBool, 0},
    };
    ASSERT_EQ(cases.size(), 11u) << "every forwarded attribute of the module";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls + std::string(" ") + std::to_string(c.id));
        RecordingNode* node = nullptr;
        zrv::core::EngineObject* atom = atomWithNode<zrv::core::EngineObject>(c.cls, &node, c.members);
        ASSERT_NE(atom, nullptr);
        // Both applies run in the same onModel call, ahead of a single block(). The record is
        // taken after that, so one entry for two calls proves that the unchanged second value was
        // held back.
        onModel([&] {
            c.apply(atom);
            c.apply(atom);
        });
        block();
        std::vector<Seen> seen = node->take();
        // Hand-written engine classes may post numbered messages of their own.
        std::erase_if(seen, [](const Seen& s) { return (s.id & 0x40000000) == 0; });
        // An ASSERT, as the checks below index seen[0], which must not happen on an empty vector.
        ASSERT_EQ(seen.size(), 1u) << "the second, unchanged value forwards nothing";
        EXPECT_EQ(seen[0].id, c.id);
        EXPECT_EQ(seen[0].count, 1);
        EXPECT_EQ(seen[0].types[0], c.type);
        EXPECT_EQ(seen[0].values[0], c.value);
    }
}

// Without a node the value is only stored; the applies of members that are
// not forwarded post nothing of their own while the engine classes are
// generated.
TEST_F(CommonAtomsNodes, NothingIsPostedWithoutANodeOrForAMemberThatIsNotForwarded)
{
    // The null second argument makes this the atom without a node; its applies have to work on the
    // stored values alone.
    auto* lonely = atomWithNode<ca::BufferReaderAtom>("buffer_reader_atom(331)", nullptr);
    RecordingNode* node = nullptr;
    auto* writer = atomWithNode<ca::BufferWriterAtom>("buffer_writer_atom(364)", &node);
    ASSERT_NE(lonely, nullptr);
    ASSERT_NE(writer, nullptr);
    onModel([&] {
        lonely->applyOversample(true);
        lonely->applyInterpolationMode(ca::InterpolationMode::nearest());
        // Moves the length away from its default of 1.0, so there is a real change that could have
        // been posted.
        writer->applyBufferLength(2.0);
    });
    block();
    // Here the record is checked unfiltered, so a message without bit 0x40000000 would fail the
    // test too.
    EXPECT_TRUE(node->take().empty());
    // The members are read back inside onModel, like the applies that set them, and show that the
    // values were stored although no message was recorded.
    onModel([&] {
        EXPECT_TRUE(lonely->getOversample());
        EXPECT_EQ(lonely->getInterpolationMode(), ca::InterpolationMode::nearest());
        EXPECT_EQ(writer->getBufferLength(), 2.0);
    });
}

} // namespace
