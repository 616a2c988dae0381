// The user interface's side of the shared-memory area for analysis
// records: the stand-in peer creates the chunks, hands out records and reads
// what the engine wrote, by offsets of its own (written down here from the
// record layouts, independently of the engine's headers).
//
// Chunk i is the section named name + "-" + i (mode 0600, unlinked when
// the area goes) of K x B bytes for i = 0 and 1 and K x 2^(i-1) x B above.
// A record is an 8-byte little-endian header (bits 0-23 the data size,
// bits 24-63 this side's tag) and its data; its handle is chunk << 24 |
// header offset. Records are handed out 8-byte aligned, front to back.
//
// One thread at a time (the peer's, or a test's); the engine's writes are
// read with atomic loads.
#pragma once

#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace standin_shm {

class SharedMemoryArea {
public:
    // name: the base name N as the document states it (no "/").
    SharedMemoryArea(std::string name, int32_t blockSize, int32_t initialBlocks);
    ~SharedMemoryArea();
    SharedMemoryArea(const SharedMemoryArea&) = delete;
    SharedMemoryArea& operator=(const SharedMemoryArea&) = delete;

    const std::string& name() const { return mName; }
    int32_t blockSize() const { return mBlockSize; }
    int32_t initialBlocks() const { return mInitialBlocks; }
    uint64_t chunkBytes(int32_t index) const;
    // Creates chunk index (0-31) when missing; throws base::core::IOException.
    std::byte* chunk(int32_t index);

    // A record of dataBytes in the chunk (made when missing), its header
    // holding the size and tag << 24; -1 when it does not fit.
    int32_t allocate(uint32_t dataBytes, int32_t chunk = 0, uint64_t tag = 0x5EC0);
    // The header word at a handle, and whether its tag bits are cleared.
    uint64_t header(int32_t handle);
    bool tagCleared(int32_t handle) { return (header(handle) >> 24) == 0; }
    // The data area of a handle's record.
    std::byte* data(int32_t handle);

    // A value at a byte offset of a record's data (acquire load).
    template <typename T>
    T load(int32_t handle, size_t offset)
    {
        T& cell = *reinterpret_cast<T*>(data(handle) + offset);
        return std::atomic_ref<T>(cell).load(std::memory_order_acquire);
    }
    float loadFloat(int32_t handle, size_t offset)
    {
        const auto bits = load<uint32_t>(handle, offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Stores a byte (the reader's release of a snapshot record: 0).
    void storeByte(int32_t handle, size_t offset, uint8_t value);

private:
    std::string mName;
    int32_t mBlockSize;
    int32_t mInitialBlocks;
    std::vector<base::core::SmartPtr<base::core::SharedMemory>> mChunks;
    std::vector<uint64_t> mUsed;
};

// Record offsets as the user interface reads them (bytes into the data).
namespace layout {
// VU meter, 24 bytes.
inline constexpr size_t vuPeakLeft = 0, vuPeakRight = 4, vuRmsLeft = 8, vuRmsRight = 12, vuClip = 16, vuPeakHold = 20,
                        vuBytes = 24;
// Note observer, 2,080 bytes.
inline constexpr size_t noteHeld = 0, noteEnded = 16, noteVelocity = 32, noteTuning = 544, noteTimbre = 1056,
                        notePressure = 1568, noteBytes = 2080;
// Scope observer: write index, 1,024 {min, max}.
inline constexpr size_t scopeIndex = 0, scopePoints = 4, scopeBytes = 4 + 1024 * 8;
// Polyphonic observer: count, 128 x 12 bytes.
inline constexpr size_t polyCount = 0, polyVoices = 4, polyBytes = 4 + 128 * 12;
// Spectrum: frame counter, N/2 floats.
inline constexpr size_t spectrumCounter = 0, spectrumPowers = 4;
// Oscilloscope, 10,820 bytes.
inline constexpr size_t scopeState = 0, scopeFlag = 1, scopeMode = 2, scopeLevel = 4, scopeValue3 = 8, scopeValue4 = 12,
                        scopeCount = 16, scopeA = 20, scopeB = 5420, oscilloscopeBytes = 10820;
// Lightweight oscilloscope.
inline constexpr size_t lightState = 0, lightFreeRunning = 1, lightRequested = 4, lightWritten = 8,
                        lightGeneration = 12, lightPoints = 16;
// Track feedback, 14 bytes, packed (fields unaligned).
inline constexpr size_t feedbackState = 0, feedbackPlayCount = 1, feedbackSinceLaunch = 5, feedbackPending = 9,
                        feedbackSpan = 10, feedbackBytes = 14;
} // namespace layout

} // namespace standin_shm
