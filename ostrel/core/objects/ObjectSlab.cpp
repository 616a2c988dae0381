// A block: its counter, its free room, then the objects, each after a header
// of 16 bytes (its block and size), so that every object is aligned as the
// general heap aligns.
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

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_SLAB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_SLAB_ASAN 1
#endif
#endif

namespace ostrel::core {

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kAlignment = 16;
constexpr int64_t kOpen = int64_t{1} << 40;
constexpr std::size_t kSpareBlocks = 64;
constexpr std::size_t kHeapBytesFirst = 32 * 1024;
#ifdef OSTREL_SLAB_ASAN
constexpr bool kSlabOn = false;
#else
constexpr bool kSlabOn = true;
#endif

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

void* takeBlockMemory()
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
    return ::operator new(kBlockBytes);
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

struct alignas(kAlignment) Header {
    void* block;
    std::size_t size;
};
static_assert(sizeof(Header) == kAlignment);

thread_local ObjectSlab* tOpenSlab = nullptr;
// The bytes the open slab's read took from the heap so far.
thread_local std::size_t tHeapBytes = 0;

constexpr std::size_t roundUp(std::size_t n) { return (n + kAlignment - 1) & ~(kAlignment - 1); }

} // namespace

struct ObjectSlab::Block {
    std::atomic<int64_t> live{kOpen};
    // Touched by the slab's thread only.
    int64_t given = 0;
    char* next = nullptr;
    char* end = nullptr;

    static Block* make()
    {
        void* memory = takeBlockMemory();
        auto* block = new (memory) Block();
        gBlocksInUse.fetch_add(1, std::memory_order_relaxed);
        block->next = static_cast<char*>(memory) + roundUp(sizeof(Block));
        block->end = static_cast<char*>(memory) + kBlockBytes;
        return block;
    }

    static void free(Block* block) noexcept
    {
        block->~Block();
        gBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
        giveBlockMemory(block);
    }

    // The slab moves on from this block.
    void seal() noexcept
    {
        const int64_t never = kOpen - given;
        if (live.fetch_sub(never, std::memory_order_acq_rel) == never)
            free(this);
    }
};

ObjectSlab::ObjectSlab()
{
    if (!tOpenSlab) {
        tOpenSlab = this;
        tHeapBytes = 0;
        mOwns = true;
    }
}

ObjectSlab::~ObjectSlab()
{
    if (mOwns) {
        tOpenSlab = nullptr;
        close();
    }
}

void ObjectSlab::close() noexcept
{
    if (mCurrent)
        mCurrent->seal();
    mCurrent = nullptr;
}

void* ObjectSlab::allocate(std::size_t size)
{
    const std::size_t room = kAlignment + roundUp(size);
    ObjectSlab* slab = tOpenSlab;
    if (!kSlabOn || !slab || room > kBlockBytes / 4 || (!slab->mCurrent && tHeapBytes < kHeapBytesFirst)) {
        if (slab)
            tHeapBytes += room;
        auto* header = static_cast<Header*>(::operator new(kAlignment + size));
        header->block = nullptr;
        header->size = size;
        return header + 1;
    }
    Block* block = slab->mCurrent;
    if (!block || static_cast<std::size_t>(block->end - block->next) < room) {
        Block* fresh = Block::make();
        if (block)
            block->seal();
        slab->mCurrent = block = fresh;
    }
    char* at = block->next;
    block->next += room;
    ++block->given;
    auto* header = reinterpret_cast<Header*>(at);
    header->block = block;
    header->size = size;
    return header + 1;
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
std::size_t objectSlabBytesInUse() noexcept { return gBlocksInUse.load(std::memory_order_relaxed) * kBlockBytes; }

} // namespace ostrel::core
