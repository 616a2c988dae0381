// The DSP-language model classes on the engine's model as start-up would
// hold it: members in the tables' wire order, new objects and defaults,
// abstract and constructor-less classes, list ownership, the test records'
// create operations and array applies, and a cache entry through the
// compact encoding (golden bytes) and its decoding.
#include "engine/model/tresk/TreskModels.h"
#include "engine/model/tresk/ExecutionTestAudio.h"
#include "engine/model/tresk/ExecutionTestCase.h"
#include "engine/model/tresk/ExecutionTestEvent.h"
#include "engine/model/tresk/testing/TreskTestModel.h"

#include "tresk/TreskBoolProperty.h"
#include "tresk/TreskFloatProperty.h"
#include "tresk/TreskIntegerProperty.h"
#include "tresk/TreskModule.h"
#include "tresk/TreskPropertyClass.h"
#include "tresk_cache/PortInfo.h"
#include "tresk_cache/PortInfoClass.h"
#include "tresk_cache/PortKind.h"
#include "tresk_cache/TreskCacheModule.h"
#include "tresk_cache/TreskCompilerCacheEntry.h"
#include "tresk_cache/TreskCompilerCacheEntryClass.h"
#include "tresk_cache/TreskPanelReferenceClass.h"
#include "tresk_test/ExecutionTestAudioClass.h"
#include "tresk_test/ExecutionTestCaseClass.h"
#include "tresk_test/ExecutionTestEventClass.h"
#include "tresk_test/TreskTestModule.h"

#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/PropertyDefinition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ClassDefinition;
using ostrel::core::Model;
using tresk_cache::PortInfo;
using tresk_cache::TreskCompilerCacheEntry;

Model* engineModel() { return tresk_testing::engineModel(); }

// Goes through engineModel(), so the first lookup also registers the modules and a test needs no
// set-up of its own.
ClassDefinition* classById(int32_t id) { return engineModel()->findClassById(id); }

// Works for classes that newInstance refuses for want of a default constructor, such as 2428 and
// 3365. The id and T must belong together: a mismatch gives null and a failed expectation.
template <typename T>
SmartPtr<T> make(int32_t classId)
{
    const SmartPtr<T> object = classById(classId)->makeInstanceAs<T>();
    EXPECT_NE(object, nullptr) << classId;
    return object;
}

// Takes the newInstance path, which needs a default constructor, and leaves the members at zero;
// callers that want the defaults call setToDefaults afterwards.
SmartPtr<TreskCompilerCacheEntry> newEntry()
{
    SmartPtr<ostrel::core::ModelObject> made;
    classById(2427)->newInstance(made);
    return SmartPtr<TreskCompilerCacheEntry>(dynamic_cast<TreskCompilerCacheEntry*>(made.get()));
}

using tresk_testing::setToDefaults;

using Members = std::vector<std::pair<std::string, int32_t>>;

// Lists a class's members by name and id in the order of getProperties(), inherited ones included.
// The class must exist, as the lookup's result is used unchecked.
Members membersOf(int32_t classId)
{
    Members out;
    for (ostrel::core::PropertyDefinition* p : classById(classId)->getProperties()) {
        out.emplace_back(p->getName().toStdString(), p->getMemberId());
        // Member 14, managed_object_ID, is the one optional member in these classes. Checking it
        // here keeps the flag out of the tables below.
        EXPECT_EQ(p->isOptional(), p->getMemberId() == 14) << p->getName().toStdString();
    }
    return out;
}

// Compares position as well as content: vectors are equal only when their elements match in order,
// so two swapped members fail even though none is missing.
TEST(TreskModels, EveryClassHoldsItsMembersInTheTablesWireOrder)
{
    // The members of the abstract property class 3367, with which the lists of its three
    // subclasses begin.
    const Members property = {{"managed_object_ID", 14}, {"name", 9970}};
    // Puts the inherited members in front: after({{"value", 9971}}) gives managed_object_ID, name,
    // value.
    auto after = [&](Members own) {
        Members all = property;
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    struct Case {
        int32_t classId;
        Members members;
    };
    // Ids do not rise along a list: in 3366 has_min (9995) stands before min (9994), and in 2427
    // the ids 9846 and 9847 stand between 8537 and 8538. Sorting a list by id would therefore
    // break the comparison.
    const Case cases[] = {
        {3367, property},
        {3368, after({{"value", 9971}})},
        // Both flags before both bounds ...
        {3365, after({{"value", 9968}, {"has_min", 9998}, {"has_max", 9999}, {"min", 10000}, {"max", 10001}})},
        // ... but each flag before its bound.
        {3366, after({{"value", 9969}, {"has_min", 9995}, {"min", 9994}, {"has_max", 9996}, {"max", 9997}})},
        {3393, {{"managed_object_ID", 14}, {"panel_id", 10099}}},
        {2427,
         {{"managed_object_ID", 14},
          {"key", 8535},
          {"src", 8536},
          {"llvm_ir", 8537},
          {"mono_constructor_symbol", 9846},
          {"mono_destructor_symbol", 9847},
          {"constructor_symbol", 8538},
          {"destructor_symbol", 8539},
          {"start_symbol", 8540},
          {"stop_symbol", 8541},
          {"mono_sizeof_symbol", 9848},
          {"sizeof_symbol", 8542},
          {"process_symbol", 8543},
          {"init_value_outports_symbol", 10431},
          {"sample_rate", 8544},
          {"block_size", 8545},
          {"fft_order", 8546},
          {"parent_channel_count", 8547},
          {"audio_inputs", 8548},
          {"audio_outputs", 8549},
          {"event_inputs", 8550},
          {"event_outputs", 8551},
          {"description", 8552},
          {"icon", 8553},
          {"name", 8554},
          {"label", 8555},
          {"is_polyphonic", 8556},
          {"parallel_voice_processing", 9689},
          {"are_assertions_enabled", 9793},
          {"tresk_properties", 9988},
          {"strictly_mono", 10098}}},
        {2428,
         {{"managed_object_ID", 14},
          {"name", 8557},
          {"desc", 8558},
          {"channel_count", 8559},
          {"index", 8560},
          {"kind", 8561},
          {"is_input", 8562},
          {"is_double_precision", 10071},
          {"is_compressed_mask", 8563},
          {"is_compressable", 8564},
          {"event_size", 8565},
          {"event_type", 8566}}},
        {2426,
         {{"managed_object_ID", 14},
          {"audio_port_index", 8530},
          {"block", 8531},
          {"is_compressed", 8532},
          {"channel_count", 8533},
          {"data", 8534}}},
        {2429,
         {{"managed_object_ID", 14},
          {"name", 8567},
          {"compiler_cache_entry", 8568},
          {"num_blocks", 8569},
          {"audio_in", 8570},
          {"audio_out", 8571},
          {"event_in", 8572},
          {"event_out", 8573}}},
        {2430,
         {{"managed_object_ID", 14},
          {"ev_port_index", 8574},
          {"block", 8575},
          {"data", 8576},
          {"event_size", 8577},
          {"events_count", 8578}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        // Ends the test on an unknown id, since membersOf would go on to use the null class.
        ASSERT_NE(classById(c.classId), nullptr);
        EXPECT_EQ(membersOf(c.classId), c.members);
    }
}

// Creation and defaults are two separate steps: the sample rate is 0 after the first and 44100
// after the second. Code that makes an entry and skips setToDefaults gets the zeros.
TEST(TreskModels, ANewCacheEntryIsAllZeroUntilSetToItsDefaults)
{
    const SmartPtr<TreskCompilerCacheEntry> entry = newEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->getKey().isEmpty());
    EXPECT_TRUE(entry->getLlvmIr().isEmpty());
    EXPECT_EQ(entry->getSampleRate(), 0);
    EXPECT_EQ(entry->getBlockSize(), 0);
    EXPECT_EQ(entry->getFftOrder(), 0);
    EXPECT_EQ(entry->getParentChannelCount(), 0);
    EXPECT_FALSE(entry->getIsPolyphonic());
    EXPECT_EQ(entry->getAudioInputCount(), 0u);
    EXPECT_EQ(entry->getTreskPropertyCount(), 0u);

    setToDefaults(entry.get());
    EXPECT_EQ(entry->getSampleRate(), 44100);
    EXPECT_EQ(entry->getBlockSize(), 256);
    EXPECT_EQ(entry->getFftOrder(), 12);
    EXPECT_EQ(entry->getParentChannelCount(), 2);
    EXPECT_TRUE(entry->getIsPolyphonic());
    EXPECT_FALSE(entry->getParallelVoiceProcessing());
    EXPECT_FALSE(entry->getAreAssertionsEnabled());
    EXPECT_FALSE(entry->getStrictlyMono());
    EXPECT_EQ(entry->getName().toStdString(), "");
    EXPECT_EQ(entry->getEventOutputCount(), 0u);

    const SmartPtr<tresk::TreskIntegerProperty> integer = make<tresk::TreskIntegerProperty>(3366);
    setToDefaults(integer.get());
    // With the defaults both flags are off and both bounds are 0, so a bound of 0 alone does not
    // tell whether one was set.
    EXPECT_FALSE(integer->getHasMin());
    EXPECT_EQ(integer->getMin(), 0);
    EXPECT_EQ(integer->getMax(), 0);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against what that
// process writes to stderr, so the loop can go on to the next class here.
TEST(TreskModelsDeathTest, TheAbstractPropertyAndTheClassesWithoutDefaultConstructorRefuse)
{
    EXPECT_DEATH(classById(3367)->createInstance(), "Cannot allocate an instance of a class that is abstract");
    // Port, panel reference, the two test records and the float property: their objects come from
    // makeInstanceAs or a create function with arguments instead.
    for (const int32_t id : {3393, 2428, 2426, 2430, 3365}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(classById(id)->hasDefaultConstructor());
        SmartPtr<ostrel::core::ModelObject> made;
        EXPECT_DEATH(classById(id)->newInstance(made), "does not have a default constructor");
    }
    // newEntry depends on the first of these, as it makes its entry through newInstance.
    EXPECT_TRUE(classById(2427)->hasDefaultConstructor());
    EXPECT_TRUE(classById(2429)->hasDefaultConstructor());
}

// Contrasts the two kinds of list an entry has. One port may stand in several lists and entries
// and gets no owner from them, while a property's parent is the entry that holds it and is cleared
// on removal.
TEST(TreskModels, SharedPortsKeepNoOwnerWhileOwnedPropertiesFollowTheirEntry)
{
    const SmartPtr<TreskCompilerCacheEntry> first = newEntry();
    const SmartPtr<TreskCompilerCacheEntry> second = newEntry();
    const SmartPtr<PortInfo> port = make<PortInfo>(2428);
    first->insertAudioInput(port.get(), 0);
    second->insertAudioInput(port.get(), 0);
    second->insertEventOutput(port.get(), 0);
    EXPECT_EQ(port->getOwnerLink(), nullptr);
    EXPECT_EQ(first->getAudioInput(0), port.get());

    const SmartPtr<PortInfo> stranger = make<PortInfo>(2428);
    // An object that is not in the list answers the list's count, here 1, rather than a negative
    // number. An index has to be compared with the count before it is used.
    EXPECT_EQ(first->indexOfAudioInput(stranger.get()), 1u);
    EXPECT_EQ(second->indexOfAudioInput(port.get()), 0u);

    const SmartPtr<tresk::TreskFloatProperty> gain = make<tresk::TreskFloatProperty>(3365);
    const SmartPtr<tresk::TreskBoolProperty> bypass = make<tresk::TreskBoolProperty>(3368);
    first->insertTreskProperty(gain.get(), 0);
    first->insertTreskProperty(bypass.get(), 1);
    EXPECT_EQ(gain->getParent(), first.get());
    EXPECT_EQ(bypass->getParent(), first.get());
    // Removing the item at 0 moves bypass from 1 to 0, which the lookup below relies on.
    first->removeTreskProperty(gain.get(), 0, false);
    EXPECT_EQ(gain->getParent(), nullptr);
    EXPECT_EQ(first->getTreskProperty(0), bypass.get());
    // Emptying the whole list has to clear the parents as well, just as removing a single item
    // does.
    first->removeAllTreskProperties();
    EXPECT_EQ(bypass->getParent(), nullptr);
    EXPECT_EQ(first->getTreskPropertyCount(), 0u);
}

TEST(TreskModels, TestRecordsHoldWhatTheyWereCreatedWithInBlockOrder)
{
    // Registers the modules; without it create() would raise an illegal state when this test runs
    // alone.
    engineModel();
    const SmartPtr<tresk_test::ExecutionTestCase> testCase = tresk_test::ExecutionTestCase::create();
    EXPECT_EQ(testCase->getCompilerCacheEntry(), nullptr);
    EXPECT_EQ(testCase->getNumBlocks(), 0);
    // The counts are unsigned, so one sum of 0 stands for four empty lists.
    EXPECT_EQ(testCase->getAudioInCount() + testCase->getAudioOutCount() + testCase->getEventInCount() +
                  testCase->getEventOutCount(),
              0u);
    // The default is one block, where a newly created test case has none.
    setToDefaults(testCase.get());
    EXPECT_EQ(testCase->getNumBlocks(), 1);

    const std::vector<float> samples{0.5f, -0.25f, 1.0f, 0.0f};
    const std::vector<int8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<SmartPtr<tresk_test::ExecutionTestAudio>> audio;
    for (int32_t block = 0; block < 3; ++block) {
        // Only the middle block is marked compressed, so a flag that is constant or lands in the
        // wrong record shows up.
        audio.push_back(tresk_test::ExecutionTestAudio::create(1, block, block == 1, 2, samples));
        // Inserting at the current count appends, which keeps the records in block order.
        testCase->insertAudioIn(audio.back().get(), testCase->getAudioInCount());
    }
    // The numbers are stored as given and not checked against each other: 12 bytes of data stand
    // beside an event size of 8 and a count of 1.
    const SmartPtr<tresk_test::ExecutionTestEvent> event = tresk_test::ExecutionTestEvent::create(0, 2, bytes, 8, 1);
    testCase->insertEventOut(event.get(), 0);

    ASSERT_EQ(testCase->getAudioInCount(), 3u);
    for (int32_t block = 0; block < 3; ++block) {
        tresk_test::ExecutionTestAudio* record = testCase->getAudioIn(static_cast<uint64_t>(block));
        // Compares addresses: the list holds the very objects that were inserted, not copies.
        EXPECT_EQ(record, audio[static_cast<size_t>(block)].get());
        EXPECT_EQ(record->getAudioPortIndex(), 1);
        EXPECT_EQ(record->getBlock(), block);
        EXPECT_EQ(record->getIsCompressed(), block == 1);
        EXPECT_EQ(record->getChannelCount(), 2);
        EXPECT_EQ(record->getData(), samples);
        EXPECT_EQ(record->getParent(), testCase.get());
    }
    // This searches the output list, which is empty, for a record of the input list. The 0 is that
    // list's count and means not found, not the first position.
    EXPECT_EQ(testCase->indexOfAudioOut(audio[0].get()), 0u);
    EXPECT_EQ(event->getEvPortIndex(), 0);
    EXPECT_EQ(event->getBlock(), 2);
    EXPECT_EQ(event->getData(), bytes);
    EXPECT_EQ(event->getEventSize(), 8);
    EXPECT_EQ(event->getEventsCount(), 1);
}

// Follows the parent of an entry through the four cases of the setter: first set, same entry
// again, another entry, and null.
TEST(TreskModels, ReplacingTheTestedEntryReleasesTheOldOneFromItsOwner)
{
    engineModel();
    const SmartPtr<tresk_test::ExecutionTestCase> testCase = tresk_test::ExecutionTestCase::create();
    const SmartPtr<TreskCompilerCacheEntry> first = newEntry();
    const SmartPtr<TreskCompilerCacheEntry> second = newEntry();
    testCase->setCompilerCacheEntry(first.get());
    EXPECT_EQ(first->getParent(), testCase.get());
    // Setting the entry that is already there must leave its parent alone. A setter that attached
    // the new entry and then cleared the old one's parent would orphan it here, both being the
    // same object.
    testCase->setCompilerCacheEntry(first.get());
    EXPECT_EQ(testCase->getCompilerCacheEntry(), first.get());
    EXPECT_EQ(first->getParent(), testCase.get());
    testCase->setCompilerCacheEntry(second.get());
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(second->getParent(), testCase.get());
    // Null detaches the entry without putting another in its place.
    testCase->setCompilerCacheEntry(nullptr);
    EXPECT_EQ(second->getParent(), nullptr);
}

// applyData leaves the stored array in place when the new one is equal, which the unchanged
// address of its elements shows.
TEST(TreskModels, AnEqualArrayKeepsTheStoredOneAndAnotherLengthReplacesIt)
{
    engineModel();
    const SmartPtr<tresk_test::ExecutionTestAudio> record =
        tresk_test::ExecutionTestAudio::create(0, 0, false, 1, {1.0f, 2.0f});
    // Good only until the array is replaced, so it is not looked at again after the apply with
    // three values.
    const float* stored = record->getData().data();
    record->applyData({1.0f, 2.0f});
    EXPECT_EQ(record->getData().data(), stored);
    record->applyData({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(record->getData(), (std::vector<float>{1.0f, 2.0f, 3.0f}));

    const SmartPtr<tresk_test::ExecutionTestEvent> event = tresk_test::ExecutionTestEvent::create(0, 0, {4, 5}, 2, 1);
    const int8_t* bytes = event->getData().data();
    event->applyData({4, 5});
    EXPECT_EQ(event->getData().data(), bytes);
    // A shorter array that matches the start of the stored one still counts as different.
    event->applyData({4});
    EXPECT_EQ(event->getData(), (std::vector<int8_t>{4}));
}

// ---- the compact encoding of a cache entry --------------------------------

SmartPtr<PortInfo> port(const char* name, int32_t index, int32_t channels, tresk_cache::PortKind* kind, bool input)
{
    const SmartPtr<PortInfo> p = make<PortInfo>(2428);
    // Comes before the applies, which would otherwise be overwritten. It also fills the members
    // not set here, such as the description and the event type.
    setToDefaults(p.get());
    p->applyName(String(name));
    p->applyIndex(index);
    p->applyChannelCount(channels);
    p->applyKind(kind);
    p->applyIsInput(input);
    // Written out, as the event size is, so the golden bytes do not hang on the defaults of these
    // two members.
    p->applyIsCompressedMask(0);
    // Event ports get a size of 16 and the other kinds 0; the read-back test looks for the 16.
    p->applyEventSize(kind == tresk_cache::PortKind::event() ? 16 : 0);
    return p;
}

// An entry with every kind of member: strings, numbers, flags, two shared
// lists holding the same port, and one property of each kind.
SmartPtr<TreskCompilerCacheEntry> sampleEntry()
{
    const SmartPtr<TreskCompilerCacheEntry> entry = newEntry();
    // Members that are not applied below keep their defaults, among them the FFT order of 12 and
    // the polyphonic flag, which the read-back test expects.
    setToDefaults(entry.get());
    entry->applyKey(String("lfo"));
    entry->applyLlvmIr(String("define void @c(i8* %0) { ret void }"));
    entry->applyConstructorSymbol(String("c"));
    entry->applyProcessSymbol(String("p"));
    entry->applySizeofSymbol(String("s"));
    entry->applySampleRate(48000);
    entry->applyBlockSize(128);
    // Ends in a character outside ASCII, given as its two UTF-8 bytes, so the name also tests text
    // conversion.
    entry->applyName(String("LFO \xc3\xa4"));
    entry->applyParallelVoiceProcessing(true);
    entry->applyStrictlyMono(true);
    const SmartPtr<PortInfo> audioIn = port("in", 0, 2, tresk_cache::PortKind::audio(), true);
    const SmartPtr<PortInfo> notes = port("notes", 1, 1, tresk_cache::PortKind::event(), true);
    entry->insertAudioInput(audioIn.get(), 0);
    entry->insertEventInput(notes.get(), 0);
    // The same port object as in the input list: the encoding has to keep it one object, and the
    // reader has to give both lists the same pointer.
    entry->insertEventOutput(notes.get(), 0);

    const SmartPtr<tresk::TreskFloatProperty> rate = make<tresk::TreskFloatProperty>(3365);
    setToDefaults(rate.get());
    rate->applyName(String("rate"));
    rate->applyValue(2.5);
    // The float property has only an upper bound and the integer one only a lower bound, so
    // between them each flag is written both on and off.
    rate->applyHasMax(true);
    rate->applyMax(20.0);
    const SmartPtr<tresk::TreskIntegerProperty> steps = make<tresk::TreskIntegerProperty>(3366);
    setToDefaults(steps.get());
    steps->applyName(String("steps"));
    // Negative on purpose, like the bound of -8, to carry the sign through the encoding.
    steps->applyValue(-3);
    steps->applyHasMin(true);
    steps->applyMin(-8);
    // Needs no setToDefaults: apart from managed_object_ID its class has just the name and the
    // value, and both are applied.
    const SmartPtr<tresk::TreskBoolProperty> sync = make<tresk::TreskBoolProperty>(3368);
    sync->applyName(String("sync"));
    sync->applyValue(true);
    // The positions are part of the golden bytes, and the read-back test casts items 0, 1 and 2 to
    // float, integer and bool.
    entry->insertTreskProperty(rate.get(), 0);
    entry->insertTreskProperty(steps.get(), 1);
    entry->insertTreskProperty(sync.get(), 2);
    return entry;
}

// Starts from an empty vector, so the result holds this object's encoding alone and two results
// can be compared directly.
std::vector<uint8_t> encode(ostrel::core::ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    // Two digits and the terminating null that snprintf writes.
    char digits[3];
    for (uint8_t b : bytes) {
        // The padding matters: 11 has to become "0b", as a lone "b" would shift the rest of the
        // text.
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

// sampleEntry() in the compact encoding, as written when its wire order was
// checked against the tables; a member moved, added or dropped changes it.
const char* const kSampleEntryGolden =
    "0000097b000000036c666f0000000000000023646566696e6520766f69642040632869382a20253029207b2072657420"
    "766f6964207d000000000000000000000001630000000000000000000000000000000000000001730000000170000000"
    "000000bb80000000800000000c000000020000097c00000002696e000000000000000200000000000000010100000000"
    "0000000000000000000000000003000000030000097c000000056e6f7465730000000000000001000000010000000201"
    "000000000000000000100000000000000003000000010000000300000003000000000000000080000005004c0046004f"
    "002000e40000000001010000000d25000000047261746540040000000000000001000000000000000040340000000000"
    "0000000d26000000057374657073fffffffffffffffd01fffffffffffffff800000000000000000000000d2800000004"
    "73796e63010000000301";

// Checks writing against fixed bytes and reading against the written ones. Comparing only a round
// trip would miss a change made alike in the writer and the reader, such as two members swapped in
// both.
TEST(TreskCacheEncoding, AnEntryWritesTheGoldenBytesAndReadsBackEqual)
{
    const SmartPtr<TreskCompilerCacheEntry> entry = sampleEntry();
    const std::vector<uint8_t> bytes = encode(entry.get());
    EXPECT_EQ(hex(bytes), kSampleEntryGolden);

    const SmartPtr<TreskCompilerCacheEntry> read = tresk_cache::decodeCompilerCacheEntry(bytes);
    ASSERT_NE(read, nullptr);
    // Encoding the decoded entry again covers the members for which there is no expectation below.
    EXPECT_EQ(hex(encode(read.get())), hex(bytes));
    EXPECT_EQ(read->getKey().toStdString(), "lfo");
    EXPECT_EQ(read->getName().toStdString(), "LFO \xc3\xa4");
    EXPECT_EQ(read->getSampleRate(), 48000);
    EXPECT_EQ(read->getFftOrder(), 12);
    EXPECT_TRUE(read->getParallelVoiceProcessing());
    EXPECT_TRUE(read->getIsPolyphonic());
    // ASSERT rather than EXPECT, as the lines below index into these lists and must not run on
    // empty ones.
    ASSERT_EQ(read->getEventInputCount(), 1u);
    ASSERT_EQ(read->getEventOutputCount(), 1u);
    EXPECT_EQ(read->getEventInput(0), read->getEventOutput(0)) << "one shared port, read once";
    EXPECT_EQ(read->getEventInput(0)->getKind(), tresk_cache::PortKind::event());
    EXPECT_EQ(read->getEventInput(0)->getEventSize(), 16);
    EXPECT_EQ(read->getAudioInput(0)->getChannelCount(), 2);

    ASSERT_EQ(read->getTreskPropertyCount(), 3u);
    // The list is typed by the abstract property, so the casts show that each item came back as
    // its own concrete class.
    auto* rate = dynamic_cast<tresk::TreskFloatProperty*>(read->getTreskProperty(0));
    auto* steps = dynamic_cast<tresk::TreskIntegerProperty*>(read->getTreskProperty(1));
    auto* sync = dynamic_cast<tresk::TreskBoolProperty*>(read->getTreskProperty(2));
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(steps, nullptr);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(rate->getValue(), 2.5);
    EXPECT_FALSE(rate->getHasMin());
    EXPECT_TRUE(rate->getHasMax());
    // The unset bound is written and read like a set one; only has_min tells them apart.
    EXPECT_EQ(rate->getMin(), 0.0);
    EXPECT_EQ(rate->getMax(), 20.0);
    EXPECT_EQ(steps->getValue(), -3);
    EXPECT_TRUE(steps->getHasMin());
    EXPECT_EQ(steps->getMin(), -8);
    EXPECT_FALSE(steps->getHasMax());
    EXPECT_EQ(steps->getMax(), 0);
    EXPECT_EQ(sync->getName().toStdString(), "sync");
    EXPECT_TRUE(sync->getValue());
    // Decoding has to restore ownership too, not just the values.
    EXPECT_EQ(rate->getParent(), read.get());
}

// Separates two outcomes a caller must handle: broken data raises an exception, while sound data
// of another class is read in full and then answered with null.
TEST(TreskCacheEncoding, DataThatEndsEarlyRaisesAndDataOfAnotherClassAnswersNull)
{
    // The temporary entry lives until the end of this statement, long enough for encode() to
    // finish with it.
    const std::vector<uint8_t> bytes = encode(sampleEntry().get());
    // Cuts at nothing, one byte, half and one byte short; the last shows that even a nearly whole
    // entry is not accepted.
    for (const size_t keep : {size_t{0}, size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_THROW(tresk_cache::decodeCompilerCacheEntry(cut), base::core::Exception);
    }
    const SmartPtr<PortInfo> lone = port("x", 0, 1, tresk_cache::PortKind::value(), false);
    // The bytes of a port decode without an exception; the cast to the entry class is what yields
    // the null.
    EXPECT_EQ(tresk_cache::decodeCompilerCacheEntry(encode(lone.get())), nullptr);
}

} // namespace
