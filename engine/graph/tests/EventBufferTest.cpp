/*
 * Checks how event buffers are made from type codes, grow, copy and sort, and how note events and
 * the set of held notes store their data. A push to a full buffer takes a larger array from the
 * shared reserve and retires the old one until the next refill. If the reserve has nothing to
 * give, the event is dropped and counted. The reserve and the drop counter are shared by all
 * buffers, so tests that depend on them first fill or empty the reserve and compare the counter
 * with an earlier reading.
 */
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/EventTypes.h"

#include "base/core/object/Assert.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace engine;

// Fills the shared reserve for the test and empties it afterwards.
class FilledReserve {
public:
    FilledReserve() { EventStorageReserve::shared().refill(); }
    // Runs after the buffers declared later in the test are gone, and also when a failed ASSERT
    // ends the test early.
    ~FilledReserve() { EventStorageReserve::shared().releaseAll(); }
};

// Entry is one row of EventTypeTable and carries the code, stride, record size and record type to
// expect. A failed ASSERT leaves only this function, so the other rows are still checked.
template <typename Entry>
void checkEntry()
{
    auto buffer = EventBufferBase::createForType(Entry::code, 3);
    ASSERT_NE(buffer, nullptr) << Entry::code;
    EXPECT_EQ(buffer->getStride(), Entry::stride) << Entry::code;
    EXPECT_EQ(buffer->getCapacity(), 3) << Entry::code;
    EXPECT_EQ(buffer->getCount(), 0) << Entry::code;
    const EventBufferBase& made = *buffer;
    // Applied to a reference, typeid gives the type of the object that was really made, which
    // tells a typed buffer from the plain base class.
    EXPECT_EQ(typeid(made), typeid(EventBuffer<typename Entry::RecordType>)) << Entry::code;
    EXPECT_EQ(EventBufferBase::recordSizeForType(Entry::code), Entry::bytes) << Entry::code;
    // The storage has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->at(0)) % 16, 0u) << Entry::code;
}

TEST(EventBuffer, EveryTypeCodeMakesABufferOfItsRecord)
{
    // Unpacks the table and calls checkEntry once for the type of each row, so a row added to the
    // table is covered without a change here.
    std::apply([](auto... entries) { (checkEntry<decltype(entries)>(), ...); }, EventTypeTable{});

    // With bit 15 set, the low bits give the payload size of a custom record. Five bytes after the
    // 4-byte time make a record of 9, and the stride is rounded up to a multiple of 8, here 16.
    const auto custom = EventBufferBase::createForType(0x8000 | 5, 64);
    ASSERT_NE(custom, nullptr);
    const EventBufferBase& plain = *custom;
    EXPECT_EQ(typeid(plain), typeid(EventBufferBase));
    EXPECT_EQ(custom->getStride(), 16);
    EXPECT_EQ(EventBufferBase::recordSizeForType(0x8000 | 5), 9u);
    // 4 + 200 = 204 bytes round up to 208. Bit 16 makes no difference beside bit 15, but alone, as
    // in the list below, it names no type.
    EXPECT_EQ(EventBufferBase::createForType(0x18000 | 200, 1)->getStride(), 208);

    // Codes without a record type give null instead of some default buffer, so callers have to
    // check the result.
    for (uint32_t code : {0u, 7u, 29u, 30u, 0x10000u})
        EXPECT_EQ(EventBufferBase::createForType(code, 64), nullptr) << code;
}

TEST(EventBuffer, TheStorageStartsZeroed)
{
    EventBuffer<ClipEvent> clips(5);
    const auto* bytes = static_cast<const unsigned char*>(clips.at(0));
    // Covers all five strides of 96 bytes although the count is still 0, so unused slots are
    // zeroed too.
    EXPECT_TRUE(std::all_of(bytes, bytes + 5 * 96, [](unsigned char b) { return b == 0; }));
}

TEST(EventBuffer, AppendingToAFullBufferDoublesItFromTheReserve)
{
    FilledReserve reserve;
    EventBuffer<NoteEvent> notes(64);
    for (int32_t i = 0; i < 65; ++i)
        ASSERT_TRUE(notes.push(NoteEvent(i << 8, 0, i, NoteEvent::NOTE_ON, 0.5f, i)));
    // The 65th push found all 64 slots taken. The loop below shows that the earlier events moved
    // to the larger array unchanged.
    EXPECT_EQ(notes.getCapacity(), 128);
    ASSERT_EQ(notes.getCount(), 65);
    for (uint16_t i = 0; i < 65; ++i) {
        EXPECT_EQ(notes.eventAt(i)->key, i);
        EXPECT_EQ(notes.eventAt(i)->time, i << 8);
    }
    // The old array waits for the next refill, which frees it.
    EXPECT_EQ(EventStorageReserve::shared().retiredCount(), 1);
    EventStorageReserve::shared().refill();
    EXPECT_EQ(EventStorageReserve::shared().retiredCount(), 0);
}

TEST(EventBuffer, WithTheReserveEmptyTheEventIsDroppedAndCounted)
{
    // An earlier test may have left arrays in the shared reserve, and then the third push would
    // succeed.
    EventStorageReserve::shared().releaseAll();
    EventBuffer<IntEvent> values(2);
    ASSERT_TRUE(values.push({0, 1}));
    ASSERT_TRUE(values.push({1, 2}));
    // The counter runs on for the whole process, so only its increase says anything about this
    // test.
    const uint64_t dropped = EventBufferBase::droppedEventCount();
    EXPECT_FALSE(values.push({2, 3}));
    EXPECT_EQ(EventBufferBase::droppedEventCount(), dropped + 1);
    EXPECT_EQ(values.getCount(), 2);
    EXPECT_EQ(values.getCapacity(), 2);
    EXPECT_EQ(values.eventAt(1)->value, 2);
}

TEST(EventBuffer, CapacityStopsAt32768)
{
    FilledReserve reserve;
    EXPECT_EQ(EventBufferBase::createForType(13, 40000)->getCapacity(), 32768);

    // Half the maximum, so a single doubling reaches the limit.
    EventBuffer<IntEvent> values(16384);
    for (int32_t i = 0; i < 32768; ++i)
        ASSERT_TRUE(values.push({i, i})) << i;
    EXPECT_EQ(values.getCapacity(), 32768);
    const uint64_t dropped = EventBufferBase::droppedEventCount();
    EXPECT_FALSE(values.push({0, -1}));
    EXPECT_FALSE(values.push({0, -2}));
    EXPECT_EQ(EventBufferBase::droppedEventCount(), dropped + 2);
    // Doubling once more would give 65536, which is 0 in sixteen bits.
    EXPECT_EQ(values.getCapacity(), 32768) << "no wrap to 0";
    EXPECT_EQ(values.getCount(), 32768);
    EXPECT_EQ(values.eventAt(32767)->value, 32767);
}

TEST(EventBuffer, ReserveGrowsOnTheHeapKeepingTheEvents)
{
    EventStorageReserve::shared().releaseAll();
    EventBuffer<FloatEvent> values(1);
    ASSERT_TRUE(values.push({7, 0.5f}));
    // Succeeds with the reserve empty because the memory comes from the heap, which rules this
    // call out for the block path. The capacity becomes the number asked for, without rounding to
    // a power of two.
    values.reserve(100);
    EXPECT_EQ(values.getCapacity(), 100);
    EXPECT_EQ(values.eventAt(0)->value, 0.5f);
    values.reserve(50); // never shrinks
    EXPECT_EQ(values.getCapacity(), 100);
    // A request above the limit is cut to 32768 rather than refused.
    values.reserve(70000);
    EXPECT_EQ(values.getCapacity(), 32768);
}

TEST(EventBuffer, CopyFromTakesTheSourcesEvents)
{
    FilledReserve reserve;
    EventBuffer<IntEvent> source(200);
    EventBuffer<IntEvent> copy(8);
    EXPECT_TRUE(copy.copyFrom(source));
    EXPECT_EQ(copy.getCount(), 0);
    EXPECT_EQ(copy.getCapacity(), 8) << "an empty source changes nothing";

    for (int32_t i = 0; i < 150; ++i)
        source.push({i, 10 * i});
    EXPECT_TRUE(copy.copyFrom(source));
    // The copy takes on the capacity of its source, 200, and not just room for the 150 events.
    EXPECT_EQ(copy.getCapacity(), 200);
    ASSERT_EQ(copy.getCount(), 150);
    EXPECT_EQ(copy.eventAt(149)->value, 1490);

    // A failed copy between different strides leaves the destination as it was, unlike the
    // shortage below.
    EventBuffer<BiquadEvent> other(4);
    EXPECT_FALSE(other.copyFrom(source)) << "different strides";
    EXPECT_EQ(other.getCount(), 0);

    EventStorageReserve::shared().releaseAll();
    EventBuffer<IntEvent> small(4);
    const uint64_t dropped = EventBufferBase::droppedEventCount();
    EXPECT_FALSE(small.copyFrom(source));
    // With no array to be had, the copy keeps the first events that fit and counts the rest: 150 -
    // 4 = 146. A false result therefore does not mean that the buffer is unchanged.
    EXPECT_EQ(small.getCount(), 4);
    EXPECT_EQ(EventBufferBase::droppedEventCount(), dropped + 146);
}

TEST(EventBuffer, SortKeepsTheOrderOfEqualTimesAndPutsCarriedOverEventsFirst)
{
    EventBuffer<NoteEvent> notes(8);
    // Event D, marked as carried over, sorts ahead of every ordinary time, then B at 2, then A and
    // C, which share time 5 and keep their order.
    const int32_t times[] = {5, 2, 5, EventTime::kCarriedOver};
    for (int32_t i = 0; i < 4; ++i)
        notes.push(NoteEvent(times[i], 0, 60 + i, NoteEvent::NOTE_ON, 1.0f, 0)); // A, B, C, D
    notes.sortByTime();
    std::string order;
    for (uint16_t i = 0; i < notes.getCount(); ++i)
        order += static_cast<char>('A' + notes.eventAt(i)->key - 60);
    EXPECT_EQ(order, "DBAC");
}

// Sorts records of `stride` bytes tagged with their position and compares
// with a sort of (time, tag): the tags rise in insertion order, so that is
// the stable sort by time. (Not std::stable_sort: its temporary buffer is
// deprecated for clang in this standard library.)
void checkSort(uint32_t code, uint16_t count, uint32_t seed, int32_t timeRange)
{
    // The capacity equals the count, so the appends never need the reserve, which may be empty at
    // this point.
    auto buffer = EventBufferBase::createForType(code, count);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> time(-timeRange, timeRange);
    struct Tagged {
        int32_t time;
        uint16_t tag;
    };
    std::vector<Tagged> reference;
    std::vector<std::byte> record(buffer->getStride(), std::byte{0});
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t t = (i % 11 == 0) ? EventTime::kCarriedOver : time(random);
        std::memcpy(record.data(), &t, 4);
        // The smallest stride used is 8, so the tag does not overlap the 4-byte time. As it sits
        // at the very end, a sort that moved less than the full stride would separate the two.
        std::memcpy(record.data() + record.size() - 2, &i, 2); // the tag rides in the last bytes
        ASSERT_TRUE(buffer->append(record.data(), record.size()));
        reference.push_back({t, i});
    }
    std::sort(reference.begin(), reference.end(),
              [](const Tagged& a, const Tagged& b) { return a.time != b.time ? a.time < b.time : a.tag < b.tag; });
    buffer->sortByTime();
    ASSERT_EQ(buffer->getCount(), count);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t tag;
        std::memcpy(&tag, static_cast<const std::byte*>(buffer->at(i)) + buffer->getStride() - 2, 2);
        ASSERT_EQ(buffer->timeAt(i), reference[i].time) << "count " << count << " at " << i;
        ASSERT_EQ(tag, reference[i].tag) << "count " << count << " at " << i;
    }
}

// The counts lie on both sides of 16 and 2048, where the method of sorting may change. A range of
// 3 allows seven different times besides the carried over ones, so long runs of equal times test
// the stability, while 1 << 30 gives mostly distinct times.
TEST(EventBuffer, SortIsStableForEverySizeAndStride)
{
    // Note events (stride 56) through every path: small, keyed, large; wide
    // custom records (stride 208) and narrow ones (8).
    for (uint16_t count : {0, 1, 2, 3, 16, 17, 64, 1024, 2048, 2049, 3000})
        for (int32_t range : {3, 1 << 30})
            checkSort(12, count, count * 31u + static_cast<uint32_t>(range & 7), range);
    for (uint16_t count : {5, 100})
        checkSort(0x8000 | 200, count, 7, 4);
    checkSort(0x8000 | 4, 300, 9, 1000);
}

TEST(EventBuffer, AlreadySortedEventsStayAsTheyAre)
{
    EventBuffer<IntEvent> values(64);
    // Groups of three share a time, so a sort that reordered equal times would show up in the
    // values.
    for (int32_t i = 0; i < 64; ++i)
        values.push({i / 3, i});
    values.sortByTime();
    for (uint16_t i = 0; i < 64; ++i)
        EXPECT_EQ(values.eventAt(i)->value, i);
}

TEST(NoteEvent, TheConstructorClampsExpressionValues)
{
    struct Case {
        int32_t type;
        float value;
        float held;
    };
    // Each expression type has its own range, and NaN ends at the lower bound of that range: -128
    // for tuning, -1 for pan. Types that are not expressions keep even values far outside these
    // ranges.
    const Case cases[] = {
        {NoteEvent::TUNING_EXPRESSION, 200.0f, 128.0f},
        {NoteEvent::TUNING_EXPRESSION, -200.0f, -128.0f},
        {NoteEvent::TUNING_EXPRESSION, NAN, -128.0f},
        {NoteEvent::VOLUME_EXPRESSION, 11.0f, 10.0f},
        {NoteEvent::VOLUME_EXPRESSION, -1.0f, 0.0f},
        {NoteEvent::PAN_EXPRESSION, NAN, -1.0f},
        {NoteEvent::PAN_EXPRESSION, 0.25f, 0.25f},
        {NoteEvent::TIMBRE_EXPRESSION, -11.0f, -10.0f},
        {NoteEvent::PRESSURE_EXPRESSION, -0.5f, 0.0f},
        {NoteEvent::PRESSURE_EXPRESSION, INFINITY, 1.0f},
        {NoteEvent::NOTE_ON, 1.5f, 1.5f},
        {NoteEvent::NOTE_OFF, -3.0f, -3.0f},
        {NoteEvent::WRAPPED_MIDI_EVENT, 1000.0f, 1000.0f},
    };
    for (const Case& c : cases) {
        const NoteEvent e(9 << 8, 3, 64, c.type, c.value, 17);
        EXPECT_EQ(e.value, c.held) << c.type << " " << c.value;
    }
    const NoteEvent off(0, 0, 0, NoteEvent::NOTE_OFF, NAN, 0);
    // NaN compares unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(off.value)) << "other types keep their value";
}

TEST(NoteEvent, RecordLayout)
{
    // The time has to come first in every record, because a buffer reads the sort key from the
    // first four bytes without knowing the record type.
    EXPECT_EQ(offsetof(NoteEvent, time), 0u);
    EXPECT_EQ(offsetof(NoteEvent, eventType), 4u);
    EXPECT_EQ(offsetof(NoteEvent, channel), 8u);
    EXPECT_EQ(offsetof(NoteEvent, key), 12u);
    EXPECT_EQ(offsetof(NoteEvent, value), 16u);
    EXPECT_EQ(offsetof(NoteEvent, noteId), 20u);
    EXPECT_EQ(offsetof(NoteEvent, midiMessage), 24u);
    EXPECT_EQ(offsetof(NoteEvent, extra), 32u);
    EXPECT_EQ(offsetof(NoteEvent, marker), 48u);

    const NoteEvent e(1 << 8, 15, 127, NoteEvent::NOTE_ON, 0.75f, 99);
    EXPECT_EQ(e.time, 256);
    EXPECT_EQ(e.channel, 15);
    EXPECT_EQ(e.getKey(), 127);
    EXPECT_EQ(e.noteId, 99);
    EXPECT_EQ(e.midiMessage, 0u);
    EXPECT_EQ(e.extra[0], 0u);
    EXPECT_EQ(e.extra[1], 0u);
    // The constructor and makeEmpty() both set the marker to 1, so a record that is merely zeroed
    // differs from an empty event.
    EXPECT_EQ(e.marker, 1);

    const NoteEvent empty = NoteEvent::makeEmpty();
    EXPECT_EQ(empty.eventType, NoteEvent::EMPTY);
    EXPECT_EQ(empty.key, 0);
    EXPECT_EQ(empty.value, 0.0f);
    EXPECT_EQ(empty.marker, 1);

    EXPECT_EQ(offsetof(ClipEvent, target), 48u);
    EXPECT_EQ(offsetof(ClipEvent, kind), 80u);
    EXPECT_EQ(offsetof(ClipEvent, passFlag), 90u);
    EXPECT_EQ(offsetof(BiquadEvent, a1), 8u);
    EXPECT_EQ(offsetof(TimeSignatureEvent, entry), 8u);
    EXPECT_EQ(offsetof(InterpolatedAutomationEvent<float>, target), 12u);
}

TEST(NoteEvent, AWrappedMidiEventMayCarryAnyKey)
{
    // This type is exempt from the key range 0 to 127 that getKey() asserts for the others.
    const NoteEvent wrapped(0, 0, 300, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    EXPECT_EQ(wrapped.getKey(), 300);
}

TEST(NoteEventDeathTest, AKeyOutOfRangeIsAnAssertionFailureWhileAssertionsAreOn)
{
    base::core::assertionsEnabled = true;
    // Construction accepts the bad key, and only getKey() checks it.
    const NoteEvent bad(0, 0, 128, NoteEvent::NOTE_ON, 1.0f, 0);
    // The pattern is the text of the asserted condition with its brackets and bars escaped, so
    // rewording that condition in NoteEvent breaks this test.
    EXPECT_DEATH((void)bad.getKey(), "\\(key >= 0 && key < 128\\) \\|\\| _eventType == WRAPPED_MIDI_EVENT");
}

TEST(NoteEvent, AKeyOutOfRangeIsReturnedWhileAssertionsAreOff)
{
    // Switches assertions off and fetches the old setting in one step. The check below is an
    // EXPECT, which does not end the test, so the setting is always put back.
    const bool was = base::core::assertionsEnabled.exchange(false);
    const NoteEvent bad(0, 0, -1, NoteEvent::NOTE_ON, 1.0f, 0);
    EXPECT_EQ(bad.getKey(), -1);
    base::core::assertionsEnabled = was;
}

TEST(HeldNoteSet, OneBitPerChannelAndKey)
{
    HeldNoteSet held;
    EXPECT_FALSE(held.any());
    held.add(3, 70);
    EXPECT_TRUE(held.any());
    EXPECT_TRUE(held.contains(3, 70));
    // Key 6 has the same bit number as key 70 but belongs to the other word of the channel.
    EXPECT_FALSE(held.contains(3, 6));
    EXPECT_FALSE(held.contains(2, 70));
    // Each channel owns two words of 64 keys: word 2 x 3 + 70 / 64 = 7, bit 70 % 64 = 6.
    EXPECT_EQ(held.words[7], uint64_t{1} << 6);
    held.add(15, 127);
    EXPECT_EQ(held.words[31], uint64_t{1} << 63);
    held.remove(3, 70);
    EXPECT_FALSE(held.contains(3, 70));
    EXPECT_TRUE(held.any());
    held.clear();
    EXPECT_FALSE(held.any());
}

TEST(HeldNoteSet, TheKeysOfAChannelInAscendingOrder)
{
    HeldNoteSet held;
    for (int32_t key : {127, 64, 0, 63, 5})
        held.add(3, key);
    // Keys in the channels on either side show that the walk stays within the two words of channel
    // 3.
    held.add(2, 1);
    held.add(4, 2);
    // A walk allocates nothing (it is marked for the real-time checks): the
    // keys go into a fixed array.
    std::array<int32_t, 8> keys{};
    size_t count = 0;
    held.forEachKey(3, [&](int32_t key) {
        // Extra calls are still counted but not stored, so a faulty walk fails the count check
        // instead of writing past the array.
        if (count < keys.size())
            keys[count] = key;
        ++count;
        held.remove(4, 2); // another channel's keys may change meanwhile
    });
    ASSERT_EQ(count, 5u);
    // Keys 63 and 64 lie in different words, so the ascending order has to hold across the word
    // boundary as well.
    EXPECT_EQ((std::vector<int32_t>(keys.begin(), keys.begin() + 5)), (std::vector<int32_t>{0, 5, 63, 64, 127}));
    EXPECT_FALSE(held.contains(4, 2));
    count = 0;
    // A channel without held keys never calls the function.
    held.forEachKey(5, [&](int32_t) { ++count; });
    EXPECT_EQ(count, 0u);
}

} // namespace
