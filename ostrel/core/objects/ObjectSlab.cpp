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
// Freed blocks wait in a process-wide spare list (up to kSpareBlocks) for
// the next read: handing them back to the heap let it return their pages to
// the system, and a read then spent a tenth of its time in page faults.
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

#ifdef OSTREL_SLAB_ASAN
#include <sanitizer/asan_interface.h>
#define OSTREL_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define OSTREL_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define OSTREL_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define OSTREL_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ostrel::core {

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kAlignment = 16;
constexpr int64_t kOpen = int64_t{1} << 40;
constexpr std::size_t kSpareBlocks = 64;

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
    OSTREL_SLAB_UNPOISON(memory, kBlockBytes);
    ::operator delete(memory);
}

struct alignas(kAlignment) Header {
    void* block;
    std::size_t size;
};
static_assert(sizeof(Header) == kAlignment);

thread_local ObjectSlab* tOpenSlab = nullptr;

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
        OSTREL_SLAB_UNPOISON(memory, kBlockBytes);
        auto* block = new (memory) Block();
        block->next = static_cast<char*>(memory) + roundUp(sizeof(Block));
        block->end = static_cast<char*>(memory) + kBlockBytes;
        OSTREL_SLAB_POISON(block->next, static_cast<std::size_t>(block->end - block->next));
        return block;
    }

    static void free(Block* block) noexcept
    {
        block->~Block();
        OSTREL_SLAB_POISON(block, kBlockBytes);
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
    if (!slab || room > kBlockBytes / 4) {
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
    OSTREL_SLAB_UNPOISON(at, room);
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
    OSTREL_SLAB_POISON(header, kAlignment + roundUp(header->size));
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Block::free(block);
}

bool ObjectSlab::isFromSlab(const void* object) noexcept
{
    return (static_cast<const Header*>(object) - 1)->block != nullptr;
}

} // namespace ostrel::core
