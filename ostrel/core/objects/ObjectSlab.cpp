// A block: its counter, then the objects, each after a header of 16 bytes
// (its block and size), so that every object is aligned as the general heap
// aligns. The slab keeps the free room of the block it fills and the count
// of the objects given out, so that the bump is inline (ObjectSlab.h).
//
// The counter: a block starts at kOpen and loses one for every object freed;
// when its slab moves on (the block is full, or the slab closes), the
// objects it never held (kOpen less those it gave out) are taken off too.
// It reaches zero only after the slab moved on and its last object went,
// and whoever takes it to zero frees the block. Until then the free
// objects of a block are not reused.
//
// A read's first objects, up to kHeapBytesFirst, come from the heap: the
// free room of a block is never used after its read, so a small read (one
// inserted item) would pin a whole block for as long as its object lives.
// A read that starts a block has taken half a block from the heap before.
//
// Freed blocks wait in a process-wide spare list (up to kSpareBlocks) for
// the next read: handing them back to the heap let it return their pages to
// the system, and a read then spent a tenth of its time in page faults.
//
// Under AddressSanitizer the slab is off and every object comes from the
// heap: packed objects in reused blocks would hide overflows and uses after
// free (no red zones, no quarantine), and a leak would name a block instead
// of the object.
#include "ostrel/core/objects/ObjectSlab.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace ostrel::core {

namespace {

constexpr int64_t kOpen = int64_t{1} << 40;
constexpr std::size_t kSpareBlocks = 64;
constexpr std::size_t kHeapBytesFirst = 32 * 1024;

// Blocks holding objects or still open (not those in the spare list).
std::atomic<std::size_t> gBlocksInUse{0};

struct Spares {
    std::mutex lock;
    std::vector<void*> blocks;
};

// Never destroyed: objects freed by static destructors at exit still find it.
Spares& spares()
{
    static Spares* const theSpares = [] {
        auto* s = new Spares();
        s->blocks.reserve(kSpareBlocks);
        return s;
    }();
    return *theSpares;
}

void* takeBlockMemory(std::size_t bytes)
{
    Spares& s = spares();
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        if (!s.blocks.empty()) {
            void* memory = s.blocks.back();
            s.blocks.pop_back();
            return memory;
        }
    }
    return ::operator new(bytes);
}

void giveBlockMemory(void* memory) noexcept
{
    Spares& s = spares();
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        if (s.blocks.size() < kSpareBlocks) {
            s.blocks.push_back(memory);
            return;
        }
    }
    ::operator delete(memory);
}

// The bytes the open slab's read took from the heap so far.
thread_local std::size_t tHeapBytes = 0;

} // namespace

struct ObjectSlab::Block {
    std::atomic<int64_t> live{kOpen};

    static Block* make()
    {
        void* memory = takeBlockMemory(kBlockBytes);
        auto* block = new (memory) Block();
        gBlocksInUse.fetch_add(1, std::memory_order_relaxed);
        return block;
    }

    static constexpr std::size_t roundUp(std::size_t n) { return (n + kHeaderBytes - 1) & ~(kHeaderBytes - 1); }
    char* begin() { return reinterpret_cast<char*>(this) + roundUp(sizeof(Block)); }
    char* end() { return reinterpret_cast<char*>(this) + kBlockBytes; }

    static void free(Block* block) noexcept
    {
        block->~Block();
        gBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
        giveBlockMemory(block);
    }

    // The slab moves on from this block, which gave out given objects.
    void seal(int64_t given) noexcept
    {
        const int64_t never = kOpen - given;
        if (live.fetch_sub(never, std::memory_order_acq_rel) == never)
            free(this);
    }
};

ObjectSlab::ObjectSlab()
{
    if (!sOpenSlab) {
        sOpenSlab = this;
        tHeapBytes = 0;
        mOwns = true;
    }
}

ObjectSlab::~ObjectSlab()
{
    if (mOwns) {
        sOpenSlab = nullptr;
        close();
    }
}

void ObjectSlab::close() noexcept
{
    if (mCurrent)
        mCurrent->seal(mGiven);
    mCurrent = nullptr;
    mNext = mEnd = nullptr;
    mGiven = 0;
}

void* ObjectSlab::allocateSlow(std::size_t size)
{
    const std::size_t room = kHeaderBytes + Block::roundUp(size);
    ObjectSlab* slab = sOpenSlab;
    if (!kSlabOn || !slab || room > kLargestRoom || (!slab->mCurrent && tHeapBytes < kHeapBytesFirst)) {
        if (slab)
            tHeapBytes += room;
        auto* header = static_cast<Header*>(::operator new(kHeaderBytes + size));
        header->block = nullptr;
        header->size = size;
        return header + 1;
    }
    // The open block (if any) lacks the room: a fresh one.
    Block* fresh = Block::make();
    if (slab->mCurrent)
        slab->mCurrent->seal(slab->mGiven);
    slab->mCurrent = fresh;
    slab->mNext = fresh->begin();
    slab->mEnd = fresh->end();
    slab->mGiven = 0;
    return allocate(size);
}

void ObjectSlab::release(void* object) noexcept
{
    if (!object)
        return;
    Header* header = static_cast<Header*>(object) - 1;
    auto* block = static_cast<Block*>(header->block);
    if (!block) {
        ::operator delete(static_cast<void*>(header));
        return;
    }
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Block::free(block);
}

bool ObjectSlab::isFromSlab(const void* object) noexcept
{
    return (static_cast<const Header*>(object) - 1)->block != nullptr;
}

// For tests (which declare it): the bytes of the blocks that hold objects or
// are open, not counting the spare ones.
std::size_t objectSlabBytesInUse() noexcept;
std::size_t objectSlabBytesInUse() noexcept
{
    return gBlocksInUse.load(std::memory_order_relaxed) * ObjectSlab::kBlockBytes;
}

} // namespace ostrel::core
