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
// Threads: a slab belongs to the thread that opened it and is closed there;
// the objects' frees may come from any thread.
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

namespace ostrel::core {

class ObjectSlab {
public:
    // The bytes of one block.
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // Opens a slab on this thread, unless one is open already (a read inside
    // a read): the objects then come from the outer one.
    ObjectSlab();
    // Closes the slab: its blocks go with their last objects (at once for
    // those that hold none any more).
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
            header->size = size;
            return header + 1;
        }
        return allocateSlow(size);
    }
    // Gives back what allocate answered.
    static void release(void* object) noexcept;

    // True when the object came from a slab (for tests).
    static bool isFromSlab(const void* object) noexcept;

private:
    struct Block;
    // What precedes every object: its block (null for the general heap) and
    // its size; as long as the heap's alignment, so that objects keep it.
    struct alignas(16) Header {
        void* block;
        std::size_t size;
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
    void close() noexcept;

    static inline thread_local ObjectSlab* sOpenSlab = nullptr;

    // False for a slab opened inside another: it serves nothing.
    bool mOwns = false;
    // The block being filled (null before the first), its free room from
    // mNext to mEnd and the objects it gave out.
    Block* mCurrent = nullptr;
    char* mNext = nullptr;
    char* mEnd = nullptr;
    int64_t mGiven = 0;
};

} // namespace ostrel::core
