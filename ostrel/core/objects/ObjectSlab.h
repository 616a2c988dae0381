// The memory of the model objects that one read makes.
//
// While an ObjectSlab is open on a thread, every model object allocated on
// that thread (ModelObject's operator new) is carved from the slab's blocks
// instead of the general heap: one bump of a pointer instead of a search of
// the allocator's free lists. Each object still is freed on its own, on any
// thread, in any order: a block counts the objects it still holds, and goes
// back to the heap with the last of them, once its slab is closed. A block
// therefore lives as long as its longest-lived object.
//
// Every model object is preceded by a header naming its block (null for an
// object from the general heap). A read's first objects (so all of a small
// read's), objects bigger than a quarter of a block, over-aligned ones and
// those made while no slab is open come from the general heap. Under
// AddressSanitizer every object does (the slab is off), so that its checks
// see each object.
//
// While its slab is open, an object of a block is never destroyed: its last
// reference, dropped on any thread, goes to its block's list instead (park),
// so that the object stays whole for whoever still names it without a
// counted reference (the read's list of its objects). Closing the slab
// closes every block's list and then drops each listed object's reference
// the usual way: an object taken again meanwhile lives on, the others go.
//
// Threads: a slab belongs to the thread that opened it and is closed there;
// the objects' frees and parks may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_SLAB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_SLAB_ASAN 1
#endif
#endif

namespace base::core {
class Object;
} // namespace base::core

namespace ostrel::core {

class ObjectSlab {
public:
    // The bytes of one block.
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // Opens a slab on this thread, unless one is open already (a read inside
    // a read): the objects then come from the outer one.
    ObjectSlab();
    // Closes the slab: the objects parked in its blocks go the way of a last
    // reference (unless taken again), then its blocks go with their last
    // objects (at once for those that hold none any more).
    ~ObjectSlab();
    ObjectSlab(const ObjectSlab&) = delete;
    ObjectSlab& operator=(const ObjectSlab&) = delete;

    // Room for one model object of size bytes, from the thread's open slab
    // or the general heap; raises std::bad_alloc as operator new does. The
    // bump within the open block is inline; the rest is allocateSlow.
    static void* allocate(std::size_t size)
    {
        const std::size_t room = kHeaderBytes + ((size + kHeaderBytes - 1) & ~(kHeaderBytes - 1));
        ObjectSlab* slab = sOpenSlab;
        if (kSlabOn && slab && room <= kLargestRoom && static_cast<std::size_t>(slab->mEnd - slab->mNext) >= room) {
            char* at = slab->mNext;
            slab->mNext = at + room;
            ++slab->mGiven;
            auto* header = reinterpret_cast<Header*>(at);
            header->block = slab->mCurrent;
            header->nextParked = nullptr;
            return header + 1;
        }
        return allocateSlow(size);
    }
    // Gives back what allocate answered.
    static void release(void* object) noexcept;

    // True when the room came from a slab's block.
    static bool isFromSlab(const void* room) noexcept;

    // Takes over the last reference of object, whose room (what allocate
    // answered) came from a block: while the slab that made it is open, the
    // object is listed in its block, holding that reference, and true is
    // answered; false once the slab closed (the reference then goes the
    // usual way). Any thread. An object is listed at most once: while
    // listed it holds a reference, so no drop is its last.
    static bool park(const void* room, base::core::Object* object) noexcept;

private:
    struct Block;
    // What precedes every object: its block (null for the general heap) and
    // the next object of its block's list while it is parked there; as long
    // as the heap's alignment, so that objects keep it.
    struct alignas(16) Header {
        void* block;
        base::core::Object* nextParked;
    };
    static constexpr std::size_t kHeaderBytes = sizeof(Header);
    static_assert(kHeaderBytes == 16);
    // Bigger objects come from the heap.
    static constexpr std::size_t kLargestRoom = kBlockBytes / 4;
#ifdef OSTREL_SLAB_ASAN
    static constexpr bool kSlabOn = false;
#else
    static constexpr bool kSlabOn = true;
#endif

    static void* allocateSlow(std::size_t size);
    static Header* headerOf(const void* room) noexcept { return static_cast<Header*>(const_cast<void*>(room)) - 1; }
    void close() noexcept;

    static inline thread_local ObjectSlab* sOpenSlab = nullptr;

    // False for a slab opened inside another: it serves nothing.
    bool mOwns = false;
    // The block being filled (null before the first), its free room from
    // mNext to mEnd and the objects it gave out. The blocks filled before
    // hang from it (Block::previous), all open until the slab closes.
    Block* mCurrent = nullptr;
    char* mNext = nullptr;
    char* mEnd = nullptr;
    int64_t mGiven = 0;
};

} // namespace ostrel::core
