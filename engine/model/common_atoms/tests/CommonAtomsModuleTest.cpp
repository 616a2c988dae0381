// Registration of the common-atoms model: registerCommonAtomsModule, the
// module's used modules, and its registry held against the schema's own
// statement and against a listing typed from the class index (order, key,
// id, superclass, abstract; then the enumerations), with the members of
// four classes in their wire order. Each test builds and releases a model
// of its own.

#include "zorva_common_atomsFacts.h"

#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/model/common_atoms/channel/MultiplexerAtom.h"
#include "engine/model/common_atoms/data/DataArrayComponent.h"
#include "engine/model/common_atoms/math/CompareAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "tresk/TreskModule.h"
#include "zorva_common_atoms/BufferReaderAtomClass.h"
#include "zorva_common_atoms/CompareAtomClass.h"
#include "zorva_common_atoms/DataArrayComponentClass.h"
#include "zorva_common_atoms/LookupTableAtomClass.h"
#include "zorva_common_atoms/MultiplexerAtomClass.h"
#include "zorva_common_atoms/PolyphonicNoteVoiceAtomClass.h"
#include "zorva_common_atoms/ProcessingDelayPlaceholderComponentClass.h"
#include "zorva_common_atoms/TreskAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ClassDefinition;
using ostrel::core::Model;
using zrv::common_atoms::ZorvaCommonAtomsModule;

// Builds a fresh model and registers the module into it. The returned handle is what keeps the
// registration alive: the static instance() of the module is set while such a model exists and is
// null again once the model is gone. Callers that go on to use instance() must therefore hold the
// result in a named local.
SmartPtr<Model> registeredModel()
{
    // Held by a smart pointer from the moment it is created, so the model is released even if
    // registration throws. Returning the pointer by value hands the caller a share in the same
    // model, not a second one.
    const SmartPtr<Model> model(new Model());
    zrv::common_atoms::registerCommonAtomsModule(*model);
    return model;
}

// Checks one registration in detail, then repeats it on the same model to show that the second
// call adds nothing.
TEST(RegisterCommonAtomsModule, RegistersOnceAfterTheCoreModulesAndTresk)
{
    const SmartPtr<Model> model = registeredModel();
    // A raw pointer that owns nothing. It stays good only as long as the model above does, and it
    // is kept here to be compared with the instance after the second registration.
    ZorvaCommonAtomsModule* atoms = ZorvaCommonAtomsModule::instance();
    ASSERT_NE(atoms, nullptr);
    // The order matters as well as the set: a module has to follow those it builds on, since its
    // classes name superclasses from them. The atoms derive from zorva_core classes, so they come
    // last.
    EXPECT_EQ(modeltests::moduleKeys(*model),
              (std::vector<std::string>{"core", "zorva_core_enums", "zorva_core", "tresk", "zorva_common_atoms"}));
    // Two runtime classes, 453 core classes, 4 of tresk and 147 of the atoms;
    // 62 and 16 enumerations.
    EXPECT_EQ(model->getClassCount(), 606u);
    EXPECT_EQ(model->getEnumCount(), 78u);
    // These are the direct imports, two of the four modules registered ahead of the atoms. The
    // other two, core and zorva_core_enums, are in the model but are not expected in this list.
    const auto& imported = atoms->getImportedModules();
    ASSERT_EQ(imported.size(), 2u);
    // Compared by address, so the import has to be the very module object registered in this model
    // and not merely one with the same key.
    EXPECT_EQ(imported[0].get(), zrv::core::ZorvaCoreModule::instance());
    EXPECT_EQ(imported[1].get(), tresk::TreskModule::instance());

    // The second call on a model that already holds the module must leave it as it is: the same
    // instance, still five modules and still 606 classes. If it registered again, the counts would
    // grow or the instance would change, and pointers such as atoms would no longer match.
    zrv::common_atoms::registerCommonAtomsModule(*model);
    EXPECT_EQ(ZorvaCommonAtomsModule::instance(), atoms);
    EXPECT_EQ(model->getModuleCount(), 5u);
    EXPECT_EQ(model->getClassCount(), 606u);
}

TEST(RegisterCommonAtomsModule, ReleasingTheModelClearsTheInstance)
{
    // The result is dropped on purpose. The temporary handle is destroyed at the end of this
    // statement, taking the model with it, so the next lines already run without one. Storing the
    // result in a local would keep the model alive and make both expectations fail.
    registeredModel();
    EXPECT_EQ(ZorvaCommonAtomsModule::instance(), nullptr);
    // The modules registered along the way have to be cleared too. An instance left over from one
    // test would otherwise be a dangling pointer in the next.
    EXPECT_EQ(zrv::core::ZorvaCoreModule::instance(), nullptr);
}

TEST(CommonAtomsClassList, EveryClassIsRegisteredAsTheSchemaStatesIt)
{
    const SmartPtr<Model> model = registeredModel();
    ZorvaCommonAtomsModule* atoms = ZorvaCommonAtomsModule::instance();
    // The 147 is also part of the 606 expected twice in the registration test, and classIndex has
    // one entry for each of these classes. Adding or removing a class means changing all of them
    // together.
    ASSERT_EQ(atoms->getClasses().size(), 147u);
    EXPECT_EQ(modeltests::expectClassesAsStated(*atoms, *model, schema_facts::zorva_common_atoms::classes()), 14);
}

// The class index as the model's tables give it, typed apart from the
// schema: registration order, key, class id, superclass ("" for the
// runtime's model-object class) and whether the class is abstract; then the
// enumerations, registered after the classes.
struct IndexEntry {
    // The bare key, without the module prefix. The tests add "zorva_common_atoms." themselves
    // where a qualified name is needed.
    const char* key;
    int32_t id;
    // Unlike key, this is a qualified name, because a superclass may belong to zorva_core or to
    // this module. It is empty for just two entries, lookup_table_cell and lookup_table_row.
    const char* superclass;
    bool abstract;
};

// The table is a function-local static, built on the first call and shared by later ones.
// Returning it by reference lets the test index it inside its loop without copying 147 entries
// each time.
const std::vector<IndexEntry>& classIndex()
{
    // The position of an entry is part of what is tested, so the rows must not be sorted. They
    // follow neither id nor inheritance: last_voice_int_event_atom stands third, while its
    // superclass last_voice_atom stands fifth. Fourteen entries are abstract.
    static const std::vector<IndexEntry> index = {
        {"int_delay_compensation_atom", 2016, "zorva_core.atom", false},
        {"svf_filter_atom", 578, "zorva_core.atom", false},
        {"last_voice_int_event_atom", 2076, "zorva_common_atoms.last_voice_atom", false},
        {"max_atom", 352, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"last_voice_atom", 2078, "zorva_core.component_with_channel_count", true},
        {"note_delay_compensation_atom", 1435, "zorva_core.atom", false},
        {"sine_atom", 375, "zorva_common_atoms.identical_ports_atom", false},
        {"vibrato_delaytime_modulation_atom", 412, "zorva_core.atom", false},
        {"bipolar_toggleable_decimal_value_atom", 1763, "zorva_core.decimal_value_atom", false},
        {"held_impulse_atom", 405, "zorva_core.atom", false},
        {"feedback_compressor_atom", 547, "zorva_core.atom", false},
        {"clock_atom", 1171, "zorva_core.atom", false},
        {"continuous_lookup_table_atom", 371, "zorva_common_atoms.lookup_table_atom", false},
        {"event_switch_atom", 321, "zorva_core.atom", false},
        {"arpeggiator_atom", 1232, "zorva_core.atom", false},
        {"pulse_oscillator_atom", 366, "zorva_core.atom", false},
        {"low_or_high_cut_atom", 601, "zorva_core.atom", true},
        {"last_voice_audio_atom", 2077, "zorva_common_atoms.last_voice_atom", false},
        {"phasemod_oscillator_atom", 396, "zorva_core.atom", false},
        {"allpass_filter_atom", 363, "zorva_core.atom", false},
        {"string_panel_value", 1754, "zorva_common_atoms.panel_value", false},
        {"mix_atom", 301, "zorva_core.atom", false},
        {"polyphonic_note_voice_atom", 350, "zorva_common_atoms.polyphonic_voice_atom", false},
        {"nameable_modulation_source_atom", 1929, "zorva_core.modulation_source_atom", false},
        {"polyphonic_voice_atom", 334, "zorva_common_atoms.voice_atom", true},
        {"fft_atom", 1847, "zorva_common_atoms.abstract_fft_atom", false},
        {"user_configurable_processing_delay_placeholder_component", 1438,
         "zorva_common_atoms.processing_delay_placeholder_component", false},
        {"diatonic_note_transpose_atom", 1159, "zorva_core.atom", false},
        {"audio_delay_atom", 339, "zorva_core.atom", false},
        {"sine_oscillator_atom", 324, "zorva_core.atom", false},
        {"biquad_filter_atom", 353, "zorva_core.atom", false},
        {"bool_delay_compensation_atom", 2017, "zorva_core.atom", false},
        {"velocity_amp_multiplier_atom", 471, "zorva_core.atom", false},
        {"monophonic_voice_atom", 408, "zorva_common_atoms.voice_atom", true},
        {"transport_component", 1839, "zorva_core.component", false},
        {"constant_value_atom", 314, "zorva_common_atoms.constant_atom", false},
        {"audio_switcher_atom", 401, "zorva_core.atom", false},
        {"triangle_lfo_atom", 307, "zorva_core.atom", false},
        {"limiter_gain_computer_atom", 566, "zorva_core.atom", false},
        {"pitch_class_mapping_atom", 1153, "zorva_core.atom", false},
        {"amp_and_pan_atom", 431, "zorva_core.atom", false},
        {"boolean_panel_value", 1751, "zorva_common_atoms.panel_value", false},
        {"sampler_resource_preview_session", 1538, "zorva_core.preview_session", false},
        {"note_to_mpe_midi_component", 3391, "zorva_core.component", false},
        {"surge_classic_oscillator_atom", 491, "zorva_core.atom", false},
        {"divide_atom", 1634, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"transfer_function_atom", 333, "zorva_core.atom", true},
        {"stereo_width_atom", 297, "zorva_core.atom", false},
        {"add_atom", 337, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"phasemod_oscillator_bank_atom", 778, "zorva_core.atom", false},
        {"constant_multiply_atom", 303, "zorva_common_atoms.constant_atom", false},
        {"int_event_atom", 359, "zorva_core.atom", false},
        {"scalar_capable_two_op_atom", 690, "zorva_core.atom", true},
        {"indexed_lookup_table_atom", 344, "zorva_common_atoms.lookup_table_atom", false},
        {"reciprocal_atom", 1633, "zorva_core.atom", false},
        {"bool_and_atom", 1238, "zorva_core.atom", false},
        {"processing_delay_placeholder_component", 1437, "zorva_core.component", false},
        {"moving_average_filter_atom", 565, "zorva_core.atom", false},
        {"pan_atom", 369, "zorva_core.atom", false},
        {"domain_converter_atom", 320, "zorva_core.atom", false},
        {"min_atom", 348, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"interleave_atom", 306, "zorva_core.atom", false},
        {"decimal_event_filter_atom", 400, "zorva_core.atom", false},
        {"analog_adsr_atom", 372, "zorva_core.atom", false},
        {"linear_to_ranged_log_atom", 325, "zorva_core.atom", false},
        {"select_atom", 347, "zorva_common_atoms.identical_ports_atom", false},
        {"panel_value", 1752, "zorva_common_atoms.panel_only_component", true},
        {"note_generator_atom", 1236, "zorva_core.atom", false},
        {"multimode_filter_atom", 312, "zorva_core.atom", false},
        {"biquad_coefficient_atom", 365, "zorva_core.atom", false},
        {"ahdsr_atom", 466, "zorva_core.atom", false},
        {"beattime_to_time_atom", 327, "zorva_core.atom", false},
        {"sample_player_atom", 330, "zorva_core.atom", false},
        {"note_trigger_atom", 1146, "zorva_core.atom", false},
        {"multiply_add_atom", 304, "zorva_core.atom", false},
        {"lookup_table_atom", 342, "zorva_core.atom", true},
        {"bend_curve_atom", 542, "zorva_core.atom", false},
        {"monophonic_note_voice_atom", 402, "zorva_common_atoms.monophonic_voice_atom", false},
        {"buffer_reader_atom", 331, "zorva_core.atom", false},
        {"impulse_atom", 355, "zorva_core.atom", false},
        {"tanh_atom", 345, "zorva_common_atoms.identical_ports_atom", false},
        {"voice_atom", 403, "zorva_core.atom", true},
        {"noise_atom", 294, "zorva_core.atom", false},
        {"int_to_bool_atom", 769, "zorva_core.atom", false},
        {"subtract_atom", 343, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"mute_atom", 395, "zorva_core.atom", false},
        {"lfo_atom", 410, "zorva_core.atom", false},
        {"lookup_table_cell", 338, "", false},
        {"constant_atom", 362, "zorva_core.atom", true},
        {"panel_only_component", 328, "zorva_core.component", true},
        {"gate_detector_atom", 1235, "zorva_core.atom", false},
        {"abstract_fft_atom", 1848, "zorva_core.atom", true},
        {"exponential_atom", 357, "zorva_common_atoms.identical_ports_atom", false},
        {"envelope_follower_atom", 300, "zorva_core.atom", false},
        {"int_to_audio_atom", 404, "zorva_core.atom", false},
        {"moog_lpf_atom", 356, "zorva_core.atom", false},
        {"logarithm_atom", 310, "zorva_common_atoms.identical_ports_atom", false},
        {"delay_compensation_atom", 1371, "zorva_core.atom", false},
        {"constant_add_atom", 308, "zorva_common_atoms.constant_atom", false},
        {"key_to_frequency_atom", 317, "zorva_core.atom", false},
        {"buffer_writer_atom", 364, "zorva_core.shared_resource_atom", false},
        {"slew_rate_atom", 316, "zorva_core.atom", false},
        {"exponential_decay_atom", 398, "zorva_core.atom", false},
        {"constant_boolean_value_atom", 635, "zorva_core.atom", false},
        {"multiplexer_atom", 1188, "zorva_core.atom", false},
        {"note_event_to_decimal_event_atom", 787, "zorva_core.atom", false},
        {"note_pitch_atom", 1158, "zorva_core.atom", false},
        {"step_sequencer_atom", 1170, "zorva_core.atom", false},
        {"deinterleave_atom", 368, "zorva_core.atom", false},
        {"ifft_atom", 1849, "zorva_common_atoms.abstract_fft_atom", false},
        {"audio_voice_sum_atom", 3469, "zorva_core.atom", false},
        {"compare_atom", 340, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"dynamics_gain_computer_atom", 335, "zorva_common_atoms.gain_computer_atom", false},
        {"button_boolean_value_atom", 3380, "zorva_core.boolean_value_atom", false},
        {"limit_range_atom", 311, "zorva_common_atoms.identical_ports_atom", false},
        {"pitch_bend_input_atom", 322, "zorva_core.atom", false},
        {"sampler_resource_component", 529, "zorva_core.component", false},
        {"not_atom", 341, "zorva_common_atoms.identical_ports_atom", false},
        {"data_array_component", 1870, "zorva_core.component", false},
        {"event_repeater_atom", 414, "zorva_core.atom", false},
        {"high_cut_atom", 600, "zorva_common_atoms.low_or_high_cut_atom", false},
        {"note_processing_delay_placeholder_component", 2050,
         "zorva_common_atoms.processing_delay_placeholder_component", false},
        {"note_range_filter_atom", 407, "zorva_core.atom", false},
        {"int_counter_atom", 326, "zorva_core.atom", false},
        {"multiply_atom", 367, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"tresk_atom", 1721, "zorva_core.atom", false},
        {"nested_allpass_filter_atom", 336, "zorva_core.atom", false},
        {"audio_voice_combiner_atom", 313, "zorva_core.atom", false},
        {"moving_maximum_filter_atom", 567, "zorva_core.atom", false},
        {"xor_atom", 299, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"abs_atom", 319, "zorva_common_atoms.identical_ports_atom", false},
        {"constant_integer_value_atom", 298, "zorva_core.atom", false},
        {"sine_resonator_atom", 413, "zorva_core.atom", false},
        {"or_atom", 349, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"multiphase_lfo_atom", 406, "zorva_core.atom", false},
        {"gate_gain_computer_atom", 332, "zorva_common_atoms.gain_computer_atom", false},
        {"frequency_shifter_atom", 409, "zorva_core.atom", false},
        {"bool_or_atom", 1239, "zorva_core.atom", false},
        {"discrete_lookup_table_atom", 360, "zorva_common_atoms.lookup_table_atom", false},
        {"fixed_delay_atom", 564, "zorva_core.atom", false},
        {"identical_ports_atom", 346, "zorva_core.atom", true},
        {"gain_detector_atom", 545, "zorva_core.atom", false},
        {"gain_computer_atom", 323, "zorva_common_atoms.transfer_function_atom", true},
        {"timer_atom", 358, "zorva_core.atom", false},
        {"low_cut_atom", 599, "zorva_common_atoms.low_or_high_cut_atom", false},
        {"and_atom", 354, "zorva_common_atoms.scalar_capable_two_op_atom", false},
        {"lookup_table_row", 318, "", false},
    };
    return index;
}

// Walks the registered classes and the typed index side by side, then does the same for the
// enumerations. One class inserted in the middle shifts everything after it, so the first failing
// trace is the one to look at.
TEST(CommonAtomsClassList, TheRegistryListsTheClassesThenTheEnumerationsAsTheIndexDoes)
{
    const SmartPtr<Model> model = registeredModel();
    ZorvaCommonAtomsModule* atoms = ZorvaCommonAtomsModule::instance();
    const auto& classes = atoms->getClasses();
    // Has to stop the test, not just report: the loop runs over the registered classes and uses
    // the same position in the index, which would be read past its end if the index were shorter.
    ASSERT_EQ(classes.size(), classIndex().size());
    for (size_t i = 0; i < classes.size(); ++i) {
        const IndexEntry& entry = classIndex()[i];
        // The position is given counting from one, so a failure in the first row reads "1
        // int_delay_compensation_atom".
        SCOPED_TRACE(std::to_string(i + 1) + " " + entry.key);
        ClassDefinition* cls = classes[i].get();
        EXPECT_EQ(cls->getName().toStdString(), entry.key);
        EXPECT_EQ(cls->getClassId(), entry.id);
        EXPECT_EQ(cls->isAbstract(), entry.abstract);
        // An empty superclass stands for the class that the runtime's own core module supplies.
        // That one is compared by address, the others by qualified name.
        if (entry.superclass[0] == '\0')
            EXPECT_EQ(cls->getSuperclass(), model->getCoreModule()->getObjectClass());
        else
            EXPECT_EQ(modeltests::qualifiedName(cls->getSuperclass()), entry.superclass);
        // Both lookups must lead back to the object found at this position. This also catches a
        // repeated id or key: a lookup can return only one of two classes that share it, so the
        // entry of the other would fail.
        EXPECT_EQ(atoms->findClassById(entry.id), cls);
        EXPECT_EQ(model->findClassByQualifiedName(std::string("zorva_common_atoms.") + entry.key), cls);
    }

    // A local type, as only the table below uses it. Enumerations need no more than key and id
    // here; their values are not looked at in this test.
    struct EnumEntry {
        const char* key;
        int32_t id;
    };
    // Laid out two to a line to save space, but the order runs left to right and then down:
    // interpolation_mode, svf_filter_resonance_mode, comparison, buffer_writer_mode and so on. As
    // with the classes, position counts and the ids are not ascending.
    const std::vector<EnumEntry> enums = {
        {"interpolation_mode", 970}, {"svf_filter_resonance_mode", 982},
        {"comparison", 975},         {"buffer_writer_mode", 971},
        {"polyphony_mode", 980},     {"mix_mode", 973},
        {"dynamics_domain", 972},    {"placeholder_delay_unit", 1439},
        {"out_of_bounds_mode", 969}, {"buffer_reader_mode", 977},
        {"noise_color", 983},        {"svf_filter_nonlinearity", 981},
        {"mono_mode", 3495},         {"arpeggiator_mode", 1233},
        {"biquad_filter_type", 976}, {"lfo_shape", 978},
    };
    const auto& registered = atoms->getEnums();
    // As with the classes, a difference in size ends the test before the loop reads the registered
    // list by the positions of the typed one.
    ASSERT_EQ(registered.size(), enums.size());
    for (size_t i = 0; i < enums.size(); ++i) {
        SCOPED_TRACE(enums[i].key);
        EXPECT_EQ(registered[i]->getName().toStdString(), enums[i].key);
        EXPECT_EQ(registered[i]->getEnumId(), enums[i].id);
    }
}

// A subclass list follows the registration order of the first pass.
TEST(CommonAtomsClassList, SubclassesAreListedInRegistrationOrder)
{
    const SmartPtr<Model> model = registeredModel();
    // Returns the qualified names of the classes listed directly under the given one, in the order
    // the registry holds them. It captures the model by reference, so it must not outlive this
    // test.
    const auto keysBelow = [&](const char* key) {
        std::vector<std::string> keys;
        for (ClassDefinition* c : model->findClassByQualifiedName(key)->getSubclasses())
            keys.push_back(modeltests::qualifiedName(c));
        return keys;
    };
    // These two tell registration order from id order: high_cut_atom has id 600 and low_cut_atom
    // 599, yet high_cut_atom is registered first and so is listed first.
    EXPECT_EQ(keysBelow("zorva_common_atoms.low_or_high_cut_atom"),
              (std::vector<std::string>{"zorva_common_atoms.high_cut_atom", "zorva_common_atoms.low_cut_atom"}));
    // The first of these subclasses is registered before last_voice_atom itself and the second
    // after it. Both must appear in the list, so linking a subclass may not depend on its
    // superclass having come earlier.
    EXPECT_EQ(keysBelow("zorva_common_atoms.last_voice_atom"),
              (std::vector<std::string>{"zorva_common_atoms.last_voice_int_event_atom",
                                        "zorva_common_atoms.last_voice_audio_atom"}));
    // A class that nothing derives from gives an empty list.
    EXPECT_EQ(keysBelow("zorva_common_atoms.lookup_table_row"), std::vector<std::string>{});
}

// ---- members ---------------------------------------------------------------------

// One own property as the class tables give it: key, id, kind, optional flag
// and, for a numeric attribute, its default and bounds ("-" where the
// definition holds none).
struct MemberEntry {
    // Property names are bare, since the owning class is already known from the call that passes
    // the table.
    const char* key;
    int32_t id;
    // Must be spelled exactly as kindOf returns it, for example "int32", "enum mono_mode" or "one
    // zorva_core.decimal_value_atom". Enumerations are given by bare name, relationship targets by
    // qualified name.
    const char* kind;
    bool optional;
    // The three texts default to "-", so entries for bools, strings, enumerations and
    // relationships can end after the optional flag. They are compared only for numeric
    // attributes. There, leaving them out is itself a statement: the definition must hold no such
    // number.
    const char* defaultValue = "-";
    const char* minimum = "-";
    const char* maximum = "-";
};

// Turns the runtime type of a property definition into the text used in MemberEntry, by trying one
// cast after another. A kind without a branch gives "other", which no table here contains, so a
// table that covers such a member needs a new branch first.
std::string kindOf(ostrel::core::PropertyDefinition* p)
{
    if (dynamic_cast<ostrel::core::Int32AttributeDefinition*>(p))
        return "int32";
    if (dynamic_cast<ostrel::core::DoubleAttributeDefinition*>(p))
        return "double";
    if (dynamic_cast<ostrel::core::BoolAttributeDefinition*>(p))
        return "bool";
    if (dynamic_cast<ostrel::core::StringAttributeDefinition*>(p))
        return "string";
    // Only the enumeration's own name is returned, not its module. This is how
    // voice_retrigger_mode and voice_priority can appear in the tables below although neither is
    // among this module's sixteen enumerations.
    if (auto* e = dynamic_cast<ostrel::core::EnumAttributeDefinition*>(p))
        return "enum " + e->getEnumDefinition()->getName().toStdString();
    // For relationships the text joins the multiplicity with the target class, so that a wrong
    // target fails the same comparison as a wrong multiplicity. For row_data it is "many
    // zorva_common_atoms.lookup_table_row".
    if (auto* r = dynamic_cast<ostrel::core::OneToManyRelationshipDefinition*>(p))
        return "many " + modeltests::qualifiedName(r->getTargetClass());
    if (auto* r = dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(p))
        return "one " + modeltests::qualifiedName(r->getTargetClass());
    return "other";
}

// A missing number becomes "-", the same mark that MemberEntry uses by default. Numbers are
// compared as text, so the tables must use the spelling toString gives: a double default is
// written "0.0", not "0".
std::string numberText(base::core::Number* n) { return n == nullptr ? "-" : n->toString().toStdString(); }

// Splits the property list of a class into the superclass's part at the front and the class's own
// part at the end, and checks both. The table must name all own members in order. An ASSERT in
// here leaves only this helper, and the calling test goes on with its next class.
void expectOwnMembers(ClassDefinition* cls, const std::vector<MemberEntry>& expected)
{
    SCOPED_TRACE(cls->getName().toStdString());
    const auto& properties = cls->getProperties();
    // Guards the subtraction below. Both sizes are unsigned, so a list shorter than the table
    // would wrap around to a huge start index and the loop would read far outside the list.
    ASSERT_GE(properties.size(), expected.size());
    // Index of the first own property, counted back from the end. With 12 entries expected and,
    // say, 20 properties in all, the own ones would start at index 8 and the first 8 would have to
    // be inherited.
    const size_t first = properties.size() - expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        const MemberEntry& e = expected[i];
        ostrel::core::PropertyDefinition* p = properties[first + i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(p->getName().toStdString(), e.key);
        EXPECT_EQ(p->getMemberId(), e.id);
        EXPECT_EQ(kindOf(p), e.kind);
        EXPECT_EQ(p->isOptional(), e.optional);
        // Only numeric attributes carry a default and bounds that can be compared here. For other
        // kinds the cast gives null and the three texts of the entry are ignored, so a default
        // written there would not be checked.
        if (auto* numeric = dynamic_cast<ostrel::core::NumericAttributeDefinition*>(p)) {
            EXPECT_EQ(numberText(numeric->getDefaultValue()), e.defaultValue);
            EXPECT_EQ(numberText(numeric->getMinimum()), e.minimum);
            EXPECT_EQ(numberText(numeric->getMaximum()), e.maximum);
        }
    }
    // What comes before is the superclass's.
    const auto& inherited = cls->getSuperclass()->getProperties();
    // This makes the table complete, not just correct. If the class gained an own member that the
    // table lacks, first would be one larger than the superclass's count and the check would fail
    // here. It also keeps the loop below within the inherited list.
    ASSERT_EQ(inherited.size(), first);
    for (size_t i = 0; i < first; ++i) {
        // Inherited members are compared by name and id only; their kinds and bounds belong to the
        // superclass's own table.
        EXPECT_EQ(properties[i]->getName(), inherited[i]->getName());
        EXPECT_EQ(properties[i]->getMemberId(), inherited[i]->getMemberId());
    }
}

TEST(CommonAtomsMembers, FourClassesHoldTheirTablesMembersInWireOrder)
{
    // The model is not used again below, but it has to stay in scope: atoms and the class
    // definitions reached through it belong to this registration.
    const SmartPtr<Model> model = registeredModel();
    ZorvaCommonAtomsModule* atoms = ZorvaCommonAtomsModule::instance();
    // The expected order is not the order of the ids: soft_voice_limit (10509) comes between 10479
    // and 10480. Sorting the table by id would break the test. The integer ranges listed here are
    // the ones the field-width test further down builds on.
    expectOwnMembers(atoms->getPolyphonicNoteVoiceAtomClass(),
                     {
                         {"user_requested_voices", 10479, "int32", true, "1", "1", "64"},
                         {"soft_voice_limit", 10509, "int32", true, "1", "1", "512"},
                         {"voice_stacking", 10480, "int32", true, "1", "1", "5"},
                         {"mono_mode", 10481, "enum mono_mode", true},
                         {"glide_time", 10493, "one zorva_core.decimal_value_atom", true},
                         {"legato_glide", 10494, "bool", true},
                         {"steal_same_key", 10484, "bool", true},
                         {"steal_fade_time", 10485, "int32", true, "10", "0", "1000"},
                         {"retrigger_mode", 10486, "enum voice_retrigger_mode", true},
                         {"voice_priority", 10512, "enum voice_priority", true},
                         {"voice_stack_spread", 10487, "one zorva_core.modulation_source_atom", true},
                         {"engine_shared_memory_helper", 10511, "one zorva_core.engine_shared_memory_helper", true},
                     });
    // This class is abstract, but its definition can be inspected like any other. Its members are
    // inherited by the continuous, indexed and discrete tables. The entries for min_value and
    // max_value stop after the default, so both must be without bounds.
    expectOwnMembers(atoms->getLookupTableAtomClass(),
                     {
                         {"column_count", 742, "int32", false, "3", "1", "32"},
                         {"row_count", 743, "int32", false, "3", "1", "32"},
                         {"row_data", 744, "many zorva_common_atoms.lookup_table_row", false},
                         {"min_value", 745, "double", false, "0.0", "-", "-"},
                         {"max_value", 746, "double", false, "1.0", "-", "-"},
                         {"wrap_mode", 747, "enum out_of_bounds_mode", false},
                     });
    // The ids jump here too: 9822 stands before 852. No entry is numeric, so only key, id, kind
    // and optional flag are compared.
    expectOwnMembers(atoms->getBufferReaderAtomClass(),
                     {
                         {"mode", 732, "enum buffer_reader_mode", false},
                         {"buffer", 733, "one zorva_common_atoms.buffer_writer_atom", false},
                         {"time_is_scalar", 9822, "bool", false},
                         {"interpolation_mode", 852, "enum interpolation_mode", false},
                         {"oversample", 10557, "bool", false},
                     });
    expectOwnMembers(atoms->getTreskAtomClass(), {
                                                     {"compiler_cache_entry_path", 6314, "string", true},
                                                     {"ready_for_engine", 10104, "bool", true},
                                                     {"is_compiling_on_engine", 10393, "bool", true},
                                                 });

    // The operations, with their parameters.
    const auto operationsOf = [](ClassDefinition* cls) {
        // Gives one line for each operation: name, id, then the parameter names, separated by
        // spaces. The finished_compiling_on_engine operation with its two parameters becomes
        // "finished_compiling_on_engine 10396 result reason".
        std::vector<std::string> text;
        for (ostrel::core::OperationDefinition* op : cls->getOperations()) {
            std::string line = op->getName().toStdString() + " " + std::to_string(op->getMemberId());
            for (const auto& param : op->getParameters())
                line += " " + param->getName().toStdString();
            text.push_back(line);
        }
        return text;
    };
    // The whole list is compared, so an additional operation, a changed order or a renamed
    // parameter fails as well as a missing one.
    EXPECT_EQ(operationsOf(atoms->getTreskAtomClass()),
              (std::vector<std::string>{"started_compiling_on_engine 10395",
                                        "finished_compiling_on_engine 10396 result reason"}));
    EXPECT_EQ(operationsOf(atoms->getLookupTableAtomClass()), (std::vector<std::string>{"update_table_on_engine 748"}));
    EXPECT_EQ(operationsOf(atoms->getProcessingDelayPlaceholderComponentClass()),
              (std::vector<std::string>{"set_latency_from_engine 7159 frames"}));
}

// Every attribute takes the user interface's changes and reports the
// engine's; so does every relationship but the two shared-memory helpers,
// which the engine only reads.
TEST(CommonAtomsMembers, EveryMemberIsAppliedAndReportedButTheHelpers)
{
    // Not referred to again, yet needed: without this local the model would be released at once
    // and instance() in the loop below would return null.
    const SmartPtr<Model> model = registeredModel();
    // Collects the relationships that refuse changes as "class.member", in registration order.
    // Comparing the list at the end catches both a helper that starts accepting changes and
    // another relationship that stops doing so.
    std::vector<std::string> fixed;
    int attributes = 0, relationships = 0;
    for (const auto& cls : ZorvaCommonAtomsModule::instance()->getClasses()) {
        for (ostrel::core::AttributeDefinition* a : cls->getAttributes()) {
            // Skips what a class inherits, so each member is counted once, at the class that
            // declares it: column_count counts for lookup_table_atom and not again for the tables
            // derived from it. Members declared by zorva_core classes are left out altogether.
            if (a->getOwnerClass() != cls.get())
                continue;
            ++attributes;
            EXPECT_TRUE(a->acceptsChanges()) << a->getName().toStdString();
            EXPECT_TRUE(a->isSettable()) << a->getName().toStdString();
        }
        for (ostrel::core::RelationshipDefinition* r : cls->getRelationships()) {
            if (r->getOwnerClass() != cls.get())
                continue;
            ++relationships;
            if (!r->acceptsChanges())
                fixed.push_back(cls->getName().toStdString() + "." + r->getName().toStdString());
        }
    }
    // The totals keep the loops honest. Were the lists empty or the owner filter to skip too much,
    // the expectations inside the loops would pass without having checked anything. A new member
    // in the schema changes one of these two numbers.
    EXPECT_EQ(attributes, 105);
    EXPECT_EQ(relationships, 12);
    EXPECT_EQ(fixed, (std::vector<std::string>{"polyphonic_note_voice_atom.engine_shared_memory_helper",
                                               "transfer_function_atom.engine_analysis_helper"}));
}

// The fields follow the ranges: a raw store keeps only the field's low bits
// (so a range check must come before it), while data_size holds all 32.
TEST(CommonAtomsMembers, BoundedIntegersAreHeldInTheNarrowestFieldOfTheirRange)
{
    const SmartPtr<Model> model = registeredModel();
    ZorvaCommonAtomsModule* atoms = ZorvaCommonAtomsModule::instance();
    // Declared after the model, so it is destroyed before it and never outlives the class
    // definition it was made from. The same holds for the two objects below.
    const auto voice =
        modeltests::makeAs<zrv::common_atoms::PolyphonicNoteVoiceAtom>(atoms->getPolyphonicNoteVoiceAtomClass());
    ASSERT_NE(voice, nullptr);
    // Each value is out of range and chosen so that the lost high bits show: 300 - 256 = 44, 70000
    // - 65536 = 4464, 261 - 256 = 5 and 66536 - 65536 = 1000. Three of the results, 44, 5 and
    // 1000, lie inside their member's range, so a check made after the store could not notice the
    // error.
    voice->setUserRequestedVoicesRaw(300);
    voice->setSoftVoiceLimitRaw(70000);
    voice->setVoiceStackingRaw(261);
    voice->setStealFadeTimeRaw(66536);
    EXPECT_EQ(voice->getUserRequestedVoices(), 44) << "8 bits";
    EXPECT_EQ(voice->getSoftVoiceLimit(), 4464) << "16 bits";
    EXPECT_EQ(voice->getVoiceStacking(), 5) << "8 bits";
    EXPECT_EQ(voice->getStealFadeTime(), 1000) << "16 bits";
    // The upper ends of the ranges must survive unchanged. The 512 also shows why this field needs
    // 16 bits: in 8 bits it would be held as 0.
    voice->setUserRequestedVoicesRaw(64);
    voice->setSoftVoiceLimitRaw(512);
    EXPECT_EQ(voice->getUserRequestedVoices(), 64);
    EXPECT_EQ(voice->getSoftVoiceLimit(), 512);

    const auto mux = modeltests::makeAs<zrv::common_atoms::MultiplexerAtom>(atoms->getMultiplexerAtomClass());
    ASSERT_NE(mux, nullptr);
    // Same reckoning for an 8-bit field: 355 - 256 = 99.
    mux->setInputsRaw(355);
    EXPECT_EQ(mux->getInputs(), 99) << "8 bits";
    const auto data = modeltests::makeAs<zrv::common_atoms::DataArrayComponent>(atoms->getDataArrayComponentClass());
    ASSERT_NE(data, nullptr);
    // 65536 is the smallest positive value whose low 16 bits are all zero, so a 16-bit field would
    // return 0 here.
    data->setDataSizeRaw(65536);
    EXPECT_EQ(data->getDataSize(), 65536) << "32 bits";
}

// compare_atom's comparison is the module's one attribute without a default.
TEST(CommonAtomsMembers, TheComparisonOfTheCompareAtomHasNoDefault)
{
    const SmartPtr<Model> model = registeredModel();
    ZorvaCommonAtomsModule* atoms = ZorvaCommonAtomsModule::instance();
    // The typed accessor gives the attribute's definition directly, without a search by name. Its
    // default is expected to be a null pointer, and hasDefaultValue must agree with that.
    auto* comparison = atoms->getCompareAtomClass()->getComparisonAttributeDefinition();
    EXPECT_EQ(comparison->getDefaultValue(), nullptr);
    EXPECT_FALSE(comparison->hasDefaultValue());
    const auto atom = modeltests::makeAs<zrv::common_atoms::CompareAtom>(atoms->getCompareAtomClass());
    ASSERT_NE(atom, nullptr);
    // With no default to start from, a new atom holds no comparison at all. Code that reads it has
    // to be ready for null until a value has been set.
    EXPECT_EQ(atom->getComparison(), nullptr);
}

} // namespace
