/*
 * Checks how an argument pack stores typed values and who owns the memory behind them, then how
 * the port type list stores its codes and turns them into channel counts. The pack tests build a
 * pack through a maker, append with the adders and read back by slot index, comparing the type
 * codes as well as the values. Two of them switch the process-wide assertion flag, and the pool
 * test counts used slots in the shared allocator, so these depend on state outside the pack.
 */
#include "engine/graph/Arguments.h"

#include "base/core/object/Assert.h"
#include "base/core/system/SystemUtilities.h"
#include "base/core/threads/SmallObjectPool.h"

#include "gtest/gtest.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using engine::Arguments;
using engine::ArgumentsPtr;
using engine::PortTypeList;

// Collects the codes in slot order, so one vector comparison covers the number of values, their
// types and their order.
std::vector<int16_t> typesOf(const Arguments& pack)
{
    std::vector<int16_t> types;
    for (int32_t i = 0; i < pack.getCount(); ++i)
        types.push_back(pack.getType(i));
    return types;
}

// The maker is stored as a function, so the pack is built inside the loop, under the trace that
// names its case.
struct MakerCase {
    std::string name;
    std::function<ArgumentsPtr()> make;
    std::vector<int16_t> types;
    std::function<void(const Arguments&)> check;
};

// Only its address is used, as a pointer that a pack must hand back unchanged and must not free.
int marker;

TEST(Arguments, MakersAppendTheirValuesWithTheirTypeCodes)
{
    // The raw slot shows how a value is widened: the id -5 reads back as -5 over all 64 bits,
    // while the int -7 leaves the upper half zero.
    const std::vector<MakerCase> cases = {
        {"empty", [] { return ArgumentsPtr(new Arguments()); }, {}, [](const Arguments&) {}},
        {"int",
         [] { return Arguments::makeInt(-7); },
         {1},
         [](const Arguments& a) {
             EXPECT_EQ(a.getInt(0), -7);
             // Only the low four bytes carry the value.
             EXPECT_EQ(a.getValue(0), int64_t{0xFFFFFFF9});
         }},
        {"int pair",
         [] { return Arguments::makeIntPair(3, -4); },
         {1, 1},
         [](const Arguments& a) {
             EXPECT_EQ(a.getInt(0), 3);
             EXPECT_EQ(a.getInt(1), -4);
         }},
        {"id", [] { return Arguments::makeId(-5); }, {2}, [](const Arguments& a) { EXPECT_EQ(a.getValue(0), -5); }},
        {"bool",
         [] { return Arguments::makeBool(true); },
         {3},
         [](const Arguments& a) {
             EXPECT_TRUE(a.getBool(0));
             EXPECT_EQ(a.getValue(0), 1);
         }},
        {"float",
         [] { return Arguments::makeFloat(-0.375f); },
         {4},
         [](const Arguments& a) {
             EXPECT_EQ(a.getFloat(0), -0.375f);
             // The slot holds the bit pattern of the float, 0xBEC00000 here, zero-extended, and
             // not the number converted to an integer.
             EXPECT_EQ(a.getValue(0), int64_t{std::bit_cast<uint32_t>(-0.375f)});
         }},
        {"double",
         [] { return Arguments::makeDouble(1e300); },
         {5},
         [](const Arguments& a) { EXPECT_EQ(a.getDouble(0), 1e300); }},
        {"int64",
         [] { return Arguments::makeInt64(int64_t{-3} << 40); },
         {10},
         [](const Arguments& a) { EXPECT_EQ(a.getInt64(0), int64_t{-3} << 40); }},
        {"pointer",
         [] { return Arguments::makePointer(&marker); },
         {7},
         [](const Arguments& a) { EXPECT_EQ(a.getPointer(0), &marker); }},
        {"object",
         [] { return Arguments::makeObject(&marker); },
         {8},
         [](const Arguments& a) { EXPECT_EQ(a.getPointer(0), &marker); }},
    };
    for (const MakerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArgumentsPtr pack = c.make();
        EXPECT_EQ(typesOf(*pack), c.types);
        c.check(*pack);
        // Pointer and object packs pass through here too: holding an address does not make it an
        // owned buffer.
        EXPECT_FALSE(pack->holdsOwnedBuffer());
    }
}

TEST(Arguments, AddersAppendAfterTheMakersValues)
{
    ArgumentsPtr pack = Arguments::makeDouble(2.5);
    pack->addInt(9);
    pack->addPointer(&marker);
    pack->addFloat(-0.75f);
    // The maker's double keeps slot 0 and the adders fill slots 1 to 3 in call order.
    EXPECT_EQ(typesOf(*pack), (std::vector<int16_t>{5, 1, 7, 4}));
    EXPECT_EQ(pack->getDouble(0), 2.5);
    EXPECT_EQ(pack->getInt(1), 9);
    EXPECT_EQ(pack->getPointer(2), &marker);
    EXPECT_EQ(pack->getFloat(3), -0.75f);
}

TEST(Arguments, TimeSignatureEventCarriesTheEntryInFiveSlots)
{
    engine::TimeSignatureEntry entry;
    entry.setDefault();
    ArgumentsPtr pack = Arguments::makeTimeSignatureEvent(entry);
    // The slots are word, position, measure, ticks and launcher flag, so the word comes before the
    // position, the reverse of the order in the entry.
    EXPECT_EQ(typesOf(*pack), (std::vector<int16_t>{1, 10, 1, 1, 3}));
    EXPECT_EQ(static_cast<uint32_t>(pack->getInt(0)), 0x10000024u);
    EXPECT_EQ(pack->getInt64(1), 0);
    EXPECT_EQ(pack->getInt(2), 0);
    EXPECT_EQ(pack->getInt(3), 0);
    EXPECT_FALSE(pack->getBool(4));

    // Four of the default entry's values are zero or false and would hide swapped slots; here
    // measure and ticks differ, and the negative position needs its full 64 bits.
    const engine::TimeSignatureEntry other{-(int64_t{3} << 32), 0xFFFFFFFFu, 12, -1, true};
    pack = Arguments::makeTimeSignatureEvent(other);
    EXPECT_EQ(static_cast<uint32_t>(pack->getInt(0)), 0xFFFFFFFFu);
    EXPECT_EQ(pack->getInt64(1), -(int64_t{3} << 32));
    EXPECT_EQ(pack->getInt(2), 12);
    EXPECT_EQ(pack->getInt(3), -1);
    EXPECT_TRUE(pack->getBool(4));
}

TEST(Arguments, OwnedBuffersAreFreedWithThePackAndOtherPointersLeftAlone)
{
    // The leak checker sees an owned buffer the pack failed to free; freeing
    // the raw and object blocks below would be a double free had the pack
    // freed them.
    void* owned = base::core::allocateAlignedZeroed(64);
    void* raw = base::core::allocateAlignedZeroed(64);
    void* object = base::core::allocateAlignedZeroed(64);
    std::memset(raw, 0x5a, 64);
    {
        ArgumentsPtr pack = Arguments::makePointer(raw);
        // From here the pack owns this block, which is why it is missing from the frees at the end
        // of the test.
        pack->addOwnedBuffer(owned);
        pack->addInt(1);
        EXPECT_TRUE(pack->holdsOwnedBuffer());
        ArgumentsPtr objectPack = Arguments::makeObject(object);
        // The same raw block now sits in two packs, and neither may free it when the scope ends.
        objectPack->addPointer(raw);
    }
    // Read after both packs are gone: the last byte of the block must still hold the fill value.
    EXPECT_EQ(static_cast<unsigned char*>(raw)[63], 0x5a);
    base::core::freeAligned(raw);
    base::core::freeAligned(object);
}

TEST(Arguments, ASeventhValueIsIgnoredWhileAssertionsAreOff)
{
    // The flag is shared by the whole process, so its old value is kept and put back before the
    // first ASSERT, which could leave the test early.
    const bool was = base::core::assertionsEnabled.exchange(false);
    ArgumentsPtr pack = Arguments::makeIntPair(1, 2);
    for (int32_t i = 3; i <= 6; ++i)
        pack->addInt(i);
    // Two values from the maker and four from the loop fill all six slots; these two calls must
    // change neither the count nor a stored value.
    pack->addInt(7);
    pack->addPointer(&marker);
    base::core::assertionsEnabled = was;
    ASSERT_EQ(pack->getCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(pack->getInt(i), i + 1);
}

TEST(ArgumentsDeathTest, ASeventhValueIsAnAssertionFailureWhileAssertionsAreOn)
{
    // Set before the death statement, which runs in a child process. There the maker gives two
    // values and the fifth addInt is the seventh.
    base::core::assertionsEnabled = true;
    EXPECT_DEATH(
        {
            ArgumentsPtr pack = Arguments::makeIntPair(1, 2);
            for (int32_t i = 0; i < 5; ++i)
                pack->addInt(i);
        },
        "at most six values");
}

TEST(Arguments, PacksComeFromThe128ByteClassAndFallBackToTheHeap)
{
    base::core::initPoolAllocator();
    base::core::SmallObjectPool* pool = base::core::getPoolForSize(Arguments::kBlockSize);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->mSlotSize, Arguments::kBlockSize);
    // Slots may already be in use when the test starts, so the later checks are relative to this
    // count.
    const int32_t before = pool->mUsed.load();
    const auto inPool = [&](const void* p) {
        // The subtraction is unsigned: an address below the pool wraps to a huge offset, so a
        // single comparison rejects both sides of the range.
        const auto offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(pool->mMemory);
        return offset < pool->mSlotSize * static_cast<uint64_t>(pool->mSlotCount);
    };

    // Holds the packs alive; a pack destroyed early would give its slot back and the class would
    // not fill up.
    std::vector<ArgumentsPtr> packs;
    packs.push_back(Arguments::makeInt(1));
    EXPECT_TRUE(inPool(packs.back().get()));
    EXPECT_EQ(pool->mUsed.load(), before + 1);

    // Exhaust the class: the next pack comes from the heap and goes back there.
    while (pool->mUsed.load() < pool->mSlotCount)
        packs.push_back(Arguments::makeInt(2));
    packs.push_back(Arguments::makeInt(3));
    EXPECT_FALSE(inPool(packs.back().get()));
    EXPECT_EQ(packs.back()->getInt(0), 3);
    // Pool and heap packs are released together. The count returning to its start shows that the
    // heap pack was not booked as a pool slot.
    packs.clear();
    EXPECT_EQ(pool->mUsed.load(), before);
}

TEST(PortTypeList, StoresFourCodesInlineAndTheRestOnTheHeap)
{
    // Six codes exceed the four inline places, so indices 4 and 5 exercise the heap part.
    PortTypeList list(6);
    ASSERT_EQ(list.size(), 6u);
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(list[i], 0u) << i;
    const uint32_t codes[] = {0, 12, 25, 3, 9, 5};
    for (uint64_t i = 0; i < 6; ++i)
        list[i] = codes[i];
    // Index 5 holds code 5, which means two channels; index 4 holds code 9, which has none.
    EXPECT_EQ(list.channelCountAt(5), 2u); // the second heap element
    EXPECT_EQ(list.channelCountAt(4), 0u);

    PortTypeList moved;
    moved = std::move(list);
    EXPECT_EQ(list.size(), 0u);
    ASSERT_EQ(moved.size(), 6u);
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(moved[i], codes[i]) << i;

    // Two codes fit inline, so this move replaces a list with a heap array by one without.
    PortTypeList small(2);
    small[1] = 7;
    moved = std::move(small); // frees the old heap array
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved.channelCountAt(1), 8u);
}

TEST(PortTypeList, ChannelCountsOfEveryCodeKind)
{
    struct Case {
        uint32_t code;
        uint32_t channels;
    };
    // Codes 0 to 3 give 1, 2, 4 and 8 channels, and 4 to 7 repeat that row; the other codes listed
    // give 0. 0x8005 and 0x18005 end in the bits of code 5, so a lookup that looked only at the
    // low bits would wrongly answer 2.
    const Case cases[] = {{0, 1},  {1, 2},  {2, 4},      {3, 8},       {4, 1},          {5, 2},
                          {6, 4},  {7, 8},  {8, 0},      {12, 0},      {24, 0},         {28, 0},
                          {29, 0}, {30, 0}, {0x8005, 0}, {0x18005, 0}, {0xFFFFFFFFu, 0}};
    PortTypeList list(1);
    for (const Case& c : cases) {
        list[0] = c.code;
        EXPECT_EQ(list.channelCountAt(0), c.channels) << c.code;
    }
}

} // namespace
