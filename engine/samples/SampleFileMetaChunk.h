// Chunks of a sample file that the reader keeps without interpreting them,
// and the warp-marker chunk the writer appends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class SampleFileMetaChunk {
public:
    explicit SampleFileMetaChunk(uint32_t id) noexcept : mId(id) {}
    SampleFileMetaChunk(const SampleFileMetaChunk&) = delete;
    SampleFileMetaChunk& operator=(const SampleFileMetaChunk&) = delete;
    virtual ~SampleFileMetaChunk() = default;

    // The identifier in fourCC order (its characters as they stand in the file).
    uint32_t getId() const noexcept { return mId; }
    // A modified chunk after the data makes closing a file opened read-write
    // rewrite the chunks after the data.
    bool isModified() const noexcept { return mModified; }
    void setModified(bool modified) noexcept { mModified = modified; }

    virtual uint64_t getPayloadSize() const noexcept = 0;
    // Copies getPayloadSize() bytes.
    virtual void copyPayload(void* target) const noexcept = 0;

private:
    uint32_t mId;
    bool mModified = false;
};

using MetaChunkList = std::vector<std::unique_ptr<SampleFileMetaChunk>>;

// A chunk as read: its payload bytes, without the pad byte.
class WaveRawChunk final : public SampleFileMetaChunk {
public:
    // A zero-filled payload of size bytes; std::bad_alloc when memory runs out.
    WaveRawChunk(uint32_t id, uint64_t size);

    uint64_t getPayloadSize() const noexcept override { return mSize; }
    void copyPayload(void* target) const noexcept override;
    uint8_t* getData() noexcept { return mData.get(); }
    const uint8_t* getData() const noexcept { return mData.get(); }

private:
    uint64_t mSize;
    std::unique_ptr<uint8_t[]> mData;
};

// The "VTXM" chunk: int32 1, int32 count, then count pairs of doubles
// (beats, seconds), little-endian.
class VantorWarpMarkerChunk final : public SampleFileMetaChunk {
public:
    explicit VantorWarpMarkerChunk(std::vector<uint8_t> payload);

    uint64_t getPayloadSize() const noexcept override { return mPayload.size(); }
    void copyPayload(void* target) const noexcept override;

private:
    std::vector<uint8_t> mPayload;
};

} // namespace engine
