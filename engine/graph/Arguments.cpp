/*
 * Stores, reads and frees the typed slots of message packs, and keeps the lists of port type
 * codes. Makers and adders all end in append, which writes a value widened to 64 bits with its
 * type beside it; the typed getters undo the widening without looking at that type. The type
 * counts again at destruction, where it decides which pointers are freed. Storage comes from the
 * small-object pool through the class's own operator new and delete, and std::default_delete leads
 * back there.
 */
#include "engine/graph/Arguments.h"

#include "base/core/object/Assert.h"
#include "base/core/system/SystemUtilities.h"
#include "base/core/text/String.h"
#include "base/core/threads/SmallObjectPool.h"

#include <bit>
#include <cstring>
#include <new>

namespace engine {

namespace {

uint64_t bitsOf(const void* pointer) noexcept { return reinterpret_cast<uintptr_t>(pointer); }

} // namespace

// Frees by type code alone: an address stored as POINTER or OBJECT is left untouched. Only the
// first mCount slots are looked at.
Arguments::~Arguments()
{
    for (int32_t i = 0; i < mCount; ++i)
        if (mSlots[i].type == OWNED_BUFFER)
            base::core::freeAligned(getPointer(i));
}

void* Arguments::operator new(size_t size) VANTOR_NONBLOCKING
{
    // A derived pack inherits this operator and may be larger than the base, so the real size
    // decides: up to 128 bytes share the fixed class, anything above is requested at its own size.
    return size <= kBlockSize ? allocate() : base::core::poolAllocate(size);
}

void Arguments::operator delete(void* block) noexcept VANTOR_NONBLOCKING { deallocate(block); }

void* Arguments::allocate() VANTOR_NONBLOCKING { return base::core::poolAllocate(kBlockSize); }

// A block too large for the class never lies inside its pool, so poolFree
// hands it to the heap, where poolAllocate took it from.
void Arguments::deallocate(void* block) noexcept VANTOR_NONBLOCKING
{
    if (block)
        base::core::poolFree(kBlockSize, block);
}

void Arguments::append(Type type, uint64_t bits) noexcept VANTOR_NONBLOCKING
{
    BASE_ASSERT_MSG(mCount < kMaxValues, base::core::String("An argument pack holds at most six values"));
    // Protects the array without relying on the assertion, which can be disabled: at mCount 6 the
    // write would land past mSlots[5].
    if (mCount >= kMaxValues)
        return;
    mSlots[mCount].value = static_cast<int64_t>(bits);
    mSlots[mCount].type = type;
    ++mCount;
}

ArgumentsPtr Arguments::makeInt(int32_t value) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->addInt(value);
    return pack;
}

ArgumentsPtr Arguments::makeIntPair(int32_t a, int32_t b) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->addInt(a);
    pack->addInt(b);
    return pack;
}

ArgumentsPtr Arguments::makeId(int64_t id) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    // ID has no adder of its own, so the maker appends it directly.
    pack->append(ID, static_cast<uint64_t>(id));
    return pack;
}

ArgumentsPtr Arguments::makeBool(bool value) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->append(BOOL, value ? 1u : 0u);
    return pack;
}

ArgumentsPtr Arguments::makeFloat(float value) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    // Keeps the bit pattern, not the rounded number: 1.0f is stored as 0x3F800000 in the low four
    // bytes, with zeros above.
    pack->append(FLOAT, std::bit_cast<uint32_t>(value));
    return pack;
}

ArgumentsPtr Arguments::makeDouble(double value) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->append(DOUBLE, std::bit_cast<uint64_t>(value));
    return pack;
}

ArgumentsPtr Arguments::makeInt64(int64_t value) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->append(INT64, static_cast<uint64_t>(value));
    return pack;
}

ArgumentsPtr Arguments::makePointer(void* pointer) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->addPointer(pointer);
    return pack;
}

ArgumentsPtr Arguments::makeObject(void* object) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    pack->append(OBJECT, bitsOf(object));
    return pack;
}

ArgumentsPtr Arguments::makeTimeSignatureEvent(const TimeSignatureEntry& entry) VANTOR_NONBLOCKING
{
    ArgumentsPtr pack(new Arguments());
    // Readers find the fields by slot number, so the order of these five appends is the layout of
    // the message. Swapping two would make a getter read another field's bytes.
    pack->append(INT, entry.word);
    pack->append(INT64, static_cast<uint64_t>(entry.position));
    pack->addInt(entry.measure);
    pack->addInt(entry.ticks);
    pack->append(BOOL, entry.fromLauncherClip ? 1u : 0u);
    return pack;
}

// The cast to uint32_t prevents sign extension into the upper half: -1 is stored as
// 0x00000000FFFFFFFF, which getInt turns back into -1 while getValue returns 4294967295.
void Arguments::addInt(int32_t value) noexcept VANTOR_NONBLOCKING { append(INT, static_cast<uint32_t>(value)); }
void Arguments::addBool(bool value) noexcept VANTOR_NONBLOCKING { append(BOOL, value ? 1u : 0u); }

void Arguments::addFloat(float value) noexcept VANTOR_NONBLOCKING { append(FLOAT, std::bit_cast<uint32_t>(value)); }

void Arguments::addPointer(void* pointer) noexcept VANTOR_NONBLOCKING { append(POINTER, bitsOf(pointer)); }

void Arguments::addDouble(double value) noexcept VANTOR_NONBLOCKING { append(DOUBLE, std::bit_cast<uint64_t>(value)); }

void Arguments::addObject(void* object) noexcept VANTOR_NONBLOCKING { append(OBJECT, bitsOf(object)); }

void Arguments::addInt64(int64_t value) noexcept VANTOR_NONBLOCKING { append(INT64, static_cast<uint64_t>(value)); }

void Arguments::addOwnedBuffer(void* block) noexcept VANTOR_NONBLOCKING { append(OWNED_BUFFER, bitsOf(block)); }

void* Arguments::getPointer(int32_t index) const noexcept VANTOR_NONBLOCKING
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(mSlots[index].value));
}

int32_t Arguments::getInt(int32_t index) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<int32_t>(static_cast<uint32_t>(mSlots[index].value));
}

bool Arguments::getBool(int32_t index) const noexcept VANTOR_NONBLOCKING { return (mSlots[index].value & 0xff) != 0; }

float Arguments::getFloat(int32_t index) const noexcept VANTOR_NONBLOCKING
{
    return std::bit_cast<float>(static_cast<uint32_t>(mSlots[index].value));
}

double Arguments::getDouble(int32_t index) const noexcept VANTOR_NONBLOCKING
{
    return std::bit_cast<double>(mSlots[index].value);
}

// Must test for the same type that the destructor frees, or the answer would no longer tell
// whether destruction touches the heap.
bool Arguments::holdsOwnedBuffer() const noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mCount; ++i)
        if (mSlots[i].type == OWNED_BUFFER)
            return true;
    return false;
}

// The trailing parentheses on the array zero it. With count 6, codes 0 to 3 are inline and codes 4
// and 5 are mHeap[0] and mHeap[1]; up to four codes leave mHeap null.
PortTypeList::PortTypeList(uint64_t count) : mCount(count)
{
    if (count > kInline)
        mHeap = new uint32_t[count - kInline]();
}

PortTypeList::~PortTypeList() { delete[] mHeap; }

// The members' default initialisers run first, so the assignment finds a null mHeap and its
// delete[] does nothing.
PortTypeList::PortTypeList(PortTypeList&& other) noexcept { *this = std::move(other); }

PortTypeList& PortTypeList::operator=(PortTypeList&& other) noexcept
{
    // Without this test a self-move would delete the array and then keep the dangling pointer.
    if (this != &other) {
        delete[] mHeap;
        std::memcpy(mInline, other.mInline, sizeof(mInline));
        mHeap = other.mHeap;
        mCount = other.mCount;
        // Ownership of the array has moved, so the source must forget it or both destructors would
        // delete it.
        other.mHeap = nullptr;
        other.mCount = 0;
    }
    return *this;
}

uint32_t PortTypeList::channelCountAt(uint64_t index) const noexcept VANTOR_NONBLOCKING
{
    const uint32_t code = (*this)[index];
    // The low two bits give the power of two for both sample formats: code 6 gives 6 & 3 = 2, so 1
    // << 2 = 4 channels.
    return code < 8 ? 1u << (code & 3u) : 0u;
}

} // namespace engine

// The virtual destructor ends a derived pack completely before operator delete returns the block.
void std::default_delete<engine::Arguments>::operator()(engine::Arguments* pack) const noexcept VANTOR_NONBLOCKING
{
    // The pool's block goes back at once; what a derived pack owns is freed
    // on the model thread, where such packs end.
    VANTOR_REALTIME_ESCAPE(MODEL_THREAD, delete pack;);
}
