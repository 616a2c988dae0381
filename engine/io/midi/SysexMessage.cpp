/*
 * Moves long-message bytes and their records through the small-object pool and a bounded queue.
 * Each block has one owner at a time: a MidiBytes, a SysexMessagePtr or, between push and pop, the
 * queue itself as a raw pointer.
 */
#include "engine/io/midi/SysexMessage.h"

#include "base/core/threads/SmallObjectPool.h"

#include <cstring>
#include <utility>

namespace MidiSystem {

MidiBytes MidiBytes::copyOf(const void* bytes, int32_t length)
{
    MidiBytes out;
    if (bytes == nullptr || length < 1)
        return out;
    // Widened before the + 1, which would overflow int32_t at 2147483647.
    const size_t size = static_cast<size_t>(length);
    out.mData = static_cast<uint8_t*>(base::core::poolAllocate(size + 1));
    std::memcpy(out.mData, bytes, size);
    out.mData[size] = 0;
    out.mLength = length;
    return out;
}

MidiBytes MidiBytes::tryCopyOf(const void* bytes, int32_t length) noexcept VANTOR_NONBLOCKING
{
    MidiBytes out;
    if (bytes == nullptr || length < 1)
        return out;
    const size_t size = static_cast<size_t>(length);
    out.mData = static_cast<uint8_t*>(base::core::poolTryAllocate(size + 1));
    // Still empty here, so a caller cannot tell a failed allocation from empty input.
    if (out.mData == nullptr)
        return out;
    std::memcpy(out.mData, bytes, size);
    out.mData[size] = 0;
    out.mLength = length;
    return out;
}

MidiBytes::MidiBytes(MidiBytes&& other) noexcept VANTOR_NONBLOCKING : mData(std::exchange(other.mData, nullptr)),
                                                                      mLength(std::exchange(other.mLength, 0))
{
}

MidiBytes& MidiBytes::operator=(MidiBytes&& other) noexcept VANTOR_NONBLOCKING
{
    // Without this test a self-move would free the bytes it should keep.
    if (this != &other) {
        reset();
        mData = std::exchange(other.mData, nullptr);
        mLength = std::exchange(other.mLength, 0);
    }
    return *this;
}

void MidiBytes::reset() noexcept VANTOR_NONBLOCKING
{
    // The pool needs the allocated size back: 6 bytes took a block of 7.
    if (mData != nullptr)
        base::core::poolFree(static_cast<size_t>(mLength) + 1, mData);
    mData = nullptr;
    mLength = 0;
}

void* SysexMessage::operator new(size_t size) VANTOR_NONBLOCKING { return base::core::poolAllocate(size); }

void* SysexMessage::operator new(size_t size, const std::nothrow_t&) noexcept VANTOR_NONBLOCKING
{
    return base::core::poolTryAllocate(size);
}

void SysexMessage::operator delete(void* block, size_t size) noexcept VANTOR_NONBLOCKING
{
    base::core::poolFree(size, block);
}

SysexMessageQueue::SysexMessageQueue() : mQueue(CAPACITY) {}

SysexMessageQueue::~SysexMessageQueue()
{
    // The queue holds raw pointers; each popped temporary frees its record.
    while (pop()) {}
}

bool SysexMessageQueue::push(SysexMessagePtr message) noexcept VANTOR_NONBLOCKING
{
    if (!message)
        return false;
    // Given up before the push: once queued, the consumer may free the record at any moment.
    SysexMessage* record = message.release();
    if (mQueue.push(record))
        return true;
    // Frees the record's bytes too, through ~MidiBytes.
    delete record;
    mDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

SysexMessagePtr SysexMessageQueue::pop() { return SysexMessagePtr(static_cast<SysexMessage*>(mQueue.pop())); }

} // namespace MidiSystem
