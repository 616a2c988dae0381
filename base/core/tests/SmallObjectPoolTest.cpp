/*
 * Checks an allocator that serves small blocks from fixed slots, with one pool for each size
 * class, and turns to the heap for sizes above 256 bytes or when a class is full. The size given
 * to poolFree() has to be the one given to poolAllocate(), as it selects the class. The pools
 * belong to the process and outlive each test, so the tests return their blocks and some check
 * that a class is empty. Two helpers read the pool's fields directly to tell slots from heap
 * blocks and to count the bits in use.
 */
#include "base/core/threads/SmallObjectPool.h"

#include "gtest/gtest.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace base::core {
namespace {

bool insidePool(const SmallObjectPool* pool, const void* block)
{
    // The subtraction is unsigned, so an address below the pool wraps to a huge offset and one
    // comparison covers both ends. With 64-bit addresses, a block 16 bytes before mMemory gives
    // 2^64 - 16, far beyond the pool's size. The pool must not be null.
    const auto offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(pool->mMemory);
    return offset < pool->mSlotSize * static_cast<uint64_t>(pool->mSlotCount);
}

// Adds up the bitmap word by word, 32 slots to a word: 512 words for 16384 slots, 32 for 1024. The
// words are loaded one after another, so the sum is exact only while no other thread allocates or
// frees.
int setBits(const SmallObjectPool* pool)
{
    int count = 0;
    for (int32_t w = 0; w < pool->mSlotCount / 32; ++w)
        count += std::popcount(pool->mBitmap[w].load());
    return count;
}

// Runs before initPoolAllocator only when this test runs in a process of its
// own (as CTest runs every case).
TEST(SmallObjectPoolBeforeInit, EverythingGoesToTheHeap)
{
    if (getPoolForSize(8) != nullptr)
        GTEST_SKIP() << "the pool was created earlier in this process";
    EXPECT_EQ(getPoolForSize(256), nullptr);
    void* block = poolAllocate(8);
    std::memset(block, 0xAB, 8);
    poolFree(8, block); // a heap free: the sanitizers see a mismatch otherwise
    initPoolAllocator();
    EXPECT_NE(getPoolForSize(8), nullptr);
}

class SmallObjectPoolTest : public ::testing::Test {
protected:
    // Runs again for the derived exhaustion suite, which is harmless because a second
    // initialisation changes nothing.
    static void SetUpTestSuite() { initPoolAllocator(); }
};

TEST_F(SmallObjectPoolTest, SizesMapToTheirClasses)
{
    struct Case {
        size_t size;
        uint64_t slotSize; // 0: no class
        int32_t slotCount;
    };
    // A size goes to the smallest class that holds it: 9 takes a 16-byte slot, 112 a 128-byte one.
    // Size 0 shares the 8-byte class, 257 is the first without a class, and the 256-byte class has
    // only 1024 slots.
    const Case cases[] = {{0, 8, 16384},     {1, 8, 16384},    {8, 8, 16384},    {9, 16, 16384},   {16, 16, 16384},
                          {17, 32, 16384},   {33, 64, 16384},  {64, 64, 16384},  {65, 128, 16384}, {112, 128, 16384},
                          {128, 128, 16384}, {129, 256, 1024}, {256, 256, 1024}, {257, 0, 0},      {4096, 0, 0}};
    for (const Case& c : cases) {
        const SmallObjectPool* pool = getPoolForSize(c.size);
        if (c.slotSize == 0) {
            EXPECT_EQ(pool, nullptr) << c.size;
            continue;
        }
        ASSERT_NE(pool, nullptr) << c.size;
        EXPECT_EQ(pool->mSlotSize, c.slotSize) << c.size;
        EXPECT_EQ(pool->mSlotCount, c.slotCount) << c.size;
    }
    EXPECT_NE(getPoolForSize(8), getPoolForSize(9));
}

TEST_F(SmallObjectPoolTest, BlocksComeFromTheirClassAndLargeOnesFromTheHeap)
{
    void* small = poolAllocate(8);
    void* next = poolAllocate(9);
    void* large = poolAllocate(257);
    EXPECT_TRUE(insidePool(getPoolForSize(8), small));
    EXPECT_TRUE(insidePool(getPoolForSize(9), next));
    // A heap block must lie outside all six pools, not just outside the largest class.
    for (size_t size : {8, 16, 32, 64, 128, 256})
        EXPECT_FALSE(insidePool(getPoolForSize(size), large));
    std::memset(large, 0, 257);
    poolFree(8, small);
    poolFree(9, next);
    poolFree(257, large);
}

// A request size and the number of slots in its class. Size 200, for example, falls in the
// 256-byte class with its 1024 slots.
struct ExhaustionCase {
    size_t size;
    int32_t slots;
};

// GoogleTest finds this by its name and signature and uses it to print the parameter; without it a
// failure would show raw bytes.
void PrintTo(const ExhaustionCase& c, std::ostream* os) { *os << c.size << " bytes, " << c.slots << " slots"; }

class SmallObjectPoolExhaustion : public SmallObjectPoolTest, public ::testing::WithParamInterface<ExhaustionCase> {};

TEST_P(SmallObjectPoolExhaustion, BlockBeyondTheSlotsComesFromTheHeapAndReturnsThere)
{
    const ExhaustionCase c = GetParam();
    SmallObjectPool* pool = getPoolForSize(c.size);
    const int32_t before = pool->mUsed.load();
    // The loop below expects each of its allocations to get a slot, which holds only if the class
    // starts empty.
    ASSERT_EQ(before, 0) << "another test left blocks in this class";
    std::vector<void*> blocks;
    for (int32_t i = 0; i < c.slots; ++i) {
        blocks.push_back(poolAllocate(c.size));
        ASSERT_TRUE(insidePool(pool, blocks.back())) << i;
    }
    EXPECT_EQ(pool->mUsed.load(), c.slots);
    void* overflow = poolAllocate(c.size);
    EXPECT_FALSE(insidePool(pool, overflow));
    // A heap block standing in for a slot has the slot's full size: a request for 200 bytes can be
    // filled with 256.
    std::memset(overflow, 0x5A, pool->mSlotSize); // a block of the class's size
    EXPECT_EQ(pool->mUsed.load(), c.slots);
    // The size is the same as for a slot, yet the block goes back to the heap, and the count of
    // used slots must not fall.
    poolFree(c.size, overflow);
    EXPECT_EQ(pool->mUsed.load(), c.slots);
    for (void* block : blocks)
        poolFree(c.size, block);
    EXPECT_EQ(pool->mUsed.load(), 0);
    // The counter and the bitmap are kept separately, so both have to come back to zero.
    EXPECT_EQ(setBits(pool), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallObjectPoolExhaustion,
                         ::testing::Values(ExhaustionCase{8, 16384}, ExhaustionCase{200, 1024}));

TEST_F(SmallObjectPoolTest, SecondInitDoesNothing)
{
    SmallObjectPool* pool = getPoolForSize(64);
    auto* block = static_cast<unsigned char*>(poolAllocate(64));
    // A second initialisation that set up the pool anew would lose this pattern, the count or the
    // pool's address.
    std::memset(block, 0xC3, 64);
    const int32_t used = pool->mUsed.load();
    initPoolAllocator();
    EXPECT_EQ(getPoolForSize(64), pool);
    EXPECT_EQ(pool->mUsed.load(), used);
    EXPECT_TRUE(insidePool(pool, block));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0xC3);
    poolFree(64, block);
    EXPECT_EQ(pool->mUsed.load(), used - 1);
}

// Threads allocate and free blocks of every size, holding many at once (the
// 256-byte class overflows), and stamp each block with its owner: a block
// handed out twice shows up as a foreign stamp.
TEST_F(SmallObjectPoolTest, ConcurrentUseNeverHandsOutABlockTwice)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 30;
    constexpr int kHeld = 200;
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Seeded with the thread's index, so each run asks for the same sizes.
            std::mt19937 random(static_cast<unsigned>(t));
            std::uniform_int_distribution<size_t> sizes(1, 300);
            struct Held {
                size_t size;
                unsigned char* block;
            };
            std::vector<Held> held;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kHeld; ++i) {
                    // Every second block is 256 bytes, and 128 of the 300 random sizes fall in
                    // that class too. That makes about 143 of 200 blocks per thread, or some 1140
                    // for eight threads against 1024 slots, when all hold their blocks at once.
                    const size_t size = i % 2 == 0 ? 256 : sizes(random);
                    auto* block = static_cast<unsigned char*>(poolAllocate(size));
                    // The stamps run from 1 to 8, so zeroed memory never passes for a thread's
                    // own.
                    std::memset(block, t + 1, size);
                    held.push_back({size, block});
                }
                // The check waits until all 200 blocks are held, which gives other threads time to
                // overwrite a block handed out twice.
                for (const Held& h : held) {
                    for (size_t b = 0; b < h.size; ++b) {
                        if (h.block[b] != t + 1) {
                            corrupted.fetch_add(1);
                            // One foreign byte is enough; a block counts once.
                            break;
                        }
                    }
                    poolFree(h.size, h.block);
                }
                held.clear();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(corrupted.load(), 0);
    // Exact only after the joins, when no thread changes the counters or bitmaps any more.
    for (size_t size : {8, 16, 32, 64, 128, 256}) {
        const SmallObjectPool* pool = getPoolForSize(size);
        EXPECT_EQ(pool->mUsed.load(), 0) << size;
        EXPECT_EQ(setBits(pool), 0) << size;
    }
}

} // namespace
} // namespace base::core
