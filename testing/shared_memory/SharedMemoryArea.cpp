/*
 * Creates the chunks on first use and hands out records by moving a per-chunk offset, mUsed,
 * forward; no record is ever given back. allocate packs chunk index and header offset into a
 * handle, which header and data split again to find the record through chunk. Header words and
 * stored bytes go through atomic references, since another process works on the same memory.
 */
#include "testing/shared_memory/SharedMemoryArea.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <utility>

namespace standin_shm {

// The 32 slots start empty and match the range check in chunk.
SharedMemoryArea::SharedMemoryArea(std::string name, int32_t blockSize, int32_t initialBlocks)
    : mName(std::move(name)), mBlockSize(blockSize), mInitialBlocks(initialBlocks), mChunks(32), mUsed(32, 0)
{
}

SharedMemoryArea::~SharedMemoryArea() = default;

uint64_t SharedMemoryArea::chunkBytes(int32_t index) const
{
    // Widened before multiplying, so the product cannot overflow 32 bits. With 4 blocks of 1024
    // bytes, chunks 0 and 1 have 4096 bytes, chunk 2 has 8192 and chunk 3 has 16384.
    const uint64_t base = static_cast<uint64_t>(mInitialBlocks) * static_cast<uint64_t>(mBlockSize);
    return index <= 1 ? base : base << (index - 1);
}

std::byte* SharedMemoryArea::chunk(int32_t index)
{
    // Also catches the -1 of a failed allocate used as a handle: its top byte gives index 255.
    if (index < 0 || index >= 32)
        throw base::core::IOException(base::core::String("chunk index out of range"));
    auto& slot = mChunks[static_cast<size_t>(index)];
    if (!slot)
        slot = base::core::SharedMemory::create(base::core::String(mName + "-" + std::to_string(index)),
                                                chunkBytes(index));
    return static_cast<std::byte*>(slot->getView());
}

int32_t SharedMemoryArea::allocate(uint32_t dataBytes, int32_t index, uint64_t tag)
{
    // Comes first because it checks the index before mUsed is indexed with it.
    std::byte* base = chunk(index);
    uint64_t& used = mUsed[static_cast<size_t>(index)];
    const uint64_t end = used + 8 + dataBytes;
    // Offset and size each have 24 bits, in the handle and in the header word.
    if (end > chunkBytes(index) || used > 0xFFFFFF || dataBytes > 0xFFFFFF)
        return -1;
    const uint64_t word = (tag << 24) | dataBytes;
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(base + used)).store(word, std::memory_order_release);
    const auto handle = static_cast<int32_t>((static_cast<uint32_t>(index) << 24) | static_cast<uint32_t>(used));
    // Rounds up to keep the next header aligned for its atomic access: a first record of 14 bytes
    // ends at 22, so the next starts at 24.
    used = (end + 7) / 8 * 8;
    return handle;
}

uint64_t SharedMemoryArea::header(int32_t handle)
{
    const auto bits = static_cast<uint32_t>(handle);
    std::byte* at = chunk(static_cast<int32_t>(bits >> 24)) + (bits & 0xFFFFFFu);
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(at)).load(std::memory_order_acquire);
}

std::byte* SharedMemoryArea::data(int32_t handle)
{
    const auto bits = static_cast<uint32_t>(handle);
    return chunk(static_cast<int32_t>(bits >> 24)) + (bits & 0xFFFFFFu) + 8;
}

void SharedMemoryArea::storeByte(int32_t handle, size_t offset, uint8_t value)
{
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(data(handle) + offset))
        .store(value, std::memory_order_release);
}

} // namespace standin_shm
