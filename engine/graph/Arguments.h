// Argument packs: the typed values of one message between the model thread
// and the audio thread, and the port type lists of processor descriptions.
//
// A pack is one 128-byte block from the small-object pools (the heap when the
// class is exhausted or the pools are not made): up to six slots of {8-byte
// value, type code} and a count. Making, filling and destroying a pack take
// no lock and, while the pool has blocks, allocate nothing, so packs may be
// made on one thread and destroyed on another. A pack is used by one thread
// at a time; the node manager's rings order the hand-over.
//
// Readers know the layout of each message id and read slot i directly;
// nothing checks the type code on reading, and an index must be below the
// count. Type codes (how the value is stored):
//   1  int32       low 4 bytes          6  owned buffer  pointer; freed with the pack
//   2  int64 id    8 bytes              7  raw pointer   not owned
//   3  bool        low byte             8  object        not owned, no reference taken
//   4  float       low 4 bytes          10 int64         32.32 beats, counters
//   5  double      8 bytes
// Code 7 never transfers ownership: a message whose receiver takes over a
// pointer says so in its own definition. Unused bytes of a slot are zero.
#pragma once

#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace engine {

class Arguments;

} // namespace engine

// Deleting a pack through ArgumentsPtr is marked, so that a marked function
// may hold one: a plain pack gives its block back to the pool; a pack of a
// derived kind, which frees what it owns, dies on the model thread by its
// contract.
template <>
struct std::default_delete<engine::Arguments> {
    constexpr default_delete() noexcept = default;
    template <typename U>
    requires std::is_convertible_v<U*, engine::Arguments*> default_delete(const std::default_delete<U>&)
    noexcept {}
    void operator()(engine::Arguments* pack) const noexcept VANTOR_NONBLOCKING;
};

namespace engine {

using ArgumentsPtr = std::unique_ptr<Arguments>;

class Arguments {
public:
    static constexpr int32_t kMaxValues = 6;
    static constexpr size_t kBlockSize = 128;

    enum Type : int16_t {
        INT = 1,
        ID = 2,
        BOOL = 3,
        FLOAT = 4,
        DOUBLE = 5,
        OWNED_BUFFER = 6,
        POINTER = 7,
        OBJECT = 8,
        INT64 = 10,
    };

    Arguments() noexcept VANTOR_NONBLOCKING = default;
    // Frees each owned buffer (type 6) with base::core::freeAligned.
    virtual ~Arguments();
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // Every pack lives in a block of its own (see allocate below).
    static void* operator new(size_t size) VANTOR_NONBLOCKING;
    static void operator delete(void* block) noexcept VANTOR_NONBLOCKING;

    // A block for one pack: the pools' 128-byte class, else the heap
    // (std::bad_alloc when that fails). Any thread.
    static void* allocate() VANTOR_NONBLOCKING;
    // Returns a block to its pool, or to the heap when it lies in none.
    static void deallocate(void* block) noexcept VANTOR_NONBLOCKING;

    // --- makers: a new pack holding the values given --------------------
    static ArgumentsPtr makeInt(int32_t value) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeIntPair(int32_t a, int32_t b) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeId(int64_t id) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeBool(bool value) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeFloat(float value) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeDouble(double value) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeInt64(int64_t value) VANTOR_NONBLOCKING;
    static ArgumentsPtr makePointer(void* pointer) VANTOR_NONBLOCKING;
    static ArgumentsPtr makeObject(void* object) VANTOR_NONBLOCKING;
    // word (1), position (10), measure (1), ticks (1), fromLauncherClip (3).
    static ArgumentsPtr makeTimeSignatureEvent(const TimeSignatureEntry& entry) VANTOR_NONBLOCKING;

    // --- adders: append one value ------------------------------------------
    // A pack holds six values: a seventh is an assertion failure while engine
    // assertions are enabled, and is ignored in every case.
    void addInt(int32_t value) noexcept VANTOR_NONBLOCKING;
    void addBool(bool value) noexcept VANTOR_NONBLOCKING;
    void addFloat(float value) noexcept VANTOR_NONBLOCKING;
    void addPointer(void* pointer) noexcept VANTOR_NONBLOCKING;
    void addDouble(double value) noexcept VANTOR_NONBLOCKING;
    void addObject(void* object) noexcept VANTOR_NONBLOCKING;
    // Type 10: a 32.32 beat position or a counter.
    void addInt64(int64_t value) noexcept VANTOR_NONBLOCKING;
    // Takes over a block from base::core::allocateAlignedZeroed (type 6). A
    // pack that holds one frees heap memory when destroyed: the node manager
    // destroys such packs off the audio thread.
    void addOwnedBuffer(void* block) noexcept VANTOR_NONBLOCKING;

    // --- readers -----------------------------------------------------------
    int32_t getCount() const noexcept VANTOR_NONBLOCKING { return mCount; }
    int16_t getType(int32_t index) const noexcept VANTOR_NONBLOCKING { return mSlots[index].type; }
    // The slot's 8 bytes.
    int64_t getValue(int32_t index) const noexcept VANTOR_NONBLOCKING { return mSlots[index].value; }
    void* getPointer(int32_t index) const noexcept VANTOR_NONBLOCKING;
    int32_t getInt(int32_t index) const noexcept VANTOR_NONBLOCKING;
    bool getBool(int32_t index) const noexcept VANTOR_NONBLOCKING;
    float getFloat(int32_t index) const noexcept VANTOR_NONBLOCKING;
    double getDouble(int32_t index) const noexcept VANTOR_NONBLOCKING;
    int64_t getInt64(int32_t index) const noexcept VANTOR_NONBLOCKING { return mSlots[index].value; }
    // Whether destroying the pack frees heap memory (it holds a type-6 buffer).
    bool holdsOwnedBuffer() const noexcept VANTOR_NONBLOCKING;

private:
    struct Slot {
        int64_t value;
        int16_t type;
    };

    // Appends a value whose bytes are the low bytes of bits (the rest zero).
    void append(Type type, uint64_t bits) noexcept VANTOR_NONBLOCKING;

    Slot mSlots[kMaxValues] = {};
    int32_t mCount = 0;
};

static_assert(sizeof(Arguments) <= Arguments::kBlockSize, "a pack fits one block of the 128-byte pool class");

// The port type codes of a processor's inports or outports: four inline, the
// rest in a heap array. Built and moved on the model thread; read anywhere.
class PortTypeList {
public:
    PortTypeList() noexcept = default;
    // count zero codes (count - 4 of them on the heap when count > 4).
    explicit PortTypeList(uint64_t count);
    ~PortTypeList();
    PortTypeList(PortTypeList&& other) noexcept;
    // Takes over the other list's codes; the other is left empty.
    PortTypeList& operator=(PortTypeList&& other) noexcept;
    PortTypeList(const PortTypeList&) = delete;
    PortTypeList& operator=(const PortTypeList&) = delete;

    uint64_t size() const noexcept VANTOR_NONBLOCKING { return mCount; }
    // Element i (below size).
    uint32_t& operator[](uint64_t i) noexcept VANTOR_NONBLOCKING
    {
        return i < kInline ? mInline[i] : mHeap[i - kInline];
    }
    uint32_t operator[](uint64_t i) const noexcept VANTOR_NONBLOCKING
    {
        return i < kInline ? mInline[i] : mHeap[i - kInline];
    }

    // Channels of an audio code: 1, 2, 4, 8 for codes 0-3 (float) and 4-7
    // (double); 0 for every other code.
    uint32_t channelCountAt(uint64_t index) const noexcept VANTOR_NONBLOCKING;

private:
    static constexpr uint64_t kInline = 4;

    uint32_t mInline[kInline] = {};
    uint32_t* mHeap = nullptr;
    uint64_t mCount = 0;
};

} // namespace engine
