// A block: its counter, then the objects, each after a header of 16 bytes
// (its block and size), so that every object is aligned as the general heap
// aligns. The slab keeps the free room of the block it fills and the count
// of the objects given out, so that the bump is inline (ObjectSlab.h).
//
// The counter: a block starts at kOpen and loses one for every object freed;
// when its slab closes, the objects it never held (kOpen less those it gave
// out) are taken off too. It reaches zero only after the slab closed and its
// last object went, and whoever takes it to zero frees the block. Until then
// the free objects of a block are not reused. A full block stays open with
// its slab, so that the slab still reaches it when it closes.
//
// Parking: each block has a list of parked objects, linked through their
// headers, pushed by compare-exchange from any thread. Closing the slab
// first swaps every block's list for a closed mark (a push that finds it parks
// nothing, and its object goes at once), then drops the reference each
// listed object holds (which may destroy objects of any block of the slab:
// all lists are closed by then, so those go at once), then seals the
// blocks. No block is freed before its seal, so none goes while the close
// walks them.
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

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace ostrel::core {

namespace {

constexpr int64_t kOpen = int64_t{1} << 40;
// The list head of a closed block (no object's address).
inline base::core::Object* closedMark() noexcept { return reinterpret_cast<base::core::Object*>(std::uintptr_t{16}); }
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
    // The parked objects (closedMark() once the slab closed).
    std::atomic<base::core::Object*> parked{nullptr};
    // Slab's own (its thread): the block filled before this one, the objects
    // this one gave out (once full) and, while the slab closes, its list.
    Block* previous = nullptr;
    int64_t given = 0;
    base::core::Object* closing = nullptr;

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

    // The slab closes: the objects the block never held (kOpen less those
    // it gave out) are taken off.
    void seal() noexcept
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
    if (!mCurrent)
        return;
    mCurrent->given = mGiven;
    for (Block* block = mCurrent; block; block = block->previous)
        block->closing = block->parked.exchange(closedMark(), std::memory_order_acq_rel);
    for (Block* block = mCurrent; block; block = block->previous) {
        base::core::Object* object = std::exchange(block->closing, nullptr);
        while (object) {
            // Read before the drop, which may free the object.
            base::core::Object* const next = headerOf(dynamic_cast<const void*>(object))->nextParked;
            object->decrementRefCount();
            object = next;
        }
    }
    for (Block* block = mCurrent; block;) {
        Block* const previous = block->previous;
        block->seal();
        block = previous;
    }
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
        header->nextParked = nullptr;
        return header + 1;
    }
    // The open block (if any) lacks the room: a fresh one.
    Block* fresh = Block::make();
    if (slab->mCurrent) {
        slab->mCurrent->given = slab->mGiven;
        fresh->previous = slab->mCurrent;
    }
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

bool ObjectSlab::isFromSlab(const void* room) noexcept { return headerOf(room)->block != nullptr; }

bool ObjectSlab::park(const void* room, base::core::Object* object) noexcept
{
    Header* const header = headerOf(room);
    auto* block = static_cast<Block*>(header->block);
    if (!block)
        return false;
    // The block is open while its slab is, and its slab is while the list
    // is not closed; after that the block lives as long as this object.
    base::core::Object* head = block->parked.load(std::memory_order_acquire);
    do {
        if (head == closedMark())
            return false;
        header->nextParked = head;
    } while (!block->parked.compare_exchange_weak(head, object, std::memory_order_release, std::memory_order_acquire));
    return true;
}

// For tests (which declare it): the bytes of the blocks that hold objects or
// are open, not counting the spare ones.
std::size_t objectSlabBytesInUse() noexcept;
std::size_t objectSlabBytesInUse() noexcept
{
    return gBlocksInUse.load(std::memory_order_relaxed) * ObjectSlab::kBlockBytes;
}

} // namespace ostrel::core
