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

namespace ostrel::core {

class ObjectSlab {
public:
    // Opens a slab on this thread, unless one is open already (a read inside
    // a read): the objects then come from the outer one.
    ObjectSlab();
    // Closes the slab: its blocks go with their last objects (at once for
    // those that hold none any more).
    ~ObjectSlab();
    ObjectSlab(const ObjectSlab&) = delete;
    ObjectSlab& operator=(const ObjectSlab&) = delete;

    // Room for one model object of size bytes, from the thread's open slab
    // or the general heap; raises std::bad_alloc as operator new does.
    static void* allocate(std::size_t size);
    // Gives back what allocate answered.
    static void release(void* object) noexcept;

    // True when the object came from a slab (for tests).
    static bool isFromSlab(const void* object) noexcept;

private:
    struct Block;
    void close() noexcept;

    // False for a slab opened inside another: it serves nothing.
    bool mOwns = false;
    Block* mCurrent = nullptr;
};

} // namespace ostrel::core
